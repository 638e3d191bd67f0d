/*
 * Feeds scripted dialog answers to the runtime's text and number input and checks the value read,
 * the dialogs opened and the lines printed. The unread tail of an answer stays in inputRest, and
 * the next call in mode 1 starts from it, so the calls of a table row run in order on one runtime.
 * Where a table is run, Reset comes first in each row to drop the tail, the queued answers and the
 * screen of the row before. The later tests cover the order of messages and dialogs, the Czech
 * texts, long and random answers, and a dialog that throws.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "runtime_fixture.h"

namespace {

using tavtest::Answer;
using tavtest::ClosedWithoutOk;
using tavtest::DialogAnswer;
using tavtest::Printed;
using tavtest::ScreenIs;
using tavtest::ScreenOf;
using tavtest::Transcript;
using Texts = std::vector<std::string>;

class InputTest : public tavtest::RuntimeTest {
protected:
    // Lets one fixture serve many table rows. It does not touch decimalSeparator, so a table that
    // depends on the separator sets it in each row.
    void Reset() {
        host.answers.clear();
        host.dialogsShown = 0;
        host.transcript.clear();
        host.screensAtDialog.clear();
        rt.state.inputRest.clear();
        rt.state.screenCursor = {};
        rt.InitScreen();
    }
};

// One InputText call of a row, with the state expected right after it.
struct TextCall {
    // Mode 0 drops the rest and asks without a prompt, mode 1 takes from the rest and prompts only
    // when it is empty, mode 2 drops the rest and prompts.
    uint8_t mode;
    // A non-empty start tells a variable that was left alone from one that was set to the empty
    // text.
    std::string before;
    std::string want;
    std::string restAfter;
};

// An unquoted value ends at its comma, which is used up together with the blanks after it: "a , b"
// gives "a " and leaves "b". A quoted value ends at its closing quote and leaves the comma: the
// answer "x, y", z with quotes around the first part leaves ", z", and the next call skips that
// comma to reach "z". At the start of a fresh answer a comma counts instead as an empty value, so
// ",rest" gives "" and leaves "rest".
TEST_F(InputTest, TextValuesAreSplitAtCommasAndQuotes) {
    const struct {
        const char* name;
        std::vector<DialogAnswer> answers;
        std::vector<TextCall> calls;
        int dialogs;
        // How many times "Enter data" is printed; the rows that leave it out expect no printed
        // line at all.
        int prompts = 0;
    } cases[] = {
        {"blank before the comma stays", {Answer("a , b")}, {{0, "", "a ", "b"}, {1, "", "b", ""}}, 1},
        {"quoted value keeps commas", {Answer("\"x, y\", z")}, {{0, "", "x, y", ", z"}, {1, "", "z", ""}}, 1},
        {"leading comma gives the empty text", {Answer(",rest")}, {{0, "old", "", "rest"}, {1, "", "rest", ""}}, 1},
        {"unclosed quote takes everything", {Answer("\"open, and more ")}, {{0, "", "open, and more", ""}}, 1},
        {"empty quotes", {Answer("\"\"")}, {{0, "old", "", ""}}, 1},
        {"text after the closing quote", {Answer("\"a\"b")}, {{0, "", "a", "b"}, {1, "", "b", ""}}, 1},
        {"empty answer keeps the value", {Answer("")}, {{0, "old", "old", ""}}, 1},
        {"blank answer keeps the value", {Answer("  \t ")}, {{0, "old", "old", ""}}, 1},
        {"closed dialog keeps the value", {ClosedWithoutOk()}, {{0, "old", "old", ""}}, 1},
        {"answer is trimmed", {Answer("  hi there \x01")}, {{0, "", "hi there", ""}}, 1},
        {"three values in mode 1",
         {Answer("a,b,c")},
         {{0, "", "a", "b,c"}, {1, "", "b", "c"}, {1, "", "c", ""}},
         1},
        {"mode 1 asks when the rest is used up",
         {Answer("a"), Answer("b")},
         {{0, "", "a", ""}, {1, "", "b", ""}},
         2,
         1},
        {"mode 0 drops the rest and asks anew",
         {Answer("a,b"), Answer("c")},
         {{0, "", "a", "b"}, {0, "", "c", ""}},
         2},
        {"doubled comma gives an empty value", {Answer("a,,")}, {{0, "", "a", ","}, {1, "x", "", ""}}, 1},
        {"comma inside the rest after a quote",
         {Answer("\"q\" , r , s")},
         {{0, "", "q", ", r , s"}, {1, "", "r ", "s"}, {1, "", "s", ""}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        host.answers.assign(c.answers.begin(), c.answers.end());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            std::string variable = c.calls[i].before;
            rt.InputText(variable, c.calls[i].mode);
            EXPECT_EQ(variable, c.calls[i].want);
            EXPECT_EQ(rt.state.inputRest, c.calls[i].restAfter);
        }
        EXPECT_EQ(host.dialogsShown, c.dialogs);
        // An answer left in the queue would mean that a dialog the row counts on never opened.
        EXPECT_TRUE(host.answers.empty());
        // Round brackets build a vector of that many equal lines, so a count of 0 demands an empty
        // transcript.
        EXPECT_EQ(host.transcript, Texts(c.prompts, "Enter data")) << Transcript(host.transcript);
    }
}

// Like TextCall, for InputNumber; where before differs from want, the row shows that the variable
// was really written.
struct NumberCall {
    uint8_t mode;
    double before;
    double want;
    std::string restAfter;
};

// Only a fresh answer is asked for again: "abc, 5" prints the retype message, loses its 5 as well,
// and the next answer 6 is the value. A bad value waiting in the rest turns into 0 with no
// message, as "5, abc" shows on its second call. An empty answer gives 0, unlike text input, which
// keeps the old value. The comma splits before the number is converted, so "2,5" gives 2 and
// leaves "5" even where the comma is the decimal separator.
TEST_F(InputTest, NumberValuesConvertRetypeAndDefault) {
    const struct {
        const char* name;
        char separator;
        std::vector<DialogAnswer> answers;
        std::vector<NumberCall> calls;
        int dialogs;
        int retypes;
    } cases[] = {
        {"plain number", '.', {Answer("42")}, {{0, 9, 42, ""}}, 1, 0},
        {"empty answer gives 0", '.', {Answer("")}, {{0, 9, 0, ""}}, 1, 0},
        {"only a comma gives 0", '.', {Answer(",")}, {{0, 9, 0, ""}}, 1, 0},
        {"comma first leaves the rest", '.', {Answer(",5")}, {{0, 9, 0, "5"}, {1, 9, 5, ""}}, 1, 0},
        {"two values in mode 1", '.', {Answer("7, 8")}, {{0, 0, 7, "8"}, {1, 0, 8, ""}}, 1, 0},
        {"mode 0 asks anew", '.', {Answer("7, 8"), Answer("9")}, {{0, 0, 7, "8"}, {0, 0, 9, ""}}, 2, 0},
        {"not a number, then a number", '.', {Answer("abc"), Answer("5")}, {{0, 1, 5, ""}}, 2, 1},
        {"out of range, then a number", '.', {Answer("1e999"), Answer("3")}, {{0, 1, 3, ""}}, 2, 1},
        {"blank inside, then a number", '.', {Answer("1 2"), Answer("12")}, {{0, 1, 12, ""}}, 2, 1},
        {"bad first value drops the rest", '.', {Answer("abc, 5"), Answer("6")}, {{0, 1, 6, ""}}, 2, 1},
        {"comma locale splits a fraction", ',', {Answer("2,5")}, {{0, 0, 2, "5"}, {1, 0, 5, ""}}, 1, 0},
        {"point locale reads a fraction", '.', {Answer("2.5")}, {{0, 0, 2.5, ""}}, 1, 0},
        {"exponent", '.', {Answer("1e3")}, {{0, 0, 1000, ""}}, 1, 0},
        {"blanks around", '.', {Answer("  12 ")}, {{0, 0, 12, ""}}, 1, 0},
        {"closed dialog keeps the value", '.', {ClosedWithoutOk()}, {{0, 4, 4, ""}}, 1, 0},
        {"closed after a retype keeps the value", '.', {Answer("x"), ClosedWithoutOk()}, {{0, 4, 4, ""}}, 2, 1},
        {"bad value left from an earlier answer gives 0 silently",
         '.',
         {Answer("5, abc")},
         {{0, 0, 5, "abc"}, {1, 7, 0, ""}},
         1,
         0},
        {"empty value left from an earlier answer gives 0", '.', {Answer("5,,")}, {{0, 0, 5, ","}, {1, 7, 0, ""}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        rt.state.decimalSeparator = c.separator;
        host.answers.assign(c.answers.begin(), c.answers.end());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            double variable = c.calls[i].before;
            rt.InputNumber(variable, c.calls[i].mode);
            EXPECT_DOUBLE_EQ(variable, c.calls[i].want);
            EXPECT_EQ(rt.state.inputRest, c.calls[i].restAfter);
        }
        EXPECT_EQ(host.dialogsShown, c.dialogs);
        EXPECT_TRUE(host.answers.empty());
        // In these rows mode 1 always finds a rest, so no "Enter data" may mix with the retype
        // lines.
        EXPECT_EQ(host.transcript, Texts(c.retypes, "Please retype")) << Transcript(host.transcript);
    }
}

TEST_F(InputTest, RetypeMessageIsPrintedOnItsOwnLineBeforeTheNextDialog) {
    host.Queue({Answer("abc"), Answer("5")});
    rt.PrintText("number?", 0);
    double value = 0;
    rt.InputNumber(value, 0);
    EXPECT_EQ(value, 5);
    // The host keeps a picture of the screen for each dialog, which fixes the order of printing
    // and asking; the transcript alone could not show it.
    ASSERT_EQ(host.screensAtDialog.size(), 2u);
    EXPECT_EQ(host.screensAtDialog[0], ScreenOf({Printed("number?")}));
    EXPECT_EQ(host.screensAtDialog[1], ScreenOf({Printed("number?"), Printed("Please retype")}));
    EXPECT_EQ(host.transcript, (Texts{"number?", "Please retype"}));
}

TEST_F(InputTest, RetypeMessageComesInTheLanguageInForce) {
    tavtest::FakeEventPump czechPump;
    tavtest::RuntimeScriptHost czech(czechPump, tavtest::RuntimeScriptHost::Language::Czech);
    tav::Runtime czechRt(czech, czechPump);
    // The runtime takes the host in its constructor, so the pointer back can be set only once the
    // runtime exists.
    czech.runtime = &czechRt;
    czechRt.InitScreen();
    czech.Queue({Answer("x"), Answer("1")});
    double value = 0;
    czechRt.InputNumber(value, 2);
    EXPECT_EQ(value, 1);
    // The runtime prints in code page 1250 while the literals here are UTF-8; unconverted, the
    // accented letters would differ, since "ž" is one byte there and two here.
    const std::string enterData = tav::Utf8ToCp1250("Vlož data");
    const std::string retype = tav::Utf8ToCp1250("Prosím přepiš");
    // Mode 2 prints its prompt again after the retype message; mode 0 in the test above goes
    // straight to the dialog.
    EXPECT_EQ(czech.transcript, (Texts{enterData, retype, enterData}));
    EXPECT_TRUE(ScreenIs(czechRt.state, ScreenOf({Printed(enterData), Printed(retype), Printed(enterData)})));
}

TEST_F(InputTest, PromptModes) {
    const struct {
        const char* name;
        uint8_t mode;
        std::string restBefore;
        bool dialog;
        bool prompt;
        std::string want;
    } cases[] = {
        {"mode 0 asks without a prompt", 0, "left", true, false, "typed"},
        {"mode 1 with an empty rest prompts", 1, "", true, true, "typed"},
        {"mode 1 with a rest takes it silently", 1, "left", false, false, "left"},
        {"mode 2 drops the rest and prompts", 2, "left", true, true, "typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool number : {false, true}) {
            SCOPED_TRACE(number ? "number" : "text");
            Reset();
            // The number run needs a rest that converts, because "left" would give 0 and hide
            // whether the rest was used.
            rt.state.inputRest = number ? (c.restBefore.empty() ? "" : "17") : c.restBefore;
            // An answer waits even in the row that expects no dialog, so a needless dialog would
            // show up as a wrong value and a wrong count.
            host.Queue({Answer(number ? "23" : "typed")});
            if (number) {
                double value = 0;
                rt.InputNumber(value, c.mode);
                EXPECT_EQ(value, c.dialog ? 23 : 17);
            } else {
                std::string value;
                rt.InputText(value, c.mode);
                EXPECT_EQ(value, c.want);
            }
            EXPECT_EQ(host.dialogsShown, c.dialog ? 1 : 0);
            EXPECT_EQ(host.transcript, c.prompt ? Texts{"Enter data"} : Texts{});
            if (c.dialog) {
                ASSERT_EQ(host.screensAtDialog.size(), 1u);
                EXPECT_EQ(host.screensAtDialog[0], ScreenOf({c.prompt ? Printed("Enter data") : ""}))
                    << "the prompt stands on its own line before the dialog opens";
            }
        }
    }
}

TEST_F(InputTest, LongAnswersWithQuotesCommasAndBlanksAreTakenApart) {
    std::string answer;
    // Each round adds one quoted and one plain value, so 2000 rounds make 4000. The comma that
    // ends the answer is used up with the last plain value and leaves an empty rest, not one more
    // empty value.
    for (int i = 0; i < 2000; ++i) answer += "\"q," + std::to_string(i) + "\" , plain " + std::to_string(i) + " ,";
    host.Queue({Answer(answer)});
    std::vector<std::string> values;
    std::string value;
    rt.InputText(value, 0);
    values.push_back(value);
    while (!rt.state.inputRest.empty()) {
        rt.InputText(value, 1);
        values.push_back(value);
    }
    ASSERT_EQ(values.size(), 4000u);
    EXPECT_EQ(values[0], "q,0");
    EXPECT_EQ(values[1], "plain 0 ");
    EXPECT_EQ(values[3998], "q,1999");
    EXPECT_EQ(values[3999], "plain 1999 ");
    EXPECT_EQ(host.dialogsShown, 1);
}

TEST_F(InputTest, AnyAnswerEndsWithinItsLengthAndNeverGrowsTheRest) {
    const char alphabet[] = {',', '"', ' ', 'a', '1', '.', 'e', '\0', '\t', '-'};
    // The fixed seed gives the same answers in every run, so a failing one can be repeated.
    std::mt19937 random(20240521);
    for (int round = 0; round < 400; ++round) {
        std::string answer;
        const int length = static_cast<int>(random() % 40);
        // The alphabet holds a zero byte, so answers may carry one in the middle; they must be
        // handled by length, not as C strings.
        for (int i = 0; i < length; ++i) answer += alphabet[random() % sizeof alphabet];
        for (bool number : {false, true}) {
            SCOPED_TRACE((number ? "number [" : "text [") + answer + "]");
            Reset();
            // Retypes of a number may ask again: each further dialog is closed.
            host.Queue({Answer(answer), ClosedWithoutOk(), ClosedWithoutOk()});
            std::string text;
            double value = 0;
            // The largest size_t lets the first call leave a rest of whatever length; from then on
            // each call must make it strictly shorter.
            size_t restBefore = std::string::npos;
            // A rest no longer than the answer that loses at least one character a call is empty
            // within this many calls, so the bound ends the loop without cutting a good run short.
            for (int call = 0; call <= length + 1; ++call) {
                if (number)
                    rt.InputNumber(value, call == 0 ? 0 : 1);
                else
                    rt.InputText(text, call == 0 ? 0 : 1);
                ASSERT_LT(rt.state.inputRest.size(), restBefore);
                restBefore = rt.state.inputRest.size();
                if (rt.state.inputRest.empty()) break;
            }
            EXPECT_TRUE(rt.state.inputRest.empty());
        }
    }
}

// The variable may be written only after an answer has arrived, so an exception out of the dialog
// leaves the old text in it.
TEST_F(InputTest, DialogFailurePassesToTheCaller) {
    host.onDialog = [] { throw tav::Error("dialog failed"); };
    std::string value = "kept";
    EXPECT_THROW(rt.InputText(value, 0), tav::Error);
    EXPECT_EQ(value, "kept");
}

}  // namespace
