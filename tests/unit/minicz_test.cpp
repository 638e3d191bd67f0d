/*
 * Checks the table that pairs accented letters with their codes in several character sets, one row
 * per set, and the capital-letter test built on it. Columns line up across rows, so a position
 * names the same letter everywhere, with small letters at even indexes and their capitals at the
 * next odd one. IsUpperLetter must agree with that parity for high bytes, while plain A to Z count
 * as capitals under any row tested, even one out of range.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "keyboard/minicz.h"
#include "platform/cp1250.h"

namespace {

using tav::czechLetterTable;
using tav::IsUpperLetter;

std::string Row(int index) {
    const auto& row = czechLetterTable[index];
    return std::string(row.begin(), row.end());
}

// Index 0 is á in row 2 and a in row 7, index 1 is Á and A. Index 44 is no letter: § in one row, a
// space in the other.
TEST(CzechLetterTable, Windows1250AndAsciiRowsAsGiven) {
    EXPECT_EQ(Row(2), tav::Utf8ToCp1250("áÁäÄčČďĎéÉěĚíÍĺĹľĽňŇóÓôÔöÖŕŔřŘšŠťŤúÚůŮüÜýÝžŽ§"));
    EXPECT_EQ(Row(7), "aAaAcCdDeEeEiIlLlLnNoOoOoOrRrRsStTuUuUuUyYzZ ");
}

TEST(CzechLetterTable, FullEncodingsHoldDistinctHighLetters) {
    // Row 6 is left out because CP437 has no code for letters such as ř, so it cannot hold 44
    // distinct high letters.
    for (int row : {0, 1, 2, 3, 4, 5}) {
        std::set<unsigned char> seen;
        for (int i = 0; i < 44; ++i) {
            const unsigned char c = czechLetterTable[row][i];
            EXPECT_GE(c, 0x80) << "row " << row << " position " << i + 1;
            EXPECT_TRUE(seen.insert(c).second) << "row " << row << " repeats 0x" << std::hex << int(c);
            EXPECT_EQ(IsUpperLetter(c, row), i % 2 == 1) << "row " << row << " position " << i + 1;
        }
        EXPECT_FALSE(IsUpperLetter(czechLetterTable[row][44], row)) << "row " << row;
    }
}

TEST(IsUpperLetter, Windows1250) {
    struct Case {
        const char* character;
        bool upper;
    } cases[] = {
        {"Ž", true},  {"Q", true},  {"A", true},  {"Z", true},  {"Á", true},  {"Ô", true},
        {"Ŕ", true},  {"Ľ", true},  {"Ů", true},  {"ž", false}, {"§", false}, {"1", false},
        {"Ł", false}, {"Ś", false}, {"Ą", false}, {"q", false}, {"@", false}, {"[", false},
        {"á", false}, {"ľ", false}, {"ß", false}, {"×", false},
    };
    for (const Case& c : cases) {
        const std::string cp = tav::Utf8ToCp1250(c.character);
        // Only cp[0] is tested below, so each character must convert to exactly one byte.
        ASSERT_EQ(cp.size(), 1u) << c.character;
        EXPECT_EQ(IsUpperLetter(static_cast<unsigned char>(cp[0]), tav::kWindows1250Row), c.upper)
            << c.character;
    }
}

TEST(IsUpperLetter, OtherRowsAndIndexes) {
    struct Case {
        const char* name;
        unsigned char c;
        int row;
        bool upper;
    } cases[] = {
        {"ASCII capital", 'R', 7, true},
        {"ASCII small", 'r', 7, false},
        {"ASCII space, the row's last character", ' ', 7, false},
        {"high byte absent from the ASCII row", 0x8E, 7, false},
        {"Kamenický Ž", 0x92, 0, true},
        {"Kamenický ž", 0x91, 0, false},
        {"CP852 Ž", 0xA6, 1, true},
        {"ISO 8859-2 Ž", 0xAE, 3, true},
        {"ISO 8859-2 ž", 0xBE, 3, false},
        {"KOI8-ČS Ž", 0xFA, 4, true},
        {"Mac Central European Ž", 0xEB, 5, true},
        {"CP437 Ä", 0x8E, 6, true},
        {"CP437 á", 0xA0, 6, false},
        {"index out of range, high byte", 0x8E, 8, false},
        {"index out of range, ASCII capital", 'A', -1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUpperLetter(c.c, c.row), c.upper) << c.name;
}

}  // namespace
