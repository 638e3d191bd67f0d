/*
 * Checks how a text with CR LF line breaks is addressed by character offset, by line and column,
 * and by display row and position. A ReviewText is built from the raw text and then only queried,
 * so the cases of a table can run in any order. Many offsets come from one sample screen of 24
 * lines and can be counted by hand. The free functions for the position report, the word
 * delimiters and the edge click are checked beside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "review/review_text.h"

namespace {

using tav::ReviewText;

// The text the screen gives: every line followed by CR LF.
std::string ScreenText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> Screen24() {
    std::vector<std::string> lines(24);
    lines[0] = "je to50?";
    lines[1] = "one two,three";
    lines[23] = "last line";
    return lines;
}

TEST(ReviewText, LinesOfTexts) {
    struct Case {
        const char* name;
        std::string text;
        int lineCount;
        std::vector<std::string> lines;  // Line(0) .. Line(lineCount); the one past the last is empty
    } cases[] = {
        {"empty text has no line", "", 0, {""}},
        {"text without a break is one line", "abc", 1, {"abc", ""}},
        {"a final break opens no line", "abc\r\n", 1, {"abc", ""}},
        {"a lone break is one empty line", "\r\n", 1, {"", ""}},
        {"two lines, the last unended", "ab\r\ncd", 2, {"ab", "cd", ""}},
        {"empty lines between", "a\r\n\r\nb\r\n", 3, {"a", "", "b", ""}},
        {"a lone LF or CR stays inside its line", "a\nb\rc\r\nd\r\n", 2, {"a\nb\rc", "d", ""}},
        {"CR before CR LF belongs to the line", "a\r\r\nb\r\n", 2, {"a\r", "b", ""}},
    };
    for (const auto& c : cases) {
        ReviewText text(c.text);
        EXPECT_EQ(text.LineCount(), c.lineCount) << c.name;
        // Runs one index past the last line: an index equal to the line count must give an empty
        // string, as -1 does below.
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(text.Line(static_cast<int>(i)), c.lines[i]) << c.name;
        EXPECT_EQ(text.Line(-1), "") << c.name;
    }

    ReviewText screen(ScreenText(Screen24()));
    EXPECT_EQ(screen.LineCount(), 24);
    EXPECT_EQ(screen.Line(23), "last line");
}

TEST(ReviewText, PositionsOfOffsets) {
    // "ab" CR LF "cd" CR LF: offsets 0 1 | 2 3 | 4 5 | 6 7 | 8
    ReviewText text("ab\r\ncd\r\n");
    struct Case {
        int offset;
        int line;
        int column;
        char character;
        bool textEdge;
    } cases[] = {
        {0, 0, 1, 'a', true},   {1, 0, 2, 'b', false},  {2, 0, 3, '\r', false}, {3, 0, 4, '\n', false},
        {4, 1, 1, 'c', false},  {5, 1, 2, 'd', false},  {6, 1, 3, '\r', false}, {8, 2, 1, '\0', true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text.LineOf(c.offset), c.line) << "offset " << c.offset;
        EXPECT_EQ(text.ColumnOf(c.offset), c.column) << "offset " << c.offset;
        EXPECT_EQ(text.CharAt(c.offset), c.character) << "offset " << c.offset;
        EXPECT_EQ(text.AtTextEdge(c.offset), c.textEdge) << "offset " << c.offset;
    }
    EXPECT_TRUE(text.AtLineEdge(0));
    EXPECT_FALSE(text.AtLineEdge(4));  // line 1 of 2 lines
    EXPECT_TRUE(text.AtLineEdge(8));   // after the final break: line 2, not less than 2 lines
    // Offsets outside the text give the same NUL as the caret behind the last character.
    EXPECT_EQ(text.CharAt(-1), '\0');
    EXPECT_EQ(text.CharAt(100), '\0');
}

TEST(ReviewText, EdgesOfAScreen) {
    const auto lines = Screen24();
    ReviewText text(ScreenText(lines));
    const int lastLineStart = text.Length() - static_cast<int>(lines[23].size()) - 2;
    struct Case {
        const char* name;
        int offset;
        int line;
        bool lineEdge;
        bool textEdge;
    } cases[] = {
        {"start of the text", 0, 0, true, true},
        {"end of the first line", 8, 0, true, false},
        {"start of the second line", 10, 1, false, false},
        {"start of the last line", lastLineStart, 23, false, false},
        {"end of the last line", lastLineStart + 9, 23, false, false},
        {"after the final break", text.Length(), 24, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text.LineOf(c.offset), c.line) << c.name;
        EXPECT_EQ(text.AtLineEdge(c.offset), c.lineEdge) << c.name;
        EXPECT_EQ(text.AtTextEdge(c.offset), c.textEdge) << c.name;
    }
    EXPECT_EQ(text.Line(24), "");
}

TEST(ReviewText, ColumnFormulaAndReport) {
    const auto lines = Screen24();
    ReviewText text(ScreenText(lines));
    const std::string line = "line", column = "column";
    struct Case {
        const char* name;
        int offset;
        std::string report;
    } cases[] = {
        {"start of the text", 0, "line 1, column 1"},
        {"before the third character of the second line", 12, "line 2, column 3"},
        {"before the break of the second line", 23, "line 2, column 14"},
        {"empty third line", 25, "line 3, column 1"},
        {"after the final break", text.Length(), "line 25, column 1"},
        {"end of the last line", text.Length() - 2, "line 24, column 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(tav::PositionReport(text, c.offset, line, column), c.report) << c.name;

    // The words come in code page 1250 and pass unchanged.
    const std::string radek = tav::Utf8ToCp1250("řádek"), sloupec = tav::Utf8ToCp1250("sloupec");
    EXPECT_EQ(tav::PositionReport(text, 12, radek, sloupec), radek + " 2, " + sloupec + " 3");
}

// The word runs from the caret forward to the next CR, blank, comma or text end and takes nothing
// before the caret, so offset 5 inside "two" gives "wo". A caret on a delimiter gives an empty
// word.
TEST(ReviewText, WordAtTheCaret) {
    struct Case {
        const char* name;
        std::string text;
        int offset;
        std::string word;
    } cases[] = {
        {"a word before a comma ends at the comma", "one two,three", 4, "two"},
        {"the word after the comma", "one two,three", 8, "three"},
        {"from the middle of a word", "one two,three", 5, "wo"},
        {"a word at a line end ends at the CR", "x tail\r\nnext\r\n", 2, "tail"},
        {"the first word of a following line", "x tail\r\nnext\r\n", 8, "next"},
        {"caret on a blank", "one two", 3, ""},
        {"caret on a comma", "a,b", 1, ""},
        {"caret on the CR", "ab\r\n", 2, ""},
        {"at the end of the text", "ab", 2, ""},
        {"a word that ends the text", "go", 0, "go"},
        {"LF and tab do not end a word", "a\nb\tc d", 0, "a\nb\tc"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReviewText(c.text).WordAt(c.offset), c.word) << c.name;
    for (char c : {'\r', ' ', ','}) EXPECT_TRUE(tav::IsWordDelimiter(c));
    // NUL is no delimiter, so the end of the text has to stop a word by a check of its own.
    for (char c : {'\n', '\t', '.', ';', '\0'}) EXPECT_FALSE(tav::IsWordDelimiter(c));
}

// A click needs two edge results in a row: the first only sets the flag, the following ones click,
// and a key that lands elsewhere clears it.
TEST(ReviewText, EdgeFlagSequence) {
    // Each review key: whether it left the caret at an edge; expected click and flag after it.
    struct Step {
        bool atEdge;
        bool click;
        bool flagAfter;
    } steps[] = {
        {false, false, false}, {true, false, true}, {true, true, true}, {true, true, true},
        {false, false, false}, {true, false, true}, {false, false, false}, {false, false, false},
    };
    // Kept outside the loop because NoteEdge reads what the previous key left here and then
    // replaces it.
    bool edgeReached = false;
    int n = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(tav::NoteEdge(edgeReached, s.atEdge), s.click) << "step " << n;
        EXPECT_EQ(edgeReached, s.flagAfter) << "step " << n;
        ++n;
    }
}

// Rows are not counted like lines: empty text has 0 lines but 1 row, and a final break adds an
// empty row, which gives the caret behind it a place.
TEST(ReviewText, DisplayRowsMapBackToOffsets) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"empty text is one empty row", "", {""}},
        {"a final break gives an empty last row", "ab\r\ncd\r\n", {"ab", "cd", ""}},
        {"no final break", "ab\r\ncd", {"ab", "cd"}},
        {"lone CR and LF shown as blanks", "a\rb\nc\r\n", {"a b c", ""}},
    };
    for (const auto& c : cases) {
        ReviewText text(c.text);
        const auto rows = text.DisplayRows();
        EXPECT_EQ(rows, c.rows) << c.name;
        // Every caret position of every row maps to the offset of the same character.
        for (size_t r = 0; r < rows.size(); ++r) {
            // Includes the position behind a row's last character, which maps to its break or to
            // the text end.
            for (size_t p = 0; p <= rows[r].size(); ++p) {
                const int offset = text.OffsetOf(static_cast<int>(r), static_cast<int>(p));
                EXPECT_EQ(text.LineOf(offset), static_cast<int>(r)) << c.name << " row " << r << " pos " << p;
                // Blanks are left out because a lone CR or LF is shown as one, so row and text
                // differ there.
                if (p < rows[r].size() && rows[r][p] != ' ') {
                    EXPECT_EQ(text.CharAt(offset), rows[r][p]) << c.name << " row " << r << " pos " << p;
                }
            }
        }
    }

    ReviewText screen(ScreenText(Screen24()));
    const auto rows = screen.DisplayRows();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[1], "one two,three");
    // Row 1 starts at offset 10, so position 4 is offset 14.
    EXPECT_EQ(screen.OffsetOf(1, 4), 14);
    EXPECT_EQ(screen.WordAt(screen.OffsetOf(1, 4)), "two");
    EXPECT_EQ(screen.OffsetOf(24, 0), screen.Length());
}

}  // namespace
