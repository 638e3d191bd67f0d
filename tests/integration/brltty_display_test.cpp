// The braille display through the real BRLTTY: its Virtual driver talks to a
// display that the test plays (virtual_braille_display.h), and its BrlAPI
// server listens on a private port with a private key. The test registration
// (tests/brltty.cmake) points BRLAPI_HOST and BRLAPI_AUTH at it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/brlapi/brlapi_display.h"
#include "platform/cp1250.h"
#include "threaded_test_pump.h"
#include "ui_app.h"
#include "virtual_braille_display.h"
#include "windows/input_dialog.h"
#include "windows/virtual_screen.h"

namespace {

using namespace std::chrono_literals;
using tavtest::PrivateBrltty;
using tavtest::VirtualBrailleDisplay;

constexpr int kCells = 40;

struct InputRecorder : tav::BrailleEvents {
    void BrailleInputArrived(const tav::BrailleInput& input) override { inputs.push_back(input); }
    std::vector<tav::BrailleInput> inputs;
};

std::string Lines(const VirtualBrailleDisplay& display) {
    std::string out;
    for (const auto& line : display.lines) out += "  " + line + "\n";
    return out;
}

// BrlAPI's own side: the display object alone, over a pump whose events the
// test runs, with BRLTTY started once the display listens.
struct Backend {
    Backend() : display(PrivateBrltty::DisplaySocket(), kCells), braille(pump) {}

    bool StartBrltty() {
        return brltty.Start() && display.Accept(10s) &&
               display.WaitPastStartMessage(10s, [this] { pump.ProcessPending(); });
    }

    bool ShowsText(const std::string& utf8, std::chrono::milliseconds timeout = 10s) {
        return display.WaitFor([&] { return display.Text() == utf8 && display.Complete(); }, timeout,
                               [this] { pump.ProcessPending(); });
    }

    // Sends a key and waits for the input it gives.
    bool KeyGives(const std::string& command, size_t inputs) {
        display.Send(command);
        return display.WaitFor([&] { return recorder.inputs.size() >= inputs; }, 10s, [this] { pump.ProcessPending(); });
    }

    tavtest::ThreadedTestPump pump;
    VirtualBrailleDisplay display;
    PrivateBrltty brltty;
    InputRecorder recorder;
    tav::BrlapiDisplay braille;
};

TEST(BrlttyDisplay, CzechTextThroughTheUsersTableWithTheCursor) {
    Backend b;
    ASSERT_TRUE(b.StartBrltty());
    b.braille.Start(&b.recorder);
    b.braille.Show(tav::Utf8ToCp1250("Hádej číslo? 12"), 15);
    ASSERT_TRUE(b.ShowsText("Hádej číslo? 12")) << Lines(b.display);
    ASSERT_TRUE(b.display.WaitFor([&] { return b.display.CursorCells() == std::vector<int>{15}; }, 5s))
        << Lines(b.display);
    // BRLTTY's Czech table makes the cells: c with caron is dots 1, 4 and 6 there.
    ASSERT_EQ(b.display.braille.size(), static_cast<size_t>(kCells));
    EXPECT_EQ(b.display.braille[6], "146") << Lines(b.display);

    // The cursor moves with the caret; no cursor leaves no dots 7 and 8.
    b.braille.Show(tav::Utf8ToCp1250("Hádej číslo? 12"), 13);
    EXPECT_TRUE(b.display.WaitFor([&] { return b.display.CursorCells() == std::vector<int>{13}; }, 5s))
        << Lines(b.display);
    b.braille.Show(tav::Utf8ToCp1250("konec"), tav::BrailleDisplay::kNoCursor);
    EXPECT_TRUE(b.ShowsText("konec")) << Lines(b.display);
    EXPECT_TRUE(b.display.WaitFor([&] { return b.display.CursorCells().empty(); }, 5s)) << Lines(b.display);
    EXPECT_TRUE(b.recorder.inputs.empty());
}

TEST(BrlttyDisplay, PanningKeysWalkALongLineAndRoutingNamesItsPlaces) {
    Backend b;
    ASSERT_TRUE(b.StartBrltty());
    b.braille.Start(&b.recorder);
    std::string line;
    for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + (i / 10) % 26);  // aaaaaaaaaabbbbbbbbbb...
    b.braille.Show(line, tav::BrailleDisplay::kNoCursor);
    ASSERT_TRUE(b.ShowsText(line.substr(0, 40))) << Lines(b.display);

    struct Step {
        const char* key;
        std::string shown;
    };
    const std::vector<Step> steps = {
        {"FwinRt", line.substr(40, 40)},
        {"FwinRt", line.substr(80)},
        {"FwinLt", line.substr(40, 40)},
    };
    for (const auto& step : steps) {
        b.display.Send(step.key);
        EXPECT_TRUE(b.ShowsText(step.shown)) << step.key << " should show " << step.shown << "\n" << Lines(b.display);
    }
    // Routing in the panned window names the place in the whole line. The
    // Virtual driver hands its number on as BRLTTY's cell, counted from 0.
    ASSERT_TRUE(b.KeyGives("Route 3", 1)) << Lines(b.display);
    EXPECT_EQ(b.recorder.inputs[0].kind, tav::BrailleInput::Kind::Route);
    EXPECT_EQ(b.recorder.inputs[0].offset, 43);

