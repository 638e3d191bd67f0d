/*
 * Checks the key text files and the Czech braille table in the source tree's data folder: first
 * their raw line ends, then what BrailleTables makes of them once loaded. The key text tests load
 * one file at a time and look up names by code page 1250 code. The CzechTable tests share a
 * fixture that loads czech.tbt before the body runs and turns sequences of dot cells into text.
 * Expected texts with Czech or Slovak letters are written in UTF-8 and converted before they are
 * compared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keyboard/braille_table.h"
#include "keyboard/minicz.h"
#include "platform/cp1250.h"

namespace {

using tav::BrailleTables;

const std::string kDataDir = std::string(TAV_SOURCE_DIR) + "/data/";
const char* const kKeyTextFiles[] = {"czech.tky", "english.tky", "slovak.tky"};

// Binary mode keeps the carriage returns as they are on disk. A file that cannot be opened gives
// an empty string, so the caller has to check for that.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Cp(const char* utf8) { return tav::Utf8ToCp1250(utf8); }

// Codes 32 to 255 that code page 1250 defines, DEL excepted.
std::vector<unsigned char> PrintableCodes() {
    std::vector<unsigned char> codes;
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never
    // end. Six of the 224 codes are skipped, which leaves 218.
    for (int code = 32; code < 256; ++code) {
        if (code == 127 || code == 0x81 || code == 0x83 || code == 0x88 || code == 0x90 || code == 0x98) continue;
        codes.push_back(static_cast<unsigned char>(code));
    }
    return codes;
}

TEST(DataFiles, EveryLineEndsInCarriageReturnLineFeed) {
    for (const char* name : {"czech.tbt", "czech.tky", "english.tky", "slovak.tky"}) {
        const std::string bytes = ReadBytes(kDataDir + name);
        // Fatal for an empty file, because size() - 2 would wrap around in the next check and
        // substr would throw.
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << name;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A pair is checked from both sides: in "a\n" byte 1 fails as a lone line feed, in
            // "\r\r\n" byte 0 fails as a lone return.
            const bool lineFeedAlone = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
            const bool returnAlone = bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
            EXPECT_FALSE(lineFeedAlone || returnAlone) << name << " byte " << i;
        }
    }
}

TEST(DataFiles, KeyTextsNameEveryPrintableCharacter) {
    for (const char* name : kKeyTextFiles) {
        // A new object for each file, so that a name loaded from one cannot fill a gap in the
        // next.
        BrailleTables tables;
        ASSERT_NO_THROW(tables.LoadKeyTexts(kDataDir + name)) << name;
        for (unsigned char code : PrintableCodes()) {
            const auto text = tables.KeyTextOf(code);
            // Fatal, since the checks below dereference the optional.
            ASSERT_TRUE(text.has_value()) << name << " code " << int(code);
            EXPECT_FALSE(text->empty()) << name << " code " << int(code);
            // Markup characters would reach a voice that reads its input as markup.
            EXPECT_EQ(text->find_first_of("<>&"), std::string::npos) << name << " code " << int(code);
        }
    }
}

TEST(DataFiles, CapitalsShareTheNameOfTheirSmallLetter) {
    const auto& row = tav::czechLetterTable[tav::kWindows1250Row];
    for (const char* name : kKeyTextFiles) {
        BrailleTables tables;
        tables.LoadKeyTexts(kDataDir + name);
        for (unsigned char small = 'a'; small <= 'z'; ++small) {
            // An ASCII capital lies 32 below its small letter: 'a' is 97, 'A' is 65. Two missing
            // names would compare equal too; KeyTextsNameEveryPrintableCharacter is what demands
            // that they exist.
            EXPECT_EQ(tables.KeyTextOf(small), tables.KeyTextOf(small - 32)) << name << " " << small;
        }
        // The first 44 entries of the row are read as 22 neighbouring pairs, numbered 0 to 21 in
        // the message.
        for (int i = 0; i < 44; i += 2) {
            EXPECT_EQ(tables.KeyTextOf(row[i]), tables.KeyTextOf(row[i + 1])) << name << " pair " << i / 2;
        }
    }
}

TEST(DataFiles, SpokenNamesInTheirLanguage) {
    struct Case {
        const char* file;
        unsigned char code;
        const char* text;
    } cases[] = {
        {"czech.tky", ' ', "mezera"},     {"czech.tky", ',', "čárka"},    {"czech.tky", '.', "tečka"},
        {"czech.tky", 'a', "á"},          {"czech.tky", 'b', "bé"},       {"czech.tky", 'c', "cé"},
        {"english.tky", ' ', "space"},    {"english.tky", ',', "comma"},  {"english.tky", 'a', "a"},
        {"slovak.tky", ' ', "medzera"},   {"slovak.tky", ',', "čiarka"},  {"slovak.tky", '.', "bodka"},
    };
    for (const Case& c : cases) {
        BrailleTables tables;
        tables.LoadKeyTexts(kDataDir + c.file);
        EXPECT_EQ(tables.KeyTextOf(c.code), Cp(c.text)) << c.file << " " << c.code;
    }
}

class CzechTable : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a loaded table.
    void SetUp() override { ASSERT_NO_THROW(tables.LoadBrailleTable(kDataDir + "czech.tbt")); }

    // Passes the same prefix string to DecodeChord for the whole sequence, so that a sign cell can
    // act on the cells after it. Each call starts with an empty prefix, so nothing carries over
    // between cases.
    std::string Decode(const std::vector<std::string>& cells) {
        std::string prefix;
        std::string text;
        for (const std::string& cell : cells) text += tables.DecodeChord(cell, prefix);
        return text;
    }

    BrailleTables tables;
};

TEST_F(CzechTable, LettersSmallAndCapital) {
    struct Case {
        const char* small;
        const char* capital;
        const char* dots;
    } cases[] = {
        {"a", "A", "1"},      {"b", "B", "12"},     {"c", "C", "14"},     {"d", "D", "145"},
        {"e", "E", "15"},     {"f", "F", "124"},    {"g", "G", "1245"},   {"h", "H", "125"},
        {"i", "I", "24"},     {"j", "J", "245"},    {"k", "K", "13"},     {"l", "L", "123"},
        {"m", "M", "134"},    {"n", "N", "1345"},   {"o", "O", "135"},    {"p", "P", "1234"},
        {"q", "Q", "12345"},  {"r", "R", "1235"},   {"s", "S", "234"},    {"t", "T", "2345"},
        {"u", "U", "136"},    {"v", "V", "1236"},   {"w", "W", "12356"},  {"x", "X", "1346"},
        {"y", "Y", "13456"},  {"z", "Z", "1356"},   {"á", "Á", "16"},     {"č", "Č", "146"},
        {"ď", "Ď", "1456"},   {"é", "É", "345"},    {"ě", "Ě", "126"},    {"í", "Í", "34"},
        {"ň", "Ň", "1246"},   {"ó", "Ó", "246"},    {"ř", "Ř", "2456"},   {"š", "Š", "156"},
        {"ť", "Ť", "1256"},   {"ú", "Ú", "346"},    {"ů", "Ů", "23456"},  {"ý", "Ý", "12346"},
        {"ž", "Ž", "2346"},   {"ľ", "Ľ", "123456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode({c.dots}), Cp(c.small)) << c.small;
        // The letter comes twice to show that cell 6 adds no text itself and raises one letter
        // only: 6, 1, 1 must give "Aa".
        EXPECT_EQ(Decode({"6", c.dots, c.dots}), Cp(c.capital) + Cp(c.small)) << c.capital;
    }
}

TEST_F(CzechTable, Punctuation) {
    struct Case {
        const char* sign;
        const char* dots;
    } cases[] = {
        {".", "3"},   {",", "2"},   {";", "23"},  {":", "25"},  {"?", "26"},     {"!", "235"}, {"\"", "2356"},
        {"'", "4"},   {"(", "236"}, {")", "356"}, {"-", "36"},  {"*", "35"},     {"+", "256"}, {"/", "12456"},
        {"|", "456"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode({c.dots}), c.sign) << c.sign;
}

TEST_F(CzechTable, NumbersAfterTheNumberSign) {
    EXPECT_EQ(Decode({"3456", "1", "12", "14", "145", "15", "124", "1245", "125", "24", "245"}), "1234567890");
    // The comma cell keeps the number going, so 15 is still "5"; the space ends it, and the same
    // cell 1 that gave "1" then gives "a".
    EXPECT_EQ(Decode({"3456", "1", "2", "15", " ", "1"}), "1,5 a");
    EXPECT_EQ(Decode({"3456", "12", "3", "15"}), "2.5");
    // Cell 123 is "l" outside a number. Here it adds nothing and does not end the number, so the
    // last cell 1 is again a digit.
    EXPECT_EQ(Decode({"3456", "1", "123", "1"}), "11") << "letters are not typed until the space";
}

}  // namespace
