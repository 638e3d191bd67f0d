/*
 * Drives the virtual screen window through real key events and checks what reaches the voice, the
 * sound device's call log and the caret. A Review starts the application, fills the runtime's
 * screen rows and opens the window; the script it is given runs inside the window's modal loop, so
 * a test copies what it sees into outer variables and mostly judges them after the window has
 * closed. Speech and device calls pile up in logs for the life of a Review, which is why tests
 * note a log's size before acting and look only at what follows. The later tests open the window
 * from the main window and from a pending input, and flood it with queued keys.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <algorithm>
#include <functional>
#include <memory>

#include "key_flood.h"
#include "runtime_screen.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/virtual_screen.h"

namespace {

using tavtest::TestVoiceEngine;
using tavtest::PrintedUtf8;
using tavtest::UiApp;
using tavtest::UiAppOptions;

// Handed over as the settings text; the expected phrases below, such as "empty line" and "end of
// screen", hold only while the windows run in English.
const char kEnglish[] = "[environment]\r\nlanguage=2000\r\n";

// Rows 2 to 21 stay empty strings, so stepping down from row 1 gives "empty line". Tests use this
// both as the screen content and as the expected speech, so a change here shifts expectations in
// several tests.
std::vector<std::string> FixedScreen() {
    std::vector<std::string> lines(24);
    lines[0] = PrintedUtf8("je to50?");
    lines[1] = PrintedUtf8("one two,three");
    // 75 letters plus the five characters of " tail" make 80, so no blank separates the last word
    // from the line break.
    lines[22] = std::string(75, 'x') + " tail";  // a full line whose last word meets the line end
    lines[23] = PrintedUtf8("last line words");
    return lines;
}

std::string Dump(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += "  [" + t + "]\n";
    return out;
}

// Runs fn once the review is the active window with the focus in its text.
class WhenReviewActive : public tavtest::ModalDriver {
public:
    // The function is the driver's single step. Create the driver before the call that opens the
    // window, because that call returns only after the window has closed.
    WhenReviewActive(tav::TForm6* form, std::function<void()> fn)
        : ModalDriver(form, form->virtualscrmemo, {std::move(fn)}) {}
};

// The real windows in English with an in-process test voice that is ready, so
// that every review key is answered; without the voice no engine is ready.
class Review {
public:
    explicit Review(bool withVoice = true, UiAppOptions options = English(),
                    const std::function<void(UiApp&)>& beforeStart = {})
        : ui(std::move(options)) {
        // Runs ahead of Start, so a test can put files into the application's folder in time for
        // startup to read them; the memory image test depends on this.
        if (beforeStart) beforeStart(ui);
        ui.Start();
        // The voice comes after Start. A test that needs another finish mode passes false here and
        // calls InstallVoice itself.
        if (withVoice) InstallVoice();
    }

    static UiAppOptions English() {
        UiAppOptions options;
        options.settingsText = kEnglish;
        return options;
    }

    // The in-process voice brought up as a run brings it up.
    void InstallVoice(tavtest::Finish finish = tavtest::Finish::AtOnce, int delayMs = 0) {
        voice = &ui.PrepareVoice(finish, delayMs);
    }

    // Takes UTF-8 rows and stores them as CP1250, the encoding the runtime's screen is kept in,
    // then announces the change once after the last row.
    void SetScreen(const std::vector<std::string>& lines) {
        auto& screen = ui.app->runtime.state.screen;
        // The loop follows the screen's own size: rows missing from the argument are blanked
        // rather than left over from before, and surplus ones are ignored.
        for (size_t i = 0; i < screen.size(); ++i) screen[i] = tav::Utf8ToCp1250(i < lines.size() ? lines[i] : "");
        ui.app->ScreenChanged();
    }

    tav::TForm6* form6() { return ui.windows->form6.get(); }
    QPlainTextEdit* memo() { return form6()->virtualscrmemo; }

    // Counts over the whole device log since startup, so a caller interested in one key must
    // subtract an earlier count, as RunSteps does.
    int Clicks() const {
        return static_cast<int>(std::count(ui.device->calls.begin(), ui.device->calls.end(), "click16 play wait"));
    }
    // The start index is clamped to the log's size, so an index past the end gives an empty list
    // instead of an invalid iterator range.
    std::vector<std::string> HeardSince(size_t from) const {
        auto heard = ui.Heard();
        return std::vector<std::string>(heard.begin() + std::min(from, heard.size()), heard.end());
    }
    std::vector<std::string> CallsSince(size_t from) const {
        const auto& calls = ui.device->calls;
        return std::vector<std::string>(calls.begin() + std::min(from, calls.size()), calls.end());
    }

    // Opens the virtual screen, runs the script once it is active, and closes
    // it with Esc if the script left it open. Returns when it has closed.
    void Open(const std::function<void()>& script) {
        // The driver has to be in place first, since OpenVirtualScreen blocks until the window
        // closes. That blocking also lets scripts capture the caller's locals by reference.
        WhenReviewActive driver(form6(), [this, script] {
            script();
            // A script may close the window itself to test a way of closing; the check keeps a
            // second Esc from going to a window already shut.
            if (form6()->isVisible()) QTest::keyClick(memo(), Qt::Key_Escape);
        });
        ui.app->OpenVirtualScreen();
    }

    UiApp ui;
    // Stays null when the constructor is told to leave the voice out, until InstallVoice is
    // called.
    TestVoiceEngine* voice = nullptr;  // the binding's
};

// One review key and what it should give: the texts handed to the voice and the number of edge clicks.
struct Step {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // An empty list demands silence, which differs from the spoken words "space" and "empty line".
    std::vector<std::string> speech;
    // Clicks caused by this key alone, not a running total.
    int clicks;
};

// Steps build on each other: the caret and the edge flag carry over from one key to the next, so
// inserting or reordering a step changes what later ones should give. A mismatch is recorded
// without stopping the sequence.
void RunSteps(Review& review, const char* caseName, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        // Both logs are measured before the key. The comparison follows the key without any
        // waiting, which works because the default test voice finishes at once.
        const size_t heard = review.ui.heard.size();
        const int clicks = review.Clicks();
        QTest::keyClick(review.memo(), step.key, step.modifiers);
        const auto spoken = review.HeardSince(heard);
        EXPECT_EQ(spoken, step.speech) << caseName << ", step \"" << step.name << "\" spoke:\n"
                                       << Dump(spoken) << "whole transcript:\n" << Dump(review.ui.Heard());
        EXPECT_EQ(review.Clicks() - clicks, step.clicks) << caseName << ", step \"" << step.name << "\"";
    }
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

// Table of key sequences, each played in its own Review so that the caret starts at offset 0 and
// the edge flag starts clear.
TEST(VirtualScreen, ReviewKeysOverAFixedScreen) {
    const auto screen = FixedScreen();
    // Reaching an edge sets the flag without a sound, and a further key that ends at an edge
    // clicks. In "first lines", Up from row 1 to row 0 gives 0 clicks and the next Up gives 1,
    // while Down clears the flag. Start and end share the flag: after Home has clicked, Ctrl+End
    // clicks at once, though from a clear flag it is silent.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first lines",
         {
             {"Down to the second line", Qt::Key_Down, kNone, {screen[1]}, 0},
             {"Up to the first line marks the edge", Qt::Key_Up, kNone, {screen[0]}, 0},
             {"Up again clicks", Qt::Key_Up, kNone, {screen[0]}, 1},
             {"and again", Qt::Key_Up, kNone, {screen[0]}, 1},
             {"Down leaves the edge", Qt::Key_Down, kNone, {screen[1]}, 0},
             {"an empty line", Qt::Key_Down, kNone, {"empty line"}, 0},
         }},
        {"last line and the position after the final break",
         {
             {"Ctrl+End reaches the end silently", Qt::Key_End, kCtrl, {}, 0},
             {"Up to the last line", Qt::Key_Up, kNone, {screen[23]}, 0},
             {"Down after the final break marks the edge", Qt::Key_Down, kNone, {"empty line"}, 0},
             {"Down there clicks", Qt::Key_Down, kNone, {"empty line"}, 1},
             {"and again", Qt::Key_Down, kNone, {"empty line"}, 1},
             {"Up leaves the edge", Qt::Key_Up, kNone, {screen[23]}, 0},
         }},
        {"characters at the start and the end",
         {
             {"Left at offset 0 speaks the first character", Qt::Key_Left, kNone, {"j"}, 0},
             {"Left again clicks", Qt::Key_Left, kNone, {"j"}, 1},
             {"Right leaves the edge", Qt::Key_Right, kNone, {"e"}, 0},
             {"Home back to the start", Qt::Key_Home, kNone, {"j"}, 0},
             {"Home again clicks", Qt::Key_Home, kNone, {"j"}, 1},
             {"the edge flag is shared: Ctrl+End clicks at once", Qt::Key_End, kCtrl, {}, 1},
             {"Right at the end says nothing and clicks", Qt::Key_Right, kNone, {}, 1},
             {"Right again", Qt::Key_Right, kNone, {}, 1},
             {"Left onto the last line's break", Qt::Key_Left, kNone, {}, 0},
             {"Left onto a blank", Qt::Key_Left, kNone, {"space"}, 0},
             {"Ctrl+Home reaches the start silently", Qt::Key_Home, kCtrl, {}, 0},
             {"Left there clicks", Qt::Key_Left, kNone, {"j"}, 1},
         }},
        {"words",
         {
             {"Down to the second line", Qt::Key_Down, kNone, {screen[1]}, 0},
             {"Ctrl+Right before a word followed by a comma", Qt::Key_Right, kCtrl, {"two"}, 0},
             {"Ctrl+Left back to the first word", Qt::Key_Left, kCtrl, {"one"}, 0},
             {"Ctrl+End", Qt::Key_End, kCtrl, {}, 0},
             {"Up to the last line", Qt::Key_Up, kNone, {screen[23]}, 0},
             {"Ctrl+Right on the last line", Qt::Key_Right, kCtrl, {"line"}, 0},
             {"Ctrl+Right again", Qt::Key_Right, kCtrl, {"words"}, 0},
             {"Up to the full line", Qt::Key_Up, kNone, {screen[22]}, 0},
             {"Ctrl+Home", Qt::Key_Home, kCtrl, {}, 0},
         }},
        {"position reports",
         {
             {"F2 at the start", Qt::Key_F2, kNone, {"line 1, column 1"}, 0},
             {"Down", Qt::Key_Down, kNone, {screen[1]}, 0},
             {"Right", Qt::Key_Right, kNone, {"n"}, 0},
             {"Right", Qt::Key_Right, kNone, {"e"}, 0},
             {"F2 before the third character of the second line", Qt::Key_F2, kNone, {"line 2, column 3"}, 0},
             {"End of the second line", Qt::Key_End, kNone, {}, 0},
             {"F2 at the end of a line", Qt::Key_F2, kNone, {"line 2, column 81"}, 0},
             {"Ctrl+End", Qt::Key_End, kCtrl, {}, 0},
             {"F2 after the final break", Qt::Key_F2, kNone, {"line 25, column 1"}, 0},
             {"Up", Qt::Key_Up, kNone, {screen[23]}, 0},
             {"F2 on the last line", Qt::Key_F2, kNone, {"line 24, column 1"}, 0},
         }},
    };
    for (const auto& c : cases) {
        Review review;
        review.SetScreen(screen);
        review.Open([&] { RunSteps(review, c.name, c.steps); });
        // The steps send no Esc, so this also confirms that the one sent by Open closes the window
        // after an ordinary review.
        EXPECT_FALSE(review.form6()->isVisible()) << c.name;
        EXPECT_TRUE(review.ui.errors.empty()) << c.name << ":\n" << Dump(review.ui.errors);
    }
}

TEST(VirtualScreen, ReadsThroughTheLastLineWordByWord) {
    // Qt's word steps stop at punctuation and at line ends; whatever the stop,
    // the word spoken is the one that starts at the caret and ends at a delimiter.
    Review review;
    review.SetScreen(FixedScreen());
    std::vector<std::string> words;
    review.Open([&] {
        // Ctrl+End stands after the final break at column 1, so two Ups lead through the last row
        // to the start of the full row, still at column 1.
        QTest::keyClick(review.memo(), Qt::Key_End, kCtrl);
        QTest::keyClick(review.memo(), Qt::Key_Up);
        QTest::keyClick(review.memo(), Qt::Key_Up);
        const size_t from = review.ui.heard.size();
        // The first step passes the run of 75 letters and lands on "tail"; the remaining three
        // leave room for stops at the line end before "last" on the next row.
        for (int i = 0; i < 4; ++i) QTest::keyClick(review.memo(), Qt::Key_Right, kCtrl);
        words = review.HeardSince(from);
    });
    // Must be fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "tail") << Dump(words);  // ends at the CR, not in the next line
    for (const auto& w : words) EXPECT_EQ(w.find_first_of("\r\n ,"), std::string::npos) << Dump(words);
    // Searches the whole list instead of a fixed place, so extra stops between the two rows do not
    // matter.
    EXPECT_NE(std::find(words.begin(), words.end(), "last"), words.end()) << Dump(words);
}

TEST(VirtualScreen, NoEngineReadyMeansSilenceButEscStillCloses) {
    Review review(false);
    review.SetScreen(FixedScreen());
    // Precondition for the test: were an engine ready, the silence checked below would prove
    // nothing.
    ASSERT_FALSE(review.ui.app->voice->CanSpeak());
    // The second Up at the top and the last Downs and Right at the end would click if a voice were
    // ready, so the list covers both edges. Ctrl+End and the keys after it also leave the caret at
    // the very end of the text.
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_Down, kNone},  {Qt::Key_Up, kNone},    {Qt::Key_Up, kNone},   {Qt::Key_Left, kNone},
        {Qt::Key_Left, kNone},  {Qt::Key_Right, kNone}, {Qt::Key_Right, kCtrl}, {Qt::Key_F2, kNone},
        {Qt::Key_Home, kNone},  {Qt::Key_End, kCtrl},   {Qt::Key_Down, kNone}, {Qt::Key_Down, kNone},
        {Qt::Key_Right, kNone},
    };
    // No caret offset is negative, so the later comparison fails if the script did not run.
    int offsetAfterKeys = -1;
    bool closedByEsc = false;
    review.Open([&] {
        for (const auto& [key, modifiers] : keys) QTest::keyClick(review.memo(), key, modifiers);
        offsetAfterKeys = review.form6()->CaretOffset();
        QTest::keyClick(review.memo(), Qt::Key_Escape);
        closedByEsc = !review.form6()->isVisible();
    });
    EXPECT_TRUE(closedByEsc);
    EXPECT_EQ(offsetAfterKeys, review.form6()->Review().Length());  // the caret moved all the same
    EXPECT_TRUE(review.ui.heard.empty()) << Dump(review.ui.Heard());
    EXPECT_EQ(review.Clicks(), 0);
    // Without a ready engine the flag stays clear too, even though the keys ran into both edges.
    EXPECT_FALSE(review.form6()->edgeReached);
}

TEST(VirtualScreen, OpeningShowsAFreshCopyAndClosingSignals) {
    Review review;
    review.SetScreen(FixedScreen());
    auto* form6 = review.form6();
    EXPECT_EQ(form6->windowTitle(), "Screen");
    EXPECT_EQ(form6->closebitbtn->text(), "&Close");
    EXPECT_FALSE(form6->closebitbtn->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(review.memo()->isReadOnly());
    EXPECT_EQ(review.memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(review.memo()->font(), review.ui.windows->form1->printmemo->font());

    // A pending key is planted so that the check after closing can tell an emptied buffer from one
    // that was empty from the start.
    review.ui.app->runtime.state.keyBuffer = "q";
    const size_t calls = review.ui.device->calls.size();
    std::vector<std::string> rows, heardOnOpening, callsOnOpening;
    bool focused = false, caretAtStart = false;
    review.Open([&] {
        // Everything about the opening is gathered before the first key, since keys add their own
        // speech and may add device calls.
        for (auto block = review.memo()->document()->begin(); block.isValid(); block = block.next())
            rows.push_back(block.text().toStdString());
        heardOnOpening = review.ui.Heard();
        callsOnOpening = review.CallsSince(calls);
        focused = QApplication::focusWidget() == review.memo();
        caretAtStart = form6->CaretOffset() == 0;
        // Moves the caret away from the start, so that finding it at offset 0 on the second
        // opening proves a reset.
        QTest::keyClick(review.memo(), Qt::Key_Down);
        QTest::keyClick(review.memo(), Qt::Key_Right);
    });
    EXPECT_TRUE(review.ui.app->runtime.state.keyBuffer.empty());
    EXPECT_TRUE(focused);
    EXPECT_TRUE(caretAtStart);
    auto expectedRows = FixedScreen();
    expectedRows.push_back("");  // the caret may stand after the final line break
    EXPECT_EQ(rows, expectedRows);

    // Twelve device calls, expected in this exact order both when the window opens and when it
    // closes.
    const std::vector<std::string> signal = {
        "find snd15",   "snd15 looped", "snd15 frequency 19200", "snd15 volume 0", "snd15 play",
        "find snd25",   "snd25 looped", "snd25 frequency 28800", "snd25 volume 0", "snd25 play",
        "snd15 stop",   "snd25 stop"};
    EXPECT_EQ(callsOnOpening, signal);
    EXPECT_EQ(heardOnOpening, std::vector<std::string>{"Screen"});
    // Skips the twelve opening calls. Review keys may have logged something in between, so only
    // the last twelve of the rest are compared.
    auto closing = review.CallsSince(calls + signal.size());
    // Fatal because the next line steps back twelve entries from the end, which would leave the
    // vector if there were fewer.
    ASSERT_GE(closing.size(), signal.size());
    EXPECT_EQ(std::vector<std::string>(closing.end() - signal.size(), closing.end()), signal);
    EXPECT_EQ(review.ui.Heard().back(), "end of screen");

    // The next opening copies the screen as it is now and starts at the top again.
    auto changed = FixedScreen();
    changed[0] = PrintedUtf8("changed");
    review.SetScreen(changed);
    std::string firstRow;
    int caret = -1;
    review.Open([&] {
        firstRow = review.memo()->document()->firstBlock().text().toStdString();
        caret = form6->CaretOffset();
    });
    EXPECT_EQ(firstRow, PrintedUtf8("changed"));
    EXPECT_EQ(caret, 0);
    EXPECT_TRUE(review.ui.errors.empty()) << Dump(review.ui.errors);
}

// Each closing action runs inside the script, so Open finds the window hidden and adds no Esc of
// its own.
TEST(VirtualScreen, EveryWayOfClosingEndsWithTheSignalAndTheWords) {
    struct Case {
        const char* name;
        std::function<void(Review&)> close;
    } cases[] = {
        {"Esc", [](Review& r) { QTest::keyClick(r.memo(), Qt::Key_Escape); }},
        {"close button", [](Review& r) { r.form6()->closebitbtn->click(); }},
        {"window's close box", [](Review& r) { r.form6()->close(); }},
    };
    for (const auto& c : cases) {
        Review review;
        size_t calls = 0;
        review.Open([&] {
            // Measured after the window has opened; otherwise the opening signal, which holds the
            // same calls, would satisfy the search below.
            calls = review.ui.device->calls.size();
            c.close(review);
        });
        EXPECT_FALSE(review.form6()->isVisible()) << c.name;
        const auto after = review.CallsSince(calls);
        EXPECT_NE(std::find(after.begin(), after.end(), "snd25 frequency 28800"), after.end()) << c.name;
        // Compares the whole transcript, so a closing announcement spoken twice would fail as
        // well.
        EXPECT_EQ(review.ui.Heard(), (std::vector<std::string>{"Screen", "end of screen"})) << c.name;
    }
}

TEST(VirtualScreen, DeviceSoundsOffOpensSilentlyButSpeaks) {
    Review review;
    // Switches off the device sounds while the voice stays installed. The check after Open covers
    // the opening signal, the edge click and the closing signal together.
    review.ui.app->runtime.state.deviceSoundsOn = false;
    const size_t calls = review.ui.device->calls.size();
    review.Open([&] {
        QTest::keyClick(review.memo(), Qt::Key_Up);
        QTest::keyClick(review.memo(), Qt::Key_Up);  // at the edge again: the click is silent too
    });
    EXPECT_TRUE(review.CallsSince(calls).empty()) << Dump(review.CallsSince(calls));
    EXPECT_EQ(review.ui.Heard(), (std::vector<std::string>{"Screen", "empty line", "empty line", "end of screen"}));
}

// The flag lives in the window object, which both openings share. Up at the top sets it silently;
// Left in the second opening then clicks at once, where in a fresh window the first Left at offset
// 0 is silent.
TEST(VirtualScreen, EdgeFlagIsKeptBetweenOpenings) {
    Review review;
    review.SetScreen(FixedScreen());
    review.Open([&] { QTest::keyClick(review.memo(), Qt::Key_Up); });
    EXPECT_EQ(review.Clicks(), 0);
    EXPECT_TRUE(review.form6()->edgeReached);
    review.Open([&] { QTest::keyClick(review.memo(), Qt::Key_Left); });  // another key, same flag
    EXPECT_EQ(review.Clicks(), 1);
}

// Closes the virtual screen whenever it shows, and counts how often it did,
// so that a test expecting it to stay shut cannot hang in its modal loop.
class ShutWatch : public QObject {
public:
    explicit ShutWatch(tav::TForm6* form) : form_(form) {
        // The timer fires from whichever event loop is running, including the window's own modal
        // one, and that is how reject() can be reached while the opening call is still blocked.
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!form_->isVisible()) return;
            ++opened;
            form_->reject();
        });
        timer_.start();
    }
    int opened = 0;

private:
    // Not owned; the form must outlive the watch, so declare the watch after the Review that holds
    // the form.
    tav::TForm6* form_;
    QTimer timer_;
};

TEST(VirtualScreen, UpFromTheMainWindowAfterARun) {
    Review review;
    auto* form1 = review.ui.windows->form1.get();
    auto* form2 = review.ui.windows->form2.get();
    {
        // The inner scope ends this driver before the review's driver is set up. Its two answers
        // carry the run to its end, and the count of answers left is checked as soon as the menu
        // action returns.
        tavtest::ModalDriver answerer(form2, form2->inputedit, {"a", "1"});
        form1->Startsubmenu->trigger();
        ASSERT_EQ(answerer.Left(), 0u);
    }
    ASSERT_TRUE(review.ui.app->programStarted);
    const auto& firstLine = review.ui.app->runtime.state.screen[0];
    // An empty row is spoken as words, so the expected text depends on what the run left in row 0.
    const std::string firstLineSpoken = firstLine.empty() ? "empty line" : tav::Cp1250ToUtf8(firstLine);

    const size_t from = review.ui.heard.size();
    bool opened = false;
    std::vector<std::string> rows;
    WhenReviewActive driver(review.form6(), [&] {
        opened = true;
        for (auto block = review.memo()->document()->begin(); block.isValid(); block = block.next())
            rows.push_back(block.text().toStdString());
        // The key that opened the review is released over the review copy.
        QTest::keyRelease(review.memo(), Qt::Key_Up);
        // This test bypasses Review::Open, so the script has to close the window itself or the key
        // press below would not return.
        QTest::keyClick(review.memo(), Qt::Key_Escape);
    });
    // A press without its release: the window opens and closes inside this call, and the matching
    // release is sent to the review text by the script.
    QTest::keyPress(form1->printmemo, Qt::Key_Up);

    EXPECT_TRUE(opened);
    // Guards the indexing below: 24 screen rows plus the empty line after the final break.
    ASSERT_EQ(rows.size(), 25u);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(rows[i], tav::Cp1250ToUtf8(review.ui.app->runtime.state.screen[i]));
    EXPECT_EQ(review.HeardSince(from), (std::vector<std::string>{"Screen", firstLineSpoken, "end of screen"}));
    // The Up that opened the review must not remain as input for the program.
    EXPECT_TRUE(review.ui.app->runtime.state.keyBuffer.empty());
    EXPECT_TRUE(review.ui.errors.empty()) << Dump(review.ui.errors);
}

// Three levels are nested here: the menu action runs the program, the program waits in the input
// dialog, and the review opens on top of that. Text typed so far and the screen must survive the
// review.
TEST(VirtualScreen, DownFromTheInputDialogDuringAnInput) {
    Review review;
    auto* form1 = review.ui.windows->form1.get();
    auto* form2 = review.ui.windows->form2.get();
    bool opened = false, inputStillOpenDuringReview = false, inputOpenAfter = false;
    std::string textAfter;
    std::vector<std::string> heardInReview, screenOnOpening, screenAfter;
    // Declared outside the step that creates it, because it has to go on answering dialogs after
    // that step has returned.
    std::unique_ptr<tavtest::ModalDriver> answerer;
    tavtest::ModalDriver firstInput(form2, form2->inputedit, {[&] {
        QTest::keyClicks(form2->inputedit, "xy");
        const size_t from = review.ui.heard.size();
        WhenReviewActive driver(review.form6(), [&] {
            opened = true;
            inputStillOpenDuringReview = form2->isVisible();
            screenOnOpening = review.ui.app->runtime.state.screen;
            QTest::keyRelease(review.memo(), Qt::Key_Down);
            QTest::keyClick(review.memo(), Qt::Key_Escape);
        });
        // Returns only once the review has closed, so the lines after it see the input dialog as
        // the review left it.
        QTest::keyPress(form2->inputedit, Qt::Key_Down);
        heardInReview = review.HeardSince(from);
        inputOpenAfter = form2->isVisible();
        screenAfter = review.ui.app->runtime.state.screen;
        textAfter = form2->Text();
        QTest::keyRelease(form2->inputedit, Qt::Key_Down);
        // Removes the "xy" typed earlier so that it does not mix with the answers that follow.
        form2->inputedit->clear();
        answerer = std::make_unique<tavtest::ModalDriver>(form2, form2->inputedit,
                                                          std::initializer_list<QString>{"a", "1"});
    }});
    form1->Startsubmenu->trigger();

    EXPECT_TRUE(opened);
    EXPECT_TRUE(inputStillOpenDuringReview);
    EXPECT_TRUE(inputOpenAfter);
    EXPECT_EQ(textAfter, "xy");
    // The release of Down lands on the review copy and reads its first line.
    ASSERT_GE(heardInReview.size(), 3u) << Dump(heardInReview);
    EXPECT_EQ(heardInReview[0], "Screen") << Dump(heardInReview);
    EXPECT_EQ(heardInReview[1], tav::Cp1250ToUtf8(screenOnOpening[0])) << Dump(heardInReview);
    EXPECT_EQ(heardInReview.back(), "end of screen") << Dump(heardInReview);
    EXPECT_EQ(screenAfter, screenOnOpening);  // the program waited: nothing was printed meanwhile
    // Stays null if the first input's step did not run, and the next line dereferences it.
    ASSERT_TRUE(answerer);
    EXPECT_EQ(answerer->Left(), 0u);  // the game went on to its end after the review
    EXPECT_TRUE(form1->Startsubmenu->isEnabled());
    EXPECT_TRUE(review.ui.errors.empty()) << Dump(review.ui.errors);
}

TEST(VirtualScreen, ForbiddenByTheMemoryImage) {
    Review review(true, Review::English(), [](UiApp& ui) {
        // One byte per address from 0 to 65535, so the index into the file is the address; the
        // Peek after startup confirms that the image was loaded this way.
        std::string ram(65536, '\0');
        ram[50730] = 1;
        tavtest::WriteBytes(ui.folder.File("ram.dat"), ram);
    });
    ASSERT_EQ(review.ui.app->runtime.Peek(50730), 1);

    // Watches both attempts below, the one from the input dialog and the one from the main window,
    // and keeps a wrongly opened review from blocking the test.
    ShutWatch watch(review.form6());
    auto* form1 = review.ui.windows->form1.get();
    auto* form2 = review.ui.windows->form2.get();
    std::vector<std::string> heardOnDown, callsOnDown;
    std::unique_ptr<tavtest::ModalDriver> answerer;
    tavtest::ModalDriver firstInput(form2, form2->inputedit, {[&] {
        const size_t heard = review.ui.heard.size(), calls = review.ui.device->calls.size();
        QTest::keyClick(form2->inputedit, Qt::Key_Down);
        // Gives an opening that is only queued time to happen and the watch's 1 ms timer many
        // chances to notice it.
        QTest::qWait(20);
        heardOnDown = review.HeardSince(heard);
        callsOnDown = review.CallsSince(calls);
        answerer = std::make_unique<tavtest::ModalDriver>(form2, form2->inputedit,
                                                          std::initializer_list<QString>{"a", "1"});
    }});
    form1->Startsubmenu->trigger();
    ASSERT_TRUE(review.ui.app->programStarted);
    EXPECT_TRUE(heardOnDown.empty()) << Dump(heardOnDown);
    EXPECT_TRUE(callsOnDown.empty()) << Dump(callsOnDown);

    const size_t heard = review.ui.heard.size(), calls = review.ui.device->calls.size();
    QTest::keyPress(form1->printmemo, Qt::Key_Up);
    QTest::qWait(20);
    // Checked between press and release. In contrast to the run where the review opens and the
    // buffer ends up empty, the key is kept here.
    EXPECT_EQ(review.ui.app->runtime.state.keyBuffer, "\x81");  // the key code stays for the program
    QTest::keyRelease(form1->printmemo, Qt::Key_Up);
    EXPECT_TRUE(review.HeardSince(heard).empty()) << Dump(review.HeardSince(heard));
    EXPECT_TRUE(review.CallsSince(calls).empty()) << Dump(review.CallsSince(calls));
    EXPECT_EQ(watch.opened, 0);
}

TEST(VirtualScreen, KeysFasterThanTheirSpeechAreHandledInTurnWithoutNesting) {
    // Started without a voice so that the slow one installed next is the only one.
    Review review(false);
    // Each line is read for 20 ms unless a key cuts it off.
    review.InstallVoice(tavtest::Finish::AfterDelay, 20);
    tavtest::StackProbe probe;
    probe.Attach(*review.voice);
    review.SetScreen(FixedScreen());
    constexpr int kRounds = 2000;
    std::vector<std::string> heard;
    bool finished = false;
    int lineAfter = -1;
    review.Open([&] {
        const size_t from = review.ui.heard.size();
        // The whole flood of 4000 clicks is queued before the event loop gets to run again, so
        // keys are waiting while earlier lines are still being read.
        for (int i = 0; i < kRounds; ++i) {
            tavtest::PostClick(review.memo(), Qt::Key_Down);
            tavtest::PostClick(review.memo(), Qt::Key_Up);
        }
        // Waits for 4000 texts and an idle voice. Reading them in full would take 4000 times 20
        // ms, or 80 s, so the 30 s limit is met only if new keys cut lines off.
        finished = QTest::qWaitFor(
            [&] { return review.ui.heard.size() - from == 2 * kRounds && !review.voice->Active(); }, 30000);
        // Collected even after a timeout, so the failure message can tell how many lines were
        // read.
        heard = review.HeardSince(from);
        lineAfter = review.memo()->textCursor().blockNumber();
    });
    ASSERT_TRUE(finished) << "read " << heard.size() << " lines of " << 2 * kRounds;
    // Down and Up cancel out in each round, so the caret must be back on the first row.
    EXPECT_EQ(lineAfter, 0);
    std::vector<std::string> expected;
    // A round reads row 1 on Down and row 0 on Up, which makes two entries and 4000 in total.
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back(PrintedUtf8("one two,three"));
        expected.push_back(PrintedUtf8("je to50?"));
    }
    // Compared as a single truth value, so a mismatch does not print two lists of 4000 lines.
    EXPECT_TRUE(heard == expected) << "every release reads its line, in order";
    // Handling a key inside the speech of the one before would deepen the stack with the number of
    // waiting keys; a bounded spread shows that each finishes before the next begins.
    EXPECT_LT(probe.Spread(), tavtest::kStackBound) << "the stack grew by " << probe.Spread() << " bytes";
    EXPECT_TRUE(review.ui.errors.empty()) << Dump(review.ui.errors);
}

}  // namespace
