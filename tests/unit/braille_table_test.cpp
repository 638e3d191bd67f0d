/*
 * Checks how braille table and key text files are read and how their entries are then looked up.
 * Most tests write a small file to the temporary folder, load it into a BrailleTables and compare
 * counts, slots, decoded texts or error messages with fixed expectations. Decoding passes a prefix
 * string from one chord to the next by reference, so the prefix is checked along with the text.
 * The quoting for error messages and the key code parser need no table and are called directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "keyboard/braille_table.h"
#include "platform/cp1250.h"
#include "platform/error.h"

namespace {

// One cell decoded with no prefix in force.
std::string DecodeAlone(const tav::BrailleTables& tables, const std::string& dots) {
    // DecodeChord reads and changes the prefix, so each call gets a fresh empty one and whatever
    // the chord leaves in it is dropped.
    std::string prefix;
    return tables.DecodeChord(dots, prefix);
}

using tav::BrailleTables;

// The process id in the name keeps test processes that run at once from overwriting each other's
// files; within one process the same name is written again.
std::string WriteFixture(const std::string& name, const std::string& content) {
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("braille_table_" + std::to_string(getpid()) + "_" + name);
    // Binary mode keeps the line ends as the tests give them, and the temporary stream closes the
    // file at the end of this statement, before a loader opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// Throws unless the call throws tav::Error; returns its message.
template <typename Call>
std::string ErrorOf(Call call) {
    try {
        call();
    } catch (const tav::Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no tav::Error thrown";
    return {};
}

// Cells 46 and 13 each appear twice: 46 is both the #cap prefix and a character, and 13 has two
// characters. Cell 13 has no entry under either prefix, which the cases for unknown cells rely on.
const char kDecodeTable[] =
    "[prefixes]\r\n"
    "#cap=46\r\n"
    "#num=3456\r\n"
    "[characters]\r\n"
    "a=1\r\n"
    "b=12\r\n"
    "shadowed by the prefix=46\r\n"
    "first=13\r\n"
    "second=13\r\n"
    "[#cap]\r\n"
    "A=1\r\n"
    "[#num]\r\n"
    "1=1\r\n"
    "2=12\r\n";

TEST(DecodeChord, PrefixesAndCellsInSequence) {
    // One prefix string is carried through all cells of a case. For 46, 13, 1: 46 puts #cap in
    // force and types nothing, 13 has no entry under #cap and leaves it, and 1 types "A" and
    // clears it.
    struct Case {
        const char* name;
        std::string startPrefix;
        std::vector<std::string> cells;
        std::vector<std::string> texts;
        std::string endPrefix;
    } cases[] = {
        {"capital sign applies to one cell", "", {"46", "1", "1"}, {"", "A", "a"}, ""},
        {"number sign holds until a space", "", {"3456", "1", "12", " ", "1"}, {"", "1", "2", " ", "a"}, ""},
        {"unknown cell under a prefix keeps it", "", {"3456", "13"}, {"", ""}, "#num"},
        {"unknown cell under capital keeps it", "", {"46", "13", "1"}, {"", "", "A"}, ""},
        {"prefix cell wins over a character", "", {"46"}, {""}, "#cap"},
        {"earlier entry wins", "", {"13"}, {"first"}, ""},
        {"another prefix replaces the one in force", "", {"3456", "46", "1"}, {"", "", "A"}, ""},
        {"space clears any prefix", "#cap", {" ", "1"}, {" ", "a"}, ""},
        {"cell unknown everywhere", "", {"123456"}, {""}, ""},
        {"empty chord types nothing and keeps the prefix", "#num", {""}, {""}, "#num"},
        {"prefix without a section of its own", "#none", {"1"}, {""}, "#none"},
    };
    BrailleTables tables;
    tables.LoadBrailleTable(WriteFixture("decode.tbt", kDecodeTable));
    for (const Case& c : cases) {
        std::string prefix = c.startPrefix;
        std::vector<std::string> texts;
        for (const std::string& cell : c.cells) texts.push_back(tables.DecodeChord(cell, prefix));
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(prefix, c.endPrefix) << c.name;
    }
}

// The space needs no table entry, so it is typed even before a file is loaded.
TEST(DecodeChord, EmptyTablesTypeOnlyTheSpace) {
    BrailleTables tables;
    EXPECT_EQ(DecodeAlone(tables, "1"), "");
    EXPECT_EQ(DecodeAlone(tables, " "), " ");
}

TEST(LoadBrailleTable, SectionAndLineRules) {
    // k=1=3 is split at its first equals sign, a line without one gives the same string as text
    // and dots, and a lone equals sign makes an entry with both parts empty, while an empty line
    // makes none.
    const std::string file =
        "stray=1\r\n"
        "[prefixes] \r\n"
        "#inskipped=1\r\n"
        "[prefixes]\r\n"
        "#cap=46\r\n"
        "cap=5\r\n"
        "\r\n"
        "[characters]\r\n"
        " e = 15\r\n"
        "noequals\n"
        "#hash=2\r\n"
        "k=1=3\r\n"
        "\r\n"
        "=\r\n"
        "[other]\r\n"
        "z=1356\r\n"
        "[#cap]\r\n"
        "E=15\r\n"
        "[prefixes]\r\n"
        "#num=3456\r\n"
        "not a prefix\r\n"
        "[#num]\r\n"
        "1=1";  // the last line has no line end
    BrailleTables tables;
    tables.LoadBrailleTable(WriteFixture("sections.tbt", file));

    ASSERT_EQ(tables.prefixCount, 1) << "a second prefixes section replaces the first";
    EXPECT_EQ(tables.prefixTable[0].name, "#num");
    EXPECT_EQ(tables.prefixTable[0].dots, "3456");

    // Entries stand in file order. The #cap entry was loaded while #cap was a known prefix, and it
    // stays after the second [prefixes] section has replaced the prefix list.
    struct Entry {
        std::string prefix, text, dots;
    } expected[] = {
        {"", " e ", " 15"},
        {"", "noequals", "noequals"},
        {"", "#hash", "2"},
        {"", "k", "1=3"},
        {"", "", ""},
        {"#cap", "E", "15"},
        {"#num", "1", "1"},
    };
    // Stops the test on a mismatch, since the loop below indexes expected by the loaded count.
    ASSERT_EQ(tables.characterCount, static_cast<int>(std::size(expected)));
    for (int i = 0; i < tables.characterCount; ++i) {
        EXPECT_EQ(tables.characterTable[i].prefix, expected[i].prefix) << "entry " << i;
        EXPECT_EQ(tables.characterTable[i].text, expected[i].text) << "entry " << i;
        EXPECT_EQ(tables.characterTable[i].dots, expected[i].dots) << "entry " << i;
    }
    EXPECT_EQ(DecodeAlone(tables, "15"), "") << "spaces around '=' keep the entry from any cell";
    EXPECT_EQ(DecodeAlone(tables, "1356"), "") << "sections of other names are skipped";
}

// Entries past the capacity are dropped without an error: 10 of the 12 prefixes and 254 of the 300
// characters remain.
TEST(LoadBrailleTable, ExtraPrefixesAndCharactersAreNotHeld) {
    std::string file = "[prefixes]\r\n";
    for (int i = 1; i <= 12; ++i) file += "#p" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    file += "[characters]\r\n";
    for (int i = 1; i <= 300; ++i) file += "c" + std::to_string(i) + "=d" + std::to_string(i) + "\r\n";
    BrailleTables tables;
    tables.LoadBrailleTable(WriteFixture("limits.tbt", file));
    EXPECT_EQ(tables.prefixCount, 10);
    EXPECT_EQ(tables.prefixTable[9].name, "#p10");
    EXPECT_EQ(tables.characterCount, 254);
    EXPECT_EQ(DecodeAlone(tables, "d254"), "c254");
    EXPECT_EQ(DecodeAlone(tables, "d255"), "");
}

TEST(LoadBrailleTable, ReloadStartsFromEmptyTables) {
    BrailleTables tables;
    tables.LoadBrailleTable(WriteFixture("first.tbt", kDecodeTable));
    tables.LoadBrailleTable(WriteFixture("second.tbt", "[characters]\r\nq=12345\r\n"));
    EXPECT_EQ(tables.prefixCount, 0);
    EXPECT_EQ(tables.characterCount, 1);
    // With #cap gone, a character entry left over from the first file would now answer for 46, so
    // the empty text shows that the character table was emptied as well.
    EXPECT_EQ(DecodeAlone(tables, "46"), "");
}

TEST(LoadFailures, MissingOrUnreadableFiles) {
    BrailleTables tables;
    // Both tables are filled first, so that the checks below can tell a failed load that clears
    // the old contents from one that leaves them.
    tables.LoadBrailleTable(WriteFixture("loaded.tbt", kDecodeTable));
    tables.LoadKeyTexts(WriteFixture("loaded.tky", "65=a\r\n"));
    const std::string missing = (std::filesystem::path(::testing::TempDir()) / "no such file.tbt").string();

    const std::string notFound = "Cannot read the file \"" + missing + "\": File not found";
    EXPECT_EQ(ErrorOf([&] { tables.LoadBrailleTable(missing); }), notFound);
    EXPECT_EQ(tables.characterCount, 0);
    EXPECT_EQ(tables.prefixCount, 0);
    EXPECT_EQ(DecodeAlone(tables, "1"), "");

    EXPECT_EQ(ErrorOf([&] { tables.LoadKeyTexts(missing); }), notFound);
    EXPECT_FALSE(tables.KeyTextOf('A').has_value());
    // Unfilled key text slots have code 0 and an empty text, so code 0 is found in the emptied
    // table while 'A' is not.
    EXPECT_EQ(tables.KeyTextOf(0), "");

    const std::string folder = "Cannot read the file \"" + ::testing::TempDir() + "\": it is not a plain file";
    EXPECT_EQ(ErrorOf([&] { tables.LoadBrailleTable(::testing::TempDir()); }), folder);
    EXPECT_EQ(ErrorOf([&] { tables.LoadKeyTexts(::testing::TempDir()); }), folder);
}

TEST(LoadKeyTexts, BadCodeStopsLoadingAndKeepsEarlierLines) {
    struct Case {
        const char* name;
        std::string file;
        std::string quoted;  // the code part as the message shows it
        int line;
        std::vector<std::pair<unsigned char, std::string>> loaded;
        std::vector<unsigned char> notLoaded;
    } cases[] = {
        {"letters in the code", "65=a\r\n66=b\r\nx7=c\r\n67=d\r\n", "x7", 3, {{'A', "a"}, {'B', "b"}}, {'C', 'x'}},
        {"blank before the code", "65=a\r\n 66=b\r\n", " 66", 2, {{'A', "a"}}, {'B'}},
        {"empty code", "65=a\r\n=b\r\n", "", 2, {{'A', "a"}}, {}},
        {"line without equals sign", "65=a\r\nhello\r\n66=b\r\n", "hello", 2, {{'A', "a"}}, {'B'}},
        {"digits without equals sign", "65\r\n", "65", 1, {}, {'A'}},
        {"beyond 32 bits", "99999999999=x\r\n", "99999999999", 1, {}, {}},
        {"empty lines are counted", "\r\n65=a\r\n\r\nq=b\r\n", "q", 4, {{'A', "a"}}, {}},
        {"a zero byte first", "65=a\r\n" + std::string(1, '\0') + "66=b\r\n", "\\x0066", 2, {{'A', "a"}}, {'B'}},
        {"a line of 3 MB", "65=a\r\n" + std::string(3'000'000, 'z') + "\r\n", std::string(80, 'z') + "...", 2,
         {{'A', "a"}}, {}},
    };
    for (const Case& c : cases) {
        BrailleTables tables;
        const std::string file = WriteFixture("bad.tky", c.file);
        EXPECT_EQ(ErrorOf([&] { tables.LoadKeyTexts(file); }),
                  "'" + c.quoted + "' is not a valid integer value (" + file + ", line " + std::to_string(c.line) + ")")
            << c.name;
        for (const auto& [code, text] : c.loaded) EXPECT_EQ(tables.KeyTextOf(code), text) << c.name;
        for (unsigned char code : c.notLoaded) EXPECT_FALSE(tables.KeyTextOf(code).has_value()) << c.name;
    }
}

// What an error box quotes from a file: short, and every byte visible.
TEST(QuoteForReport, ShortensAndEscapesWhatCannotBeShown) {
    const struct {
        const char* name;
        std::string text;
        // Backslashes are doubled so that the four characters \x00 in a text, quoted as \\x00,
        // cannot be confused with a zero byte, quoted as \x00.
        std::string quoted;
    } cases[] = {
        {"plain text stays", "abc 12", "abc 12"},
        {"exactly the limit stays whole", std::string(80, 'x'), std::string(80, 'x')},
        {"one over the limit is cut", std::string(81, 'x'), std::string(80, 'x') + "..."},
        {"control bytes", std::string("a\0b\tc\x1f\x7f", 7), "a\\x00b\\x09c\\x1F\\x7F"},
        {"a backslash is doubled", "a\\x00", "a\\\\x00"},
        {"Czech letters stay", tav::Utf8ToCp1250("žluťoučký"), tav::Utf8ToCp1250("žluťoučký")},
        {"bytes code page 1250 lacks", "\x81\x83\x88\x90\x98", "\\x81\\x83\\x88\\x90\\x98"},
        {"the limit counts bytes before escaping", std::string(100, '\0'), [] {
             // The cut falls after 80 input bytes, each written as four characters, which makes
             // 320 characters and the three dots.
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\\x00";
             return s + "...";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(tav::QuoteForReport(c.text), c.quoted) << c.name;
}

// A code is kept as one byte: 321 - 256 and -191 + 256 both give 65, the code of 'A'. The earliest
// slot with the code answers, so code 0 falls to an unfilled slot unless a line gave it a text.
TEST(LoadKeyTexts, LinesAndLookup) {
    struct Case {
        const char* name;
        std::string file;
        unsigned char code;
        // No value means that no slot has the code; an empty string means that a slot has it with
        // an empty text.
        std::optional<std::string> text;
    } cases[] = {
        {"plain line", "65=a\r\n", 'A', "a"},
        {"lone line feed", "65=a\n66=b", 'B', "b"},
        {"only one carriage return is stripped", "65=a\r\r\n", 'A', "a\r"},
        {"code kept as its low eight bits", "321=high\r\n", 'A', "high"},
        {"negative code", "-191=negative\r\n", 'A', "negative"},
        {"hexadecimal code", "$41=hex\r\n", 'A', "hex"},
        {"equals signs belong to the text", "61==\r\n", '=', "="},
        {"blanks belong to the text", "32= mezera \r\n", ' ', " mezera "},
        {"first slot wins", "65=first\r\n65=second\r\n", 'A', "first"},
        {"empty text is a text", "65=\r\n", 'A', ""},
        {"empty lines are skipped", "\r\n\r\n65=a\r\n", 'A', "a"},
        {"code 0 given a text", "65=a\r\n0=nul\r\n", 0, "nul"},
        {"code 0 found in an unfilled slot", "65=a\r\n", 0, ""},
        {"code without a line", "65=a\r\n", 'B', std::nullopt},
    };
    for (const Case& c : cases) {
        BrailleTables tables;
        tables.LoadKeyTexts(WriteFixture("lines.tky", c.file));
        EXPECT_EQ(tables.KeyTextOf(c.code), c.text) << c.name;
    }
}

TEST(LoadKeyTexts, HoldsAtMost256LinesInFileOrder) {
    std::string file = "\r\n";
    for (int i = 1; i <= 256; ++i) file += std::to_string(i) + "=t" + std::to_string(i) + "\r\n";
    // This line would raise the bad code error if it were parsed, so a load without an error shows
    // that reading ends once 256 slots are full.
    file += "not read=x\r\n";
    BrailleTables tables;
    tables.LoadKeyTexts(WriteFixture("full.tky", file));
    EXPECT_EQ(tables.keyTextTable[0].code, 1) << "the empty first line takes no slot";
    EXPECT_EQ(tables.KeyTextOf(255), "t255");
    EXPECT_EQ(tables.KeyTextOf(0), "t256") << "256 wraps to code 0 in the last slot";
}

TEST(LoadKeyTexts, NoCodeZeroWhenEverySlotIsFilled) {
    std::string file;
    // 1 + i % 255 runs from 2 to 255, then gives 1, then 2 again for i = 256, so all 256 slots are
    // filled and none has code 0.
    for (int i = 1; i <= 256; ++i) file += std::to_string(1 + i % 255) + "=x\r\n";
    BrailleTables tables;
    tables.LoadKeyTexts(WriteFixture("nozero.tky", file));
    EXPECT_FALSE(tables.KeyTextOf(0).has_value());
}

TEST(ParseKeyCode, AcceptedForms) {
    // The whole text must be a number, with no blanks. Decimal values must fit in 32 signed bits,
    // while hexadecimal after $ may use all 32 bits, so $FFFFFFFF gives -1 although 2147483648 is
    // refused.
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"65", 65},          {"+65", 65},         {"0065", 65},       {"-1", -1},
        {"321", 321},        {"$41", 65},         {"$ff", 255},       {"-$10", -16},
        {"$FFFFFFFF", -1},   {"2147483647", INT32_MAX},               {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},             {"$100000000", std::nullopt},
        {"", std::nullopt},  {"-", std::nullopt}, {"$", std::nullopt}, {" 65", std::nullopt},
        {"65 ", std::nullopt}, {"6 5", std::nullopt}, {"0x41", std::nullopt}, {"$4G", std::nullopt},
        {"1e2", std::nullopt}, {"--1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tav::ParseKeyCode(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
