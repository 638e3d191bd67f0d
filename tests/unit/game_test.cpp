/*
 * Plays the number guessing game through tav::RunProgram with scripted dialog answers and checks
 * what it printed, spoke and slept. A test queues the answers, runs the program to its end and
 * builds an Expected from the same steps the game should have taken; Check then compares the two.
 * The answers drive everything, so a script must hold one for each guess and each replay question,
 * in order. The fixture's host and pump collect results across runs, so tests that run the program
 * more than once clear what they compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "runtime/tavprog.h"
#include "platform/error.h"
#include "runtime_fixture.h"

namespace {

using tavtest::Answer;
using tavtest::ClosedWithoutOk;
using tavtest::DialogAnswer;
using tavtest::Printed;
using tavtest::ScreenIs;
using tavtest::Transcript;
using Texts = std::vector<std::string>;

// Turns the UTF-8 of the source into code page 1250, the form in which the transcript and the
// screen are compared.
std::string Cz(const char* utf8) { return tav::Utf8ToCp1250(utf8); }

// What the game prints and says, built from its parts so that each scenario
// reads as a list of guesses.
struct Expected {
    Texts lines;   // screen lines in print order, without padding
    Texts spoken;  // the transcript
    int pauses = 0;

    // An empty line takes a row on the screen but is not spoken. A single blank is not empty and
    // does count as spoken.
    void Say(const std::string& text) {
        lines.push_back(text);
        if (!text.empty()) spoken.push_back(text);
    }
    void Opening() {
        Say(Cz("hra větší menší."));
        Say(Cz("pro tavelu zpracoval jarin kolb."));
        Say(Cz("pokusím se uhádnout tvé číslo."));
    }
    void Round() {
        Say(Cz("mysli si číslo od jedné do sta a já se ho pokusím uhádnout!"));
        Say(Cz("prosím odpovídej: a=ano, p=přidej, u=uber!"));
    }
    // One line on the screen but two spoken pieces: 50 prints "je to50?" and says "je to", then
    // "50". The pause and a line with one blank follow, so a guess takes two rows.
    void Guess(int n) {
        lines.push_back("je to" + std::to_string(n) + "?");
        spoken.push_back("je to");
        spoken.push_back(std::to_string(n));
        ++pauses;
        Say(" ");
    }
    void Replay() {
        Say(Cz("chceš ještě hrát?"));
        Say("0 =ano, 1 =ne");
        Say("");
    }
    void Retype() { Say("Please retype"); }
    void End() { Say(Cz("konec programu.")); }
    void Cheat() { Say(Cz("dál nehraji, ty šidíš!")); }

    // Every line is short and ends a PRINT, so the screen holds the last 23
    // lines printed, each padded, above the empty line of the cursor.
    std::vector<std::string> Screen() const {
        std::vector<std::string> screen;
        const size_t first = lines.size() > 23 ? lines.size() - 23 : 0;
        for (size_t i = first; i < lines.size(); ++i) screen.push_back(Printed(lines[i]));
        // Fills up to 24 rows with empty ones: the cursor's row, and the unused rows after a short
        // game.
        screen.resize(24);
        return screen;
    }
};

class GameTest : public tavtest::RuntimeTest {
protected:
    void Play(std::initializer_list<DialogAnswer> answers) {
        host.Queue(answers);
        tav::RunProgram(rt);
    }
    void Check(const Expected& expected) {
        EXPECT_TRUE(ScreenIs(rt.state, expected.Screen()));
        EXPECT_EQ(host.transcript, expected.spoken) << "actual:\n"
                                                    << Transcript(host.transcript) << "expected:\n"
                                                    << Transcript(expected.spoken);
        // The parentheses matter: they give as many entries of 300 as there were pauses, where
        // braces would give a list of two numbers.
        EXPECT_EQ(pump.sleeps, std::vector<int>(expected.pauses, 300));
        // Answers left over mean that the game ended or accepted a guess sooner than the script
        // expects.
        EXPECT_TRUE(host.answers.empty()) << host.answers.size() << " scripted answers were not asked for";
    }
};

// Three opening lines, two for the round, fourteen for seven guesses, three for the replay
// question and one for the end make 23, so nothing has scrolled away and the cursor stands on the
// last row, 23. The screen is written out here by hand, which also checks the rows that Expected
// builds.
TEST_F(GameTest, Number30FillsTheScreenExactly) {
    Play({Answer("u"), Answer("p"), Answer("u"), Answer("u"), Answer("p"), Answer("p"), Answer("a"), Answer("1")});
    const std::vector<std::string> screen = {
        Printed(Cz("hra větší menší.")),
        Printed(Cz("pro tavelu zpracoval jarin kolb.")),
        Printed(Cz("pokusím se uhádnout tvé číslo.")),
        Printed(Cz("mysli si číslo od jedné do sta a já se ho pokusím uhádnout!")),
        Printed(Cz("prosím odpovídej: a=ano, p=přidej, u=uber!")),
        Printed("je to50?"), Printed(""),
        Printed("je to25?"), Printed(""),
        Printed("je to37?"), Printed(""),
        Printed("je to31?"), Printed(""),
        Printed("je to28?"), Printed(""),
        Printed("je to29?"), Printed(""),
        Printed("je to30?"), Printed(""),
        Printed(Cz("chceš ještě hrát?")),
        Printed("0 =ano, 1 =ne"),
        Printed(""),
        Printed(Cz("konec programu.")),
        "",
    };
    EXPECT_TRUE(ScreenIs(rt.state, screen));
    EXPECT_EQ(rt.state.screenCursor.GetRow(), 23);
    EXPECT_EQ(rt.state.screenCursor.GetCol(), 0);

    Expected expected;
    expected.Opening();
    expected.Round();
    for (int n : {50, 25, 37, 31, 28, 29, 30}) expected.Guess(n);
    expected.Replay();
    expected.End();
    Check(expected);
    EXPECT_EQ(host.dialogsShown, 8);
}

TEST_F(GameTest, GuessingScenarios) {
    const struct {
        const char* name;
        std::vector<DialogAnswer> answers;
        // The expected numbers follow from halving between 0 and 101, rounded down: 50 first, then
        // after "p" (50 + 101) / 2 = 75, then 88. After "u" the guess becomes the upper end, so 50
        // leads to 25.
        std::vector<int> guesses;
        // A cheated game ends with the accusation and never asks about a replay, so its answers
        // have no final number.
        bool cheated;
    } cases[] = {
        {"number 100",
         {Answer("p"), Answer("p"), Answer("p"), Answer("p"), Answer("p"), Answer("p"), Answer("a"), Answer("1")},
         {50, 75, 88, 94, 97, 99, 100},
         false},
        {"number 1",
         {Answer("u"), Answer("u"), Answer("u"), Answer("u"), Answer("u"), Answer("a"), Answer("2")},
         {50, 25, 12, 6, 3, 1},
         false},
        {"contradiction at 12 and 13",
         {Answer("u"), Answer("u"), Answer("p"), Answer("u"), Answer("u"), Answer("u"), Answer("p"), Answer("u")},
         {50, 25, 12, 18, 15, 13, 12, 12},
         true},
        {"below one",
         {Answer("u"), Answer("u"), Answer("u"), Answer("u"), Answer("u"), Answer("u"), Answer("u")},
         {50, 25, 12, 6, 3, 1, 0},
         true},
        {"no answers repeat the guess",
         {Answer("A"), Answer(""), Answer("   "), Answer("pp"), Answer("P"), Answer("a"), Answer("1")},
         {50, 50, 50, 50, 50, 50},
         false},
        {"answers are trimmed, unquoted and split",
         {Answer(" p "), Answer("\"u\""), Answer("u,p"), Answer("a"), Answer("1")},
         {50, 75, 62, 56},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases, so sleeps, transcript, screen and cursor are set back
        // before each run; assign also drops answers a failed case left behind.
        pump.sleeps.clear();
        host.transcript.clear();
        rt.InitScreen();
        rt.state.screenCursor = {};
        host.answers.assign(c.answers.begin(), c.answers.end());
        tav::RunProgram(rt);

        Expected expected;
        expected.Opening();
        expected.Round();
        for (int n : c.guesses) expected.Guess(n);
        if (c.cheated) {
            expected.Cheat();
        } else {
            expected.Replay();
            expected.End();
        }
        Check(expected);
    }
}

TEST_F(GameTest, ClosedDialogCountsThePreviousAnswerAgain) {
    // Closed before any answer: the empty text, no answer. Closed after "p": "p" again.
    Play({ClosedWithoutOk(), Answer("p"), ClosedWithoutOk(), Answer("a"), Answer("1")});
    Expected expected;
    expected.Opening();
    expected.Round();
    // The first closed dialog gives no answer, so 50 is asked again. "p" leads to 75, and the
    // second closed dialog repeats that "p", which leads to 88.
    for (int n : {50, 50, 75, 88}) expected.Guess(n);
    expected.Replay();
    expected.End();
    Check(expected);
}

TEST_F(GameTest, ReplayStartsANewRoundWithoutTheOpening) {
    Play({Answer("p"), Answer("a"), Answer("0"), Answer("u"), Answer("a"), ClosedWithoutOk(), Answer("a"),
          Answer("x"), Answer("1")});
    Expected expected;
    expected.Opening();
    expected.Round();
    expected.Guess(50);
    expected.Guess(75);
    expected.Replay();  // 0: again
    expected.Round();
    expected.Guess(50);
    expected.Guess(25);
    expected.Replay();  // closed: again stays 0
    expected.Round();
    expected.Guess(50);
    expected.Replay();  // x: retype, then 1
    // After "x" only the request to retype is printed; the replay question itself is not repeated.
    expected.Retype();
    expected.End();
    Check(expected);
}

TEST_F(GameTest, ReplayAnswerIsANumber) {
    const struct {
        const char* name;
        std::string answer;
        // Only a value equal to zero starts another round: 0.5 is not cut down to 0, and of "0,1"
        // the first number counts.
        bool again;
    } cases[] = {
        {"zero", "0", true},      {"zero with blanks", " 0 ", true}, {"one", "1", false},
        {"two", "2", false},      {"fraction", "0.5", false},        {"empty means zero", "", true},
        {"first of two", "0,1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.transcript.clear();
        host.answers.clear();
        host.Queue({Answer("a"), Answer(c.answer)});
        // A second round needs its own "a" and a 1 to end the program. If the game stopped too
        // early, these two would be left in the queue.
        if (c.again) host.Queue({Answer("a"), Answer("1")});
        tav::RunProgram(rt);
        EXPECT_TRUE(host.answers.empty());
        // Counts the rounds by the line that opens each one.
        const Texts rounds = [&] {
            Texts found;
            for (const auto& t : host.transcript)
                if (t == Cz("mysli si číslo od jedné do sta a já se ho pokusím uhádnout!")) found.push_back(t);
            return found;
        }();
        EXPECT_EQ(rounds.size(), c.again ? 2u : 1u);
        EXPECT_EQ(host.transcript.back(), Cz("konec programu."));
    }
}

TEST_F(GameTest, EveryRunStartsWithFreshVariables) {
    Play({Answer("p"), Answer("a"), Answer("1")});
    host.transcript.clear();
    // A closed first dialog must not reuse the "a" of the previous run.
    Play({ClosedWithoutOk(), Answer("a"), Answer("1")});
    Expected expected;
    expected.Opening();
    expected.Round();
    expected.Guess(50);
    expected.Guess(50);
    expected.Replay();
    expected.End();
    // Only the transcript was cleared between the runs. Check would also compare the sleeps, which
    // still hold the pauses of the first run.
    EXPECT_EQ(host.transcript, expected.spoken) << Transcript(host.transcript);
}

TEST_F(GameTest, AnErrorEndsTheProgramAtOnce) {
    // Throws while the second guess is spoken, which "p" after 50 makes 75. One answer is enough,
    // as the game must not get as far as asking about 75.
    host.onSpeak = [](const std::string& text) {
        if (text == "75") throw tav::Error("the engine failed");
    };
    host.Queue({Answer("p")});
    EXPECT_THROW(tav::RunProgram(rt), tav::Error);
    // The failing text is the last one recorded: no closing line may follow the error.
    EXPECT_EQ(host.transcript.back(), "75");
}

}  // namespace