    // At the end of the line the window stays.
    b.display.Send("FwinRt");
    ASSERT_TRUE(b.ShowsText(line.substr(80))) << Lines(b.display);
    b.display.Send("FwinRt");
    EXPECT_TRUE(b.display.Unchanged(500ms, [&] { b.pump.ProcessPending(); })) << Lines(b.display);
    EXPECT_EQ(b.display.Text(), line.substr(80));

    // A cursor placed later brings the window to it.
    b.braille.Show(line, 5);
    EXPECT_TRUE(b.ShowsText(line.substr(0, 40))) << Lines(b.display);
}

TEST(BrlttyDisplay, BrlttyStartedAfterTheProgramAndAgainAfterItWentAway) {
    Backend b;
    b.braille.Start(&b.recorder);
    b.braille.Show("ahoj", 4);
    // Nothing to reach yet: a few attempts go by unseen.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(b.braille.Connected());

    ASSERT_TRUE(b.StartBrltty());
    EXPECT_TRUE(b.ShowsText("ahoj")) << Lines(b.display);

    // BRLTTY goes away and comes back: the line comes back with it.
    b.brltty.Stop();
    ASSERT_TRUE(b.display.WaitFor([&] { return !b.braille.Connected(); }, 10s));
    b.braille.Show("znovu", tav::BrailleDisplay::kNoCursor);
    VirtualBrailleDisplay again(PrivateBrltty::DisplaySocket(), kCells);
    ASSERT_TRUE(b.brltty.Start() && again.Accept(10s) && again.WaitPastStartMessage(10s));
    EXPECT_TRUE(again.WaitFor([&] { return again.Text() == "znovu" && again.Complete(); }, 10s,
                              [&] { b.pump.ProcessPending(); }))
        << Lines(again);
    EXPECT_TRUE(b.recorder.inputs.empty());
}

// The real windows over the real display.
struct Windows {
    Windows()
        : display(PrivateBrltty::DisplaySocket(), kCells),
          ui(Options()) {
        EXPECT_TRUE(brltty.Start() && display.Accept(10s) && display.WaitPastStartMessage(10s));
        ui.StartWithEngine();
    }

    static tavtest::UiAppOptions Options() {
        tavtest::UiAppOptions options;
        options.makeBrailleDisplay = [](tav::EventPump& pump) { return std::make_unique<tav::BrlapiDisplay>(pump); };
        return options;
    }

    // Waits for the cells while the windows go on taking their events.
    bool Shows(const std::string& text, std::vector<int> cursor) {
        return display.WaitFor(
            [&] { return display.Text() == text && display.Complete() && display.CursorCells() == cursor; }, 10s,
                               [this] { ui.pump.ProcessPending(); });
    }

    VirtualBrailleDisplay display;
    PrivateBrltty brltty;
    tavtest::UiApp ui;
};

TEST(BrlttyWindows, TheQuestionAndTheTypedAnswerWithTheCursorAtTheCaretAndRoutingMovesIt) {
    Windows w;
    w.ui.app->runtime.PrintText(tav::Utf8ToCp1250("Kolik je 6 krát 7?"), 1);
    ASSERT_TRUE(w.Shows("Kolik je 6 krát 7?", {})) << Lines(w.display);

    auto* form2 = w.ui.windows->form2.get();
    bool typed = false, erased = false, routed = false;
    int caretAfterRouting = -1;
    std::string answer;
    tavtest::WhenModalActive(form2, form2->inputedit, [&] {
        QTest::keyClicks(form2->inputedit, "412");
        typed = w.Shows("Kolik je 6 krát 7? 412", {22});
        QTest::keyClick(form2->inputedit, Qt::Key_Backspace);
        QTest::keyClick(form2->inputedit, Qt::Key_Left);
        erased = w.Shows("Kolik je 6 krát 7? 41", {20});
        // The routing key over the "4".
        w.display.Send("Route 19");
        routed = w.Shows("Kolik je 6 krát 7? 41", {19});
        caretAfterRouting = form2->inputedit->cursorPosition();
        QTest::keyClick(form2->inputedit, Qt::Key_Return);
    });
    EXPECT_TRUE(w.ui.app->ShowInputDialog(answer));
    EXPECT_TRUE(typed) << Lines(w.display);
    EXPECT_TRUE(erased) << Lines(w.display);
    EXPECT_TRUE(routed) << Lines(w.display);
    EXPECT_EQ(caretAfterRouting, 0);
    EXPECT_EQ(answer, "41");
    // Closed: the main window's line again, without a cursor.
    EXPECT_TRUE(w.Shows("Kolik je 6 krát 7?", {})) << Lines(w.display);
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
}

