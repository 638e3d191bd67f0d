/*
 * Checks the program's text screen of 24 rows by 80 columns: writing, wrapping, scrolling,
 * clearing, paging and reading it back. The tests set the cursor and end mode in rt.state, call
 * the runtime, and compare the rows and the cursor afterwards. The fixture's host stands in for
 * the window, the voice and the keyboard, and its pump delivers keys on a test clock. Tests that
 * run many cases in one fixture must start each with InitScreen, because the screen state carries
 * over.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime_fixture.h"

namespace {

using tavtest::Printed;
using tavtest::ScreenIs;
using tavtest::ScreenOf;

class ScreenTest : public tavtest::RuntimeTest {
protected:
    // Column 80 is a valid value: it is where the cursor rests after a row has been filled
    // exactly.
    void SetCursor(int col, int row) {
        rt.state.screenCursor.SetCol(static_cast<uint8_t>(col));
        rt.state.screenCursor.SetRow(static_cast<uint8_t>(row));
    }
    // WriteScreen takes the end mode from the state, so it must be set before the call. Mode 0
    // goes to a new line after the text, 1 stays behind the text, 2 moves on to the next zone.
    void Write(const std::string& text, uint8_t mode) {
        rt.state.endMode = mode;
        rt.WriteScreen(text);
    }
};

// The alphabet repeats after 26 letters, which does not divide 80. Consecutive full rows thus
// start with different letters (a, c, e), and a lost or swapped row shows.
std::string Pattern(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

struct Step {
    std::string text;
    uint8_t mode;
};

struct WriteCase {
    const char* name;
    // Put into the screen as they are, so a line may be shorter than 80 and the write has to pad
    // it first.
    std::vector<std::pair<int, std::string>> before;  // lines present before the writes
    int col, row;
    std::vector<Step> steps;
    int wantCol, wantRow;
    std::vector<std::pair<int, std::string>> after;  // every other line is empty
};

// Wrapping is put off until there is more to print: 80 characters with mode 1 leave the cursor at
// column 80 of the same row, and only the next text opens a new one. So with mode 0 a full line
// moves down one row, not two. 200 characters split into 80, 80 and 40, which ends at column 40 of
// row 2.
TEST_F(ScreenTest, WriteScreenWrapsPadsAndMovesTheCursor) {
    const std::string p200 = Pattern(200);
    const std::string p80 = Pattern(80);
    const WriteCase cases[] = {
        {"question on an empty row", {}, 0, 0, {{"je to", 1}, {"50", 1}, {"?", 0}}, 0, 1, {{0, Printed("je to50?")}}},
        {"empty text, new line", {}, 0, 0, {{"", 0}}, 0, 1, {{0, std::string(80, ' ')}}},
        {"empty text, stay", {}, 0, 3, {{"", 1}}, 0, 3, {{3, std::string(80, ' ')}}},
        {"200 characters from column 0",
         {},
         0,
         0,
         {{p200, 1}},
         40,
         2,
         {{0, p200.substr(0, 80)}, {1, p200.substr(80, 80)}, {2, Printed(p200.substr(160))}}},
        {"200 characters, new line", {}, 0, 0, {{p200, 0}}, 0, 3,
         {{0, p200.substr(0, 80)}, {1, p200.substr(80, 80)}, {2, Printed(p200.substr(160))}}},
        {"10 characters from column 75",
         {},
         75,
         0,
         {{"abcdefghij", 1}},
         5,
         1,
         {{0, std::string(75, ' ') + "abcde"}, {1, Printed("fghij")}}},
        {"exactly a line stays at column 80", {}, 0, 0, {{p80, 1}}, 80, 0, {{0, p80}}},
        {"exactly a line with new line moves one row", {}, 0, 0, {{p80, 0}}, 0, 1, {{0, p80}}},
        {"text after a full line starts the next row",
         {},
         0,
         0,
         {{p80, 1}, {"xy", 1}},
         2,
         1,
         {{0, p80}, {1, Printed("xy")}}},
        {"overwrites only its own columns",
         {{4, Printed("abcdefgh")}},
         2,
         4,
         {{"XY", 1}},
         4,
         4,
         {{4, Printed("abXYefgh")}}},
        {"pads an earlier short line", {{2, "abc"}}, 5, 2, {{"Z", 1}}, 6, 2, {{2, Printed("abc  Z")}}},
        {"code page 1250 bytes count one each",
         {},
         0,
         0,
         {{tav::Utf8ToCp1250("číslo"), 1}},
         5,
         0,
         {{0, Printed(tav::Utf8ToCp1250("číslo"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt.InitScreen();
        for (const auto& [row, line] : c.before) rt.state.screen[row] = line;
        SetCursor(c.col, c.row);
        for (const auto& step : c.steps) Write(step.text, step.mode);
        // Rows not listed must still be empty strings, whereas a row written with empty text is
        // listed as 80 blanks.
        std::vector<std::string> expected(24);
        for (const auto& [row, line] : c.after) expected[row] = line;
        EXPECT_TRUE(ScreenIs(rt.state, expected));
        EXPECT_EQ(rt.state.screenCursor.GetCol(), c.wantCol);
        EXPECT_EQ(rt.state.screenCursor.GetRow(), c.wantRow);
    }
}

// As the table has it, a multiple of 8 stays where it is, one column past a multiple moves one
// further (9 to 10), and columns 2, 5 and 7 go on to 8. Past 72 there is no further zone in the
// row, so the cursor goes to column 0 of the next.
TEST_F(ScreenTest, ZoneMoveGoesToTheNextZoneOrLine) {
    const struct {
        int from;
        int wantCol;
        int wantRow;
    } cases[] = {
        {0, 0, 5},  {1, 2, 5},  {2, 8, 5},  {5, 8, 5},   {7, 8, 5},  {8, 8, 5},
        {9, 10, 5}, {16, 16, 5}, {17, 18, 5}, {71, 72, 5}, {72, 72, 5}, {73, 0, 6},
        {79, 0, 6}, {80, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("zone move from column " + std::to_string(c.from));
        rt.InitScreen();
        SetCursor(c.from, 5);
        Write("", 2);
        EXPECT_EQ(rt.state.screenCursor.GetCol(), c.wantCol);
        EXPECT_EQ(rt.state.screenCursor.GetRow(), c.wantRow);
    }
}

// "ab" ends at 2 and moves to 8; "c" ends at 9 and moves to 10; the eight letters end at 18 and
// move to 24. The gaps are therefore six blanks and one blank.
TEST_F(ScreenTest, ZoneMoveAfterText) {
    Write("ab", 2);
    Write("c", 2);
    Write("defghijk", 2);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed("ab      c defghijk")})));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 24);
}

TEST_F(ScreenTest, NewLineOnTheLastRowScrollsUp) {
    for (int r = 0; r < 24; ++r) Write("row " + std::to_string(r), 0);
    std::vector<std::string> expected;
    for (int r = 1; r < 24; ++r) expected.push_back(Printed("row " + std::to_string(r)));
    // The 24th new line pushes row 0 out and leaves an empty row at the bottom, where the cursor
    // stands.
    expected.emplace_back();
    EXPECT_TRUE(ScreenIs(rt.state, expected));
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 23);
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 0);
}

// The 23 short rows leave the cursor on the last row. The 200 characters fill it and wrap twice,
// so two scrolls drop rows 0 and 1; the 21 rows left and the three parts of the text make 24.
TEST_F(ScreenTest, WrappingPastTheBottomScrollsForEachLine) {
    for (int r = 0; r < 23; ++r) Write("row " + std::to_string(r), 0);
    const std::string text = Pattern(200);
    Write(text, 1);
    std::vector<std::string> expected;
    for (int r = 2; r < 23; ++r) expected.push_back(Printed("row " + std::to_string(r)));
    expected.push_back(text.substr(0, 80));
    expected.push_back(text.substr(80, 80));
    expected.push_back(Printed(text.substr(160)));
    EXPECT_TRUE(ScreenIs(rt.state, expected));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 40);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 23);
}

// 100007 characters are 1250 full rows and 7 characters. The bottom row holds those 7, and the top
// row begins 23 rows earlier, at 100000 - 1840.
TEST_F(ScreenTest, AHugeTextKeepsTwentyFourLines) {
    const std::string text = Pattern(100000 + 7);
    Write(text, 1);
    ASSERT_EQ(rt.state.screen.size(), 24u);
    EXPECT_EQ(rt.state.screen[23], Printed(text.substr(100000)));
    EXPECT_EQ(rt.state.screen[0], text.substr(100000 - 23 * 80, 80));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 7);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 23);
}

TEST_F(ScreenTest, EveryWriteTellsTheWindow) {
    const int before = host.screenChanges;
    Write("x", 1);
    // Asks for at least one notice, so the number of notices per write is left open.
    EXPECT_GT(host.screenChanges, before);
}

// Without voice the call must change nothing, neither text nor cursor; the second half shows that
// the same call works once voice is back.
TEST_F(ScreenTest, ClearScreenOnlyWhileVoiceIsAllowed) {
    Write("hello", 1);
    host.voiceAllowed = false;
    rt.ClearScreen();
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed("hello")})));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 5);

    host.voiceAllowed = true;
    rt.ClearScreen();
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({})));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 0);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 0);
}

// The text stays on the screen and only the column goes back, from 3 to 0. The octave and duration
// restart at 1, not at 0.
TEST_F(ScreenTest, ResetRunStateReturnsToColumnZeroOfTheSameRow) {
    SetCursor(0, 7);
    Write("abc", 1);
    rt.state.inputRest = "rest";
    rt.state.lastOctave = 7;
    rt.state.lastDuration = 300;
    rt.ResetRunState();
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 0);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 7);
    EXPECT_EQ(rt.state.inputRest, "");
    EXPECT_EQ(rt.state.lastOctave, 1);
    EXPECT_EQ(rt.state.lastDuration, 1);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({"", "", "", "", "", "", "", Printed("abc")})));
}

// The 23 rows never written to add a bare break each, so the text has 24 breaks in total.
TEST_F(ScreenTest, ScreenTextEndsEveryLineWithCrLf) {
    Write("top", 0);
    const std::string text = rt.ScreenText();
    std::string expected = Printed("top") + "\r\n";
    for (int i = 0; i < 23; ++i) expected += "\r\n";
    EXPECT_EQ(text, expected);
}

// The search starts at the cursor's row and goes up past blank rows until it finds text; with none
// the result is empty. Trailing blanks are cut and leading ones kept. Wrapped text gives only its
// last row: of 90 characters, the final 10.
TEST_F(ScreenTest, CurrentLineIsTheLineOnOrTheLinePrintedLast) {
    struct Case {
        const char* name;
        std::vector<Step> writes;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"nothing printed", {}, ""},
        {"a finished line", {{"Kolik?", 0}}, "Kolik?"},
        {"the program is on the line", {{"one", 0}, {"two", 1}}, "two"},
        {"a zone move keeps the line", {{"a", 2}}, "a"},
        {"a blank line printed last shows the line above", {{"one", 0}, {" ", 0}, {"", 0}}, "one"},
        {"only blank lines", {{" ", 0}, {"", 0}}, ""},
        {"the question above the blank line", {{"je to", 1}, {"50", 1}, {"?", 0}, {" ", 0}}, "je to50?"},
        {"blanks inside stay", {{"  x  y  ", 0}}, "  x  y"},
        {"a wrapped line: its last part", {{Pattern(90), 0}}, Pattern(90).substr(80)},
        {"a full line leaves the cursor at the next", {{Pattern(80), 1}}, Pattern(80)},
    };
    for (const auto& c : cases) {
        rt.InitScreen();
        SetCursor(0, 0);
        for (const auto& w : c.writes) Write(w.text, w.mode);
        EXPECT_EQ(rt.CurrentLine(), c.line) << c.name;
    }
}

TEST_F(ScreenTest, FullScreenInPagingModeWaitsForAKeyThenClears) {
    rt.state.screenPaging = true;
    for (int r = 0; r < 23; ++r) Write("row " + std::to_string(r), 0);
    ASSERT_EQ(rt.state.screenCursor.GetRow(), 23);

    std::vector<std::string> screenWhenAnnounced;
    // Copies the screen at the moment of the announcement, inside the write; afterwards it has
    // been cleared and the full page could no longer be checked.
    host.onSpeak = [&](const std::string&) { screenWhenAnnounced = rt.state.screen; };
    // Must be arranged before the write, which does not return until a key has come.
    host.PressKeyAfter(700, "x");
    const std::string text = Pattern(100);
    Write(text, 1);

    EXPECT_EQ(host.transcript, std::vector<std::string>{"The screen is full."});
    ASSERT_EQ(screenWhenAnnounced.size(), 24u);
    EXPECT_EQ(screenWhenAnnounced[23], text.substr(0, 80));
    // The clock stands at the key's time, so the wait ended with the key and no sooner.
    EXPECT_EQ(pump.clockMs, 700);
    EXPECT_GE(pump.waits, 1);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed(text.substr(80))})));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 20);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 0);
    EXPECT_TRUE(rt.state.screenPaging);
    // The key that turns the page is used up and must not reach the program as input.
    EXPECT_EQ(rt.state.keyBuffer, "");
}

// With voice off the page turn still waits for a key and returns to the top row, but the old rows
// stay. "new" then replaces three columns of "row 0", which leaves "new 0".
TEST_F(ScreenTest, PagingWithoutVoiceWritesOverTheTopRow) {
    rt.state.screenPaging = true;
    host.voiceAllowed = false;
    for (int r = 0; r < 24; ++r) {
        // The key is needed just for the 24th write, whose new line would leave the bottom row.
        if (r == 23) host.PressKeyAfter(10, "k");
        Write("row " + std::to_string(r), 0);
    }
    Write("new", 1);
    ASSERT_EQ(rt.state.screen.size(), 24u);
    EXPECT_EQ(rt.state.screen[0], Printed("new 0"));
    EXPECT_EQ(rt.state.screen[23], Printed("row 23"));
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 0);
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 3);
}

// Both keys are still waiting in the pump when TakeKey is called, so it has to run the pending
// work before it looks at the buffer. The later key replaces the earlier one, and taking it
// empties the buffer.
TEST_F(ScreenTest, TakeKeyReturnsTheLatestKeyOnce) {
    pump.Post([&] { rt.state.keyBuffer = "a"; });
    pump.Post([&] { rt.state.keyBuffer = "b"; });
    EXPECT_EQ(rt.TakeKey(), "b");
    EXPECT_EQ(rt.TakeKey(), "");
}

}  // namespace
