#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSlider>
#include <QPushButton>
#include <QTextBlock>
#include <string>
#include <vector>

#include "ask_input.h"
#include "ui_app.h"
#include "voice_engine_log.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/virtual_screen.h"
#include "windows/voice_dialog.h"

// What the windows hand to the braille display, and what its keys do there,
// over a display that records its lines.

namespace {

using tavtest::RecordingBrailleDisplay;
using tavtest::UiApp;
using tavtest::UiAppOptions;
using Shown = RecordingBrailleDisplay::Shown;
constexpr int kNone = tav::BrailleDisplay::kNoCursor;

std::string Dump(const std::vector<Shown>& shown) {
    std::string out;
    for (const auto& s : shown) out += "  [" + s.text + "] cursor " + std::to_string(s.cursor) + "\n";
    return out;
}

// The real windows with a ready in-process voice, so that every echo is heard.
struct Braille {
    explicit Braille(UiAppOptions options = {}, tavtest::Finish finish = tavtest::Finish::AtOnce, int delayMs = 0)
        : ui(std::move(options)), engine(ui.StartWithEngine(finish, delayMs)) {}

    RecordingBrailleDisplay& display() { return *ui.braille; }
    tav::TForm2* form2() { return ui.windows->form2.get(); }
    tav::TForm6* form6() { return ui.windows->form6.get(); }

    void Print(const std::string& utf8, int mode) { ui.app->runtime.PrintText(tav::Utf8ToCp1250(utf8), mode); }

    // Runs the posted display input and the keys' turns.
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Opens the input dialog as INPUT does and runs the script once the answer box has the focus.
    bool Ask(const std::function<void()>& script, std::string& answer) { return tavtest::AskInput(ui, script, answer); }

    std::string KeyText(const std::string& utf8) {
        return tav::Cp1250ToUtf8(
            ui.app->braille.KeyTextOf(static_cast<unsigned char>(tav::Utf8ToCp1250(utf8)[0])).value_or(""));
    }

    UiApp ui;
    tavtest::TestVoiceEngine& engine;
};

TEST(BrailleOutput, MainWindowShowsTheLineLastPrinted) {
    struct Step {
        const char* text;
        int mode;  // 0: line ends; 1: the program goes on on the same line
        const char* shown;
    };
    const std::vector<Step> steps = {
        {"Hádej číslo", 0, "Hádej číslo"},     // printed, the cursor went on to the next line
        {"Zkus", 1, "Zkus"},                   // the line the program is on
        {" znovu", 0, "Zkus znovu"},           // finished on the same line
        {" ", 0, "Zkus znovu"},                // a blank line has nothing to read
    };
    Braille b;
    EXPECT_EQ(b.display().starts, 1);
    for (const auto& step : steps) {
        b.Print(step.text, step.mode);
        EXPECT_EQ(b.display().Last(), (Shown{step.shown, kNone})) << "after printing \"" << step.text << "\"\n"
                                                                  << Dump(b.display().shown);
    }
}

TEST(BrailleOutput, InputDialogShowsQuestionAndAnswerWithTheCursorAtTheCaret) {
    Braille b;
    b.Print("Kolik?", 1);
    std::vector<Shown> seen;
    auto look = [&] { seen.push_back(b.display().Last()); };
    std::string answer;
    b.Ask(
        [&] {
            look();                                            // opened, nothing typed
            QTest::keyClicks(b.form2()->inputedit, "12");
            QTest::sendKeyEvent(QTest::KeyAction::Click, b.form2()->inputedit, Qt::Key_unknown,
                                QString::fromUtf8("ž"), Qt::NoModifier);
            look();
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Left);
            look();
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Backspace);
            look();
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Home);
            look();
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_EQ(tav::Cp1250ToUtf8(answer), "1ž");
    const std::vector<Shown> expected = {
        {"Kolik? ", 7}, {"Kolik? 12ž", 10}, {"Kolik? 12ž", 9}, {"Kolik? 1ž", 8}, {"Kolik? 1ž", 7}};
    EXPECT_EQ(seen, expected) << Dump(seen);
    // Closed: the main window's line again.
    EXPECT_EQ(b.display().Last(), (Shown{"Kolik?", kNone}));
}

