/*
 * Checks that printing writes text to the screen and then has it spoken, with pauses in place of
 * leading punctuation. The second argument of PrintText and PrintNumber decides the cursor: 1
 * leaves it after the text, 0 moves it to the next line. The fixture's host records what was
 * spoken, its pump records the pauses, and rt.state holds the screen and settings, so each test
 * compares all three. Paging mode keeps the screen output and drops speech and pauses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "runtime_fixture.h"

namespace {

using tavtest::Printed;
using tavtest::ScreenIs;
using tavtest::ScreenOf;
using tavtest::Transcript;
using Texts = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the transcript, pauses and screen do not carry
// over between tests.
class PrintTest : public tavtest::RuntimeTest {};

TEST_F(PrintTest, QuestionLinePrintsTogetherAndPausesForTheMark) {
    rt.PrintText("je to", 1);
    rt.PrintNumber(50, 1);
    rt.PrintText("?", 0);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed("je to50?")})));
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 0);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 1);
    EXPECT_EQ(host.transcript, (Texts{"je to", "50"})) << Transcript(host.transcript);
    EXPECT_EQ(pump.sleeps, std::vector<int>{300});
    EXPECT_EQ(host.spokenAtMs, (std::vector<long long>{0, 0})) << "the pause comes after the number is spoken";
}

// Leading blanks are dropped only when a mark follows them. Then each mark in the unbroken run
// costs one 300 ms pause, and the rest is spoken as it stands. In ". , x" the blank after the
// point ends the run, so " , x" is spoken with its comma after a single pause.
TEST_F(PrintTest, LeadingPunctuationIsPausedNotSpoken) {
    const struct {
        const char* name;
        std::string text;
        Texts spoken;
        int pauses;
    } cases[] = {
        {"plain text", "hello", {"hello"}, 0},
        {"leading blanks are spoken", "  hello", {"  hello"}, 0},
        {"blanks, mark and letter", "  ?x", {"x"}, 1},
        {"four marks", ".,;?", {}, 4},
        {"trailing point stays", "x.", {"x."}, 0},
        {"only the unbroken run goes", ". , x", {" , x"}, 1},
        {"control codes count as blanks", "\t\x01?", {}, 1},
        {"two marks then text", "?.x", {"x"}, 2},
        {"other punctuation is spoken", "!x", {"!x"}, 0},
        {"blank alone", " ", {" "}, 0},
        {"empty", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the records, screen and cursor are reset; otherwise a
        // later text would not start in row 0, which is compared below.
        host.transcript.clear();
        pump.sleeps.clear();
        rt.InitScreen();
        rt.state.screenCursor = {};
        rt.PrintText(c.text, 1);
        EXPECT_EQ(host.transcript, c.spoken) << Transcript(host.transcript);
        EXPECT_EQ(pump.sleeps, std::vector<int>(c.pauses, 300));
        EXPECT_EQ(rt.state.screen[0], Printed(c.text)) << "printed unchanged";
    }
}

TEST_F(PrintTest, PausesDoNotRunEvents) {
    bool ran = false;
    // A pause that processed events would run this posted function in the middle of a print.
    pump.Post([&] { ran = true; });
    rt.PrintText("..", 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(pump.passes, 0);
}

TEST_F(PrintTest, EmptyTextMakesABlankLineAndSaysNothing) {
    rt.PrintText("", 0);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({std::string(80, ' ')})));
    EXPECT_TRUE(host.transcript.empty());
}

TEST_F(PrintTest, LongTextIsSpokenOnceAsAWhole) {
    const std::string text(200, 'a');
    rt.PrintText(text, 1);
    EXPECT_EQ(host.transcript, Texts{text});
    // Rows are 80 columns wide: 200 characters fill rows 0 and 1 and put 40 in row 2.
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 40);
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 2);
}

TEST_F(PrintTest, NumbersUseTheLocaleSeparatorAndNoBlank) {
    rt.state.decimalSeparator = ',';
    rt.PrintNumber(-2.5, 1);
    rt.PrintNumber(0.00001, 0);
    // Nothing separates the two numbers: "-2,5" is followed directly by "1E-5".
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed("-2,51E-5")})));
    EXPECT_EQ(host.transcript, (Texts{"-2,5", "1E-5"}));
    EXPECT_TRUE(pump.sleeps.empty());
}

TEST_F(PrintTest, PagingModeWritesWithoutSpeaking) {
    rt.state.screenPaging = true;
    rt.PrintText("hello", 1);
    rt.PrintNumber(7, 0);
    rt.PrintText("?", 0);
    EXPECT_TRUE(ScreenIs(rt.state, ScreenOf({Printed("hello7"), Printed("?")})));
    EXPECT_TRUE(host.transcript.empty());
    EXPECT_TRUE(pump.sleeps.empty());
}

TEST_F(PrintTest, SpeechFailurePassesToTheCallerAfterTheTextIsShown) {
    host.onSpeak = [](const std::string&) { throw tav::Error("engine failed"); };
    EXPECT_THROW(rt.PrintText("hello", 0), tav::Error);
    // The text must reach the screen before speech starts, or an engine failure would lose it.
    EXPECT_EQ(rt.state.screen[0], Printed("hello"));
}

}  // namespace