TEST(BrlttyWindows, TheVirtualScreensLineAndPosition) {
    Windows w;
    auto& screen = w.ui.app->runtime.state.screen;
    screen[0] = tav::Utf8ToCp1250("první řádek");
    screen[1] = tav::Utf8ToCp1250("druhý řádek obrazovky");
    w.ui.app->programStarted = true;

    auto* form6 = w.ui.windows->form6.get();
    auto* memo = form6->virtualscrmemo;
    bool opened = false, moved = false, routed = false;
    int columnAfterRouting = -1;
    tavtest::WhenModalActive(form6, [&] {
        opened = w.Shows("první řádek", {0});
        QTest::keyClick(memo, Qt::Key_Down);
        for (int i = 0; i < 3; ++i) QTest::keyClick(memo, Qt::Key_Right);
        moved = w.Shows("druhý řádek obrazovky", {3});
        w.display.Send("Route 12");
        routed = w.Shows("druhý řádek obrazovky", {12});
        columnAfterRouting = memo->textCursor().positionInBlock();
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    w.ui.app->OpenVirtualScreen();
    EXPECT_TRUE(opened) << Lines(w.display);
    EXPECT_TRUE(moved) << Lines(w.display);
    EXPECT_TRUE(routed) << Lines(w.display);
    EXPECT_EQ(columnAfterRouting, 12);
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
}

TEST(BrlttyWindows, TheDisplaysBrailleKeyboardTypesIntoTheAnswer) {
    Windows w;
    w.ui.app->runtime.PrintText(tav::Utf8ToCp1250("Jméno?"), 0);
    // The user reads the program on the display before typing on it.
    ASSERT_TRUE(w.Shows("Jméno?", {})) << Lines(w.display);
    auto* form2 = w.ui.windows->form2.get();
    bool shown = false;
    std::vector<std::string> heard;
    std::string answer;
    tavtest::WhenModalActive(form2, form2->inputedit, [&] {
        w.ui.heard.clear();
        // Dots 1-4-6 and dot 1 are c with caron and a in BRLTTY's Czech table.
        w.display.Send("PassDots 0x29");
        shown = w.Shows("Jméno? č", {8});
        w.display.Send("PassDots 0x01");
        shown = w.Shows("Jméno? ča", {9}) && shown;
        heard = w.ui.Heard();
        w.display.Send("KEY_BACKSPACE");
        EXPECT_TRUE(w.Shows("Jméno? č", {8})) << Lines(w.display);
        w.display.Send("KEY_ENTER");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form2->isVisible(); }, 10000));
        if (form2->isVisible()) form2->reject();
    });
    EXPECT_TRUE(w.ui.app->ShowInputDialog(answer));
    EXPECT_TRUE(shown) << Lines(w.display);
    EXPECT_EQ(tav::Cp1250ToUtf8(answer), "č");
    // Each character is spoken as a typed key is.
    auto keyText = [&](const char* utf8) {
        const auto code = static_cast<unsigned char>(tav::Utf8ToCp1250(utf8)[0]);
        return tav::Cp1250ToUtf8(w.ui.app->braille.KeyTextOf(code).value_or(""));
    };
    EXPECT_EQ(heard, (std::vector<std::string>{keyText("č"), keyText("a")}));
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
}

// No BRLTTY at all: the program starts, prints, asks and answers exactly as
// it does without braille output, and says nothing about the display.
TEST(BrlttyWindows, WithoutBrlttyNothingChanges) {
    struct Seen {
        std::vector<std::string> heard, errors, messages;
        std::string answer;
    };
    auto play = [](bool withBraille) {
        tavtest::UiAppOptions options;
        if (withBraille) {
            options.makeBrailleDisplay = [](tav::EventPump& pump) { return std::make_unique<tav::BrlapiDisplay>(pump); };
        } else {
            options.brailleDisplay = false;
        }
        tavtest::UiApp ui(options);
        ui.StartWithEngine();
        ui.app->runtime.PrintText(tav::Utf8ToCp1250("Kolik?"), 0);
        Seen seen;
        auto* form2 = ui.windows->form2.get();
        tavtest::WhenModalActive(form2, form2->inputedit, [&] {
            QTest::keyClicks(form2->inputedit, "42");
            QTest::keyClick(form2->inputedit, Qt::Key_Left);
            QTest::keyClick(form2->inputedit, Qt::Key_Return);
        });
        ui.app->ShowInputDialog(seen.answer);
        if (withBraille) {
            auto* display = dynamic_cast<tav::BrlapiDisplay*>(ui.app->platform.braille.get());
            EXPECT_TRUE(display && !display->Connected());
        }
        seen.heard = ui.Heard();
        seen.errors = ui.errors;
        seen.messages = ui.messages;
        ui.app->speech.SetSapi4Engine(nullptr);
        return seen;
    };
    const Seen without = play(false);
    const Seen with = play(true);
    EXPECT_EQ(with.answer, "42");
    EXPECT_EQ(with.heard, without.heard) << "with:\n" << tavtest::Dump(with.heard) << "without:\n"
                                         << tavtest::Dump(without.heard);
    EXPECT_FALSE(with.heard.empty());
    EXPECT_TRUE(with.errors.empty()) << tavtest::Dump(with.errors);
    EXPECT_TRUE(with.messages.empty()) << tavtest::Dump(with.messages);
}

}  // namespace