TEST(BrailleOutput, RoutingMovesTheCaretAndSaysTheCharacter) {
    Braille b;
    b.Print("Kolik?", 0);  // "Kolik? " is the prefix of the answer on the display
    struct Case {
        int offset;
        int caret;  // where the caret ends up
        bool heardCharacter;
    };
    const std::vector<Case> cases = {
        {8, 1, true},    // the second character of "abc"
        {7, 0, true},    // the first
        {10, 3, false},  // just after the answer: the caret goes to its end
        {30, 3, false},  // far beyond it
        {3, 3, false},   // on the question: nothing moves
    };
    std::string answer;
    std::vector<int> carets;
    std::vector<Shown> shown;
    std::vector<std::vector<std::string>> heard;
    b.Ask(
        [&] {
            QTest::keyClicks(b.form2()->inputedit, "abc");
            for (const auto& c : cases) {
                b.ui.heard.clear();
                b.display().Route(c.offset);
                b.Settle();
                carets.push_back(b.form2()->inputedit->cursorPosition());
                shown.push_back(b.display().Last());
                heard.push_back(b.ui.Heard());
            }
        },
        answer);
    ASSERT_EQ(carets.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(carets[i], cases[i].caret) << "routing to " << cases[i].offset;
        EXPECT_EQ(shown[i], (Shown{"Kolik? abc", 7 + cases[i].caret})) << "routing to " << cases[i].offset;
        const char expected = "abc"[std::min(cases[i].caret, 2)];
        if (cases[i].heardCharacter)
            EXPECT_EQ(heard[i], (std::vector<std::string>{b.KeyText(std::string(1, expected))}))
                << "routing to " << cases[i].offset;
        else
            EXPECT_TRUE(heard[i].empty()) << "routing to " << cases[i].offset << ":\n" << tavtest::Dump(heard[i]);
    }
}

TEST(BrailleOutput, BrailleKeyboardTypesErasesAndEntersAsTheKeyboardDoes) {
    Braille b;
    std::string answer;
    std::vector<std::string> heardTyping;
    Shown afterTyping;
    bool ok = b.Ask(
        [&] {
            b.ui.heard.clear();
            for (const char* c : {"č", "1", "x"}) b.display().Type(c);
            b.Settle();
            heardTyping = b.ui.Heard();
            afterTyping = b.display().Last();
            b.display().Erase();
            b.Settle();
            b.display().Enter();
            b.Settle();
        },
        answer);
    EXPECT_TRUE(ok);
    EXPECT_EQ(tav::Cp1250ToUtf8(answer), "č1");
    EXPECT_EQ(heardTyping, (std::vector<std::string>{b.KeyText("č"), b.KeyText("1"), b.KeyText("x")}));
    EXPECT_EQ(afterTyping.text.substr(afterTyping.text.size() - 4), "č1x");
}

TEST(BrailleOutput, CharactersTypedWhileAnEchoSpeaksFollowInTheirTurn) {
    // Each echo takes 100 ms: the next characters come while it speaks, cut
    // it short and are typed after it, in order, none inside another.
    Braille b({}, tavtest::Finish::AfterDelay, 100);
    std::string answer;
    bool typed = false;
    b.Ask(
        [&] {
            b.ui.heard.clear();
            b.display().Type("a");
            QTimer::singleShot(20, [&] {
                b.display().Type("b");
                b.display().Type("c");
            });
            typed = QTest::qWaitFor([&] { return b.form2()->Text() == "abc"; }, 5000);
        },
        answer);
    EXPECT_TRUE(typed) << "typed: " << b.form2()->Text();
    EXPECT_EQ(b.ui.Heard(), (std::vector<std::string>{b.KeyText("a"), b.KeyText("b"), b.KeyText("c")}));
}

TEST(BrailleOutput, FocusedButtonShowsItsCaptionWithoutTheAccelerator) {
    Braille b;
    std::string answer;
    Shown onButton;
    b.Ask(
        [&] {
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Tab);
            b.Settle();
            onButton = b.display().Last();
        },
        answer);
    EXPECT_EQ(onButton, (Shown{"Ok", kNone}));  // the caption is "&Ok"
}

TEST(BrailleOutput, VirtualScreenShowsTheLineUnderTheCaretAndRoutingMovesIt) {
    Braille b;
    auto& screen = b.ui.app->runtime.state.screen;
    screen[0] = tav::Utf8ToCp1250("první řádek");
    screen[1] = tav::Utf8ToCp1250("druhý řádek je delší");
    b.ui.app->programStarted = true;

    std::vector<Shown> seen;
    std::vector<std::string> heardRouting;
    auto* memo = b.form6()->virtualscrmemo;
    tavtest::WhenModalActive(b.form6(), [&] {
        seen.push_back(b.display().Last());  // opened on the first line
        QTest::keyClick(memo, Qt::Key_Down);
        seen.push_back(b.display().Last());
        QTest::keyClick(memo, Qt::Key_Right);
        QTest::keyClick(memo, Qt::Key_Right);
        seen.push_back(b.display().Last());
        b.ui.heard.clear();
        b.display().Route(6);
        b.Settle();
        seen.push_back(b.display().Last());
        heardRouting = b.ui.Heard();
        b.display().Route(200);  // beyond the line: its end
        b.Settle();
        seen.push_back(b.display().Last());
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    b.ui.app->OpenVirtualScreen();
    const std::vector<Shown> expected = {{"první řádek", 0},
                                         {"druhý řádek je delší", 0},
                                         {"druhý řádek je delší", 2},
                                         {"druhý řádek je delší", 6},
                                         {"druhý řádek je delší", 20}};
    EXPECT_EQ(seen, expected) << Dump(seen);
    EXPECT_EQ(heardRouting, (std::vector<std::string>{b.KeyText("ř")}));
    EXPECT_EQ(b.display().Last().cursor, kNone);  // closed: the main window's line again
}

TEST(BrailleOutput, SettingTurnsTheDisplayOff) {
    UiAppOptions options;
    options.settingsText = "[braille]\r\ndisplay=0\r\n";
    Braille b(options);
    b.Print("Ahoj", 0);
    std::string answer;
    b.Ask([&] { QTest::keyClicks(b.form2()->inputedit, "5"); }, answer);
    EXPECT_EQ(b.display().starts, 0);
    EXPECT_TRUE(b.display().shown.empty()) << Dump(b.display().shown);
    // The file keeps what it held.
    EXPECT_EQ(tavtest::ReadBytes(b.ui.folder.File("tavela.ini")).find("display=0") != std::string::npos, true);
}

TEST(BrailleOutput, VoiceDialogShowsTheFocusedControlsAnnouncement) {
    UiAppOptions options;
    options.settingsText = "[environment]\nlanguage=2000\n";
    UiApp ui(options);
    tavtest::EngineLog logStore = tavtest::NewEngineLog();
    tavtest::LoggedVoiceEnumerator* enumerator = nullptr;
    tavtest::UseLoggedEngines(ui, logStore, enumerator);
    ui.Start();
    auto& dialog = *ui.windows->form4;
    ui.app->runtime.PrintText("Hello", 0);

    std::vector<Shown> seen;
    bool ran = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ran || !dialog.isVisible() || QApplication::activeWindow() != &dialog || !dialog.voiceDialogActivated)
            return;
        ran = true;
        poll.stop();
        auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), k, m);
            seen.push_back(ui.braille->Last());
        };
        seen.push_back(ui.braille->Last());  // opened
        key(Qt::Key_Tab);                     // the pitch trackbar
        key(Qt::Key_Right);                   // its value moves
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);  // the Choose voice button: "&Choose voice"
        key(Qt::Key_Escape);
    });
    poll.start();
    ui.windows->form1->Voicesubmenu->trigger();
    ASSERT_TRUE(ran);
    const std::string pitch = std::to_string(dialog.pitchtb->value());
    const std::vector<Shown> expected = {{"Voices Jakub", kNone}, {"Pitch 50", kNone},   {"Pitch " + pitch, kNone},
                                         {"Speed 150", kNone},    {"Volume 255", kNone}, {"Choose voice", kNone},
                                         {"Hello", kNone}};
    EXPECT_NE(pitch, "50");
    EXPECT_EQ(seen, expected) << Dump(seen);
}

}  // namespace

namespace {

// The display shows the topmost window's line: the virtual screen opened from
// the input dialog takes it, its routing keys move the review, and closing it
// gives the display back to the question and answer, the cursor at the caret;
// closing the dialog, to the main window's line.
TEST(BrailleOutput, TopmostWindowOwnsTheDisplayAndTheOneBelowGetsItBack) {
    Braille b;
    b.Print("Kolik?", 1);
    b.ui.app->programStarted = true;
    std::vector<Shown> seen;
    int reviewCaret = -1, answerCaret = -1;
    std::string answer;
    b.Ask(
        [&] {
            QTest::keyClicks(b.form2()->inputedit, "12");
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Left);
            tavtest::WhenModalActive(b.form6(), [&] {
                seen.push_back(b.display().Last());
                b.display().Route(3);
                b.Settle();
                seen.push_back(b.display().Last());
                reviewCaret = b.form6()->virtualscrmemo->textCursor().positionInBlock();
                QTest::keyClick(b.form6()->virtualscrmemo, Qt::Key_Escape);
            });
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Down);
            seen.push_back(b.display().Last());
            answerCaret = b.form2()->inputedit->cursorPosition();
            QTest::keyClick(b.form2()->inputedit, Qt::Key_Return);
        },
        answer);
    seen.push_back(b.display().Last());
    const std::string reviewLine = "Kolik?" + std::string(74, ' ');  // the screen's whole line
    const std::vector<Shown> expected = {
        {reviewLine, 0}, {reviewLine, 3}, {"Kolik? 12", 8}, {"Kolik?", kNone}};
    EXPECT_EQ(seen, expected) << Dump(seen);
    EXPECT_EQ(reviewCaret, 3) << "routing went to the review";
    EXPECT_EQ(answerCaret, 1) << "not to the answer below it";
    EXPECT_EQ(answer, "12");
}

}  // namespace
