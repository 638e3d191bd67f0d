/*
 * Drives the answer dialog of INPUT through real key and input method events and checks what is
 * typed, said and played. A test builds a fixture that starts the application with an in-process
 * engine, passes a key script to Ask, and compares the results after Ask returns. The script runs
 * while the dialog is open, so it copies speech, sounds and text into locals of the test that it
 * captures by reference. The speech and sound logs keep growing until cleared, so a script clears
 * them just before the step it measures. The flood tests also delay the end of each echo, to see
 * that keys arriving meanwhile wait their turn without deepening the stack.
 */
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <iostream>

#include "ask_input.h"
#include "key_flood.h"
#include "ui_app.h"
#include "windows/input_dialog.h"

namespace {

using tavtest::UiApp;

// The input dialog with a ready in-process engine, opened as INPUT opens it.
struct DialogFixture {
    // With the default arguments an echo ends at once, so a script can read the log right after a
    // key. The flood tests pass AfterDelay and a time in milliseconds to keep the engine busy
    // between keys.
    explicit DialogFixture(tavtest::Finish finish = tavtest::Finish::AtOnce, int delayMs = 0)
        : engine(ui.StartWithEngine(finish, delayMs)) {
        // Read in the body, after the initialiser of engine has run StartWithEngine. The pointer
        // is borrowed from the window set in ui and must not outlive it.
        form = ui.windows->form2.get();
    }

    // Opens the dialog, runs the key script once it is active, returns INPUT's view.
    bool Ask(std::function<void()> script, std::string& answer) {
        return tavtest::AskInputFromNow(ui, std::move(script), answer);
    }

    // Gives the UTF-8 text expected to be heard for one CP1250 character. A character without a
    // key text gives an empty string, so some tests also check that the text they compare with is
    // not empty.
    std::string KeyText(char c) { return tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf(c).value_or("")); }

    // Keeps the calls that contain " play" and drops the rest: of "find snd11", "snd11 volume 0"
    // and "snd11 play" just the last remains. It reads the log since the last clear, in call
    // order.
    std::vector<std::string> Sounds() {
        std::vector<std::string> played;
        for (const auto& call : ui.device->calls)
            if (call.find(" play") != std::string::npos) played.push_back(call);
        return played;
    }

    // Must stay declared before engine: members are initialised in the order of declaration, and
    // engine is bound to what ui.StartWithEngine returns.
    UiApp ui;
    tavtest::TestVoiceEngine& engine;
    tav::TForm2* form = nullptr;
};

TEST(InputDialog, TypedKeysAreEchoedAndEnterConfirms) {
    DialogFixture f;
    std::vector<std::string> heard;
    std::string answer;
    bool ok = f.Ask(
        [&] {
            QTest::keyClicks(f.form->inputedit, "ab");
            // Needs no clear beforehand, because opening the dialog says nothing, as
            // FocusAnnouncements checks. Taken before Return, so the log ends with the echo of
            // "b".
            heard = f.ui.Heard();
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "ab");
    EXPECT_EQ(heard, (std::vector<std::string>{f.KeyText('a'), f.KeyText('b')}));
    // Guards the comparison above: if the key text were missing, both sides could agree on empty
    // strings.
    EXPECT_FALSE(f.KeyText('a').empty());
}

TEST(InputDialog, CapitalLetterPlaysTheCapitalToneBeforeItsEcho) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> sounds;
    f.Ask(
        [&] {
            QTest::keyClick(f.form->inputedit, 'A', Qt::ShiftModifier);
            // Takes the whole call log and not Sounds(), because the frequency and volume have to
            // be set before the tone plays and the stop has to follow it.
            sounds = f.ui.device->calls;
        },
        answer);
    const std::vector<std::string> tone = {"find snd11", "snd11 looped", "snd11 frequency 128000",
                                           "snd11 volume 0", "snd11 play", "snd11 stop"};
    EXPECT_EQ(sounds, tone);
}

// Erasing at the end of "ab" clicks and says "b". After Home the caret stands before the remaining
// "a", so the second Backspace has nothing to erase: it clicks, then beeps, and the answer stays
// "a".
TEST(InputDialog, BackspaceClicksAndSpeaksTheErasedCharacterOrBeeps) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> heardAfterErase, soundsAfterErase, soundsAtStart;
    f.Ask(
        [&] {
            QTest::keyClicks(f.form->inputedit, "ab");
            f.ui.heard.clear();
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Backspace);
            heardAfterErase = f.ui.Heard();
            soundsAfterErase = f.Sounds();
            QTest::keyClick(f.form->inputedit, Qt::Key_Home);
            // Cleared after Home, so that a sound of the caret move cannot be taken for one of the
            // Backspace.
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Backspace);
            soundsAtStart = f.Sounds();
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_EQ(answer, "a");
    EXPECT_EQ(heardAfterErase, std::vector<std::string>{f.KeyText('b')});
    EXPECT_EQ(soundsAfterErase, std::vector<std::string>{"click2 play wait"});
    EXPECT_EQ(soundsAtStart, (std::vector<std::string>{"click2 play wait", "beep play wait"}));
}

// A bank without the click: the first Backspace tells it, shown and heard,
// and the erased letter is still said; the next ones say their letters with
// no report and do not ask the bank again. The beep the bank holds still plays.
TEST(InputDialog, MissingClickIsToldOnceAndErasedLettersAreStillSaid) {
    DialogFixture f;
    // Dropped before the dialog opens, so the first Backspace is already the first to look for the
    // sound.
    f.ui.device->Drop("click2");
    std::string answer;
    std::vector<std::vector<std::string>> heard, calls;
    std::vector<std::string> atStart;
    f.Ask(
        [&] {
            QTest::keyClicks(f.form->inputedit, "abcd");
            // Erases "d", "c" and "b" in turn and leaves "a" for the Backspace at the start of the
            // line. Both logs are cleared in each pass, so entry i belongs to one key alone.
            for (int i = 0; i < 3; ++i) {
                f.ui.heard.clear();
                f.ui.device->calls.clear();
                QTest::keyClick(f.form->inputedit, Qt::Key_Backspace);
                heard.push_back(f.ui.Heard());
                calls.push_back(f.ui.device->calls);
            }
            QTest::keyClick(f.form->inputedit, Qt::Key_Home);
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Backspace);
            atStart = f.Sounds();
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    const std::string report = "Zvuk 'click2' nebyl nalezen";
    EXPECT_EQ(answer, "a");
    EXPECT_EQ(f.ui.errors, std::vector<std::string>{report});
    ASSERT_EQ(heard.size(), 3u);
    // The order counts: the report comes first and does not swallow the letter that was erased.
    EXPECT_EQ(heard[0], (std::vector<std::string>{report, f.KeyText('d')}));
    EXPECT_EQ(heard[1], std::vector<std::string>{f.KeyText('c')});
    EXPECT_EQ(heard[2], std::vector<std::string>{f.KeyText('b')});
    // The lookup is made and no play follows. The empty logs of the next two keys show that the
    // failed lookup is remembered.
    EXPECT_EQ(calls[0], std::vector<std::string>{"find click2"});
    EXPECT_TRUE(calls[1].empty() && calls[2].empty());
    // With the click in the bank this would be two sounds, the click and the beep, as in the
    // Backspace test above.
    EXPECT_EQ(atStart, std::vector<std::string>{"beep play wait"});
}

// Alt+Up reads the answer as one text and not letter by letter. With nothing typed it says a
// phrase for the empty line, so the user is not left with silence.
TEST(InputDialog, AltUpReadsTheWholeTextOrEmptyLine) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> empty, full;
    f.Ask(
        [&] {
            QTest::keyClick(f.form->inputedit, Qt::Key_Up, Qt::AltModifier);
            empty = f.ui.Heard();
            QTest::keyClicks(f.form->inputedit, "xy");
            f.ui.heard.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Up, Qt::AltModifier);
            full = f.ui.Heard();
        },
        answer);
    EXPECT_EQ(empty, std::vector<std::string>{"prázdný řádek"});
    EXPECT_EQ(full, std::vector<std::string>{"xy"});
}

// In "one two,three" the caret positions run from 0 to 13. Ctrl+Right from 0 goes to 4 and says
// "two", so the comma ends the word. Left from 1 reaches 0 and says "o"; a second Left cannot
// move, says "o" again and beeps.
TEST(InputDialog, CaretReadingWordsAndEdges) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> word, firstLeft, secondLeftSounds, rightEnd1, rightEnd2;
    std::vector<std::string> secondLeftHeard;
    f.Ask(
        [&] {
            QTest::keyClicks(f.form->inputedit, "one two,three");
            f.form->inputedit->setCursorPosition(0);
            f.ui.heard.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Right, Qt::ControlModifier);
            word = f.ui.Heard();

            // Set directly and not by keys, to start one step from the edge. The log is cleared
            // afterwards, so only the key that follows is measured.
            f.form->inputedit->setCursorPosition(1);
            f.ui.heard.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Left);
            firstLeft = f.ui.Heard();
            f.ui.heard.clear();
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Left);
            secondLeftHeard = f.ui.Heard();
            secondLeftSounds = f.Sounds();

            // A move away from the edge clears the flag that Left left set.
            f.form->inputedit->setCursorPosition(11);
            // Goes from 11 to 12, still short of the end, and so resets the edge flag before the
            // measured keys. The next Right reaches 13 and only clicks; the one after it cannot
            // move and beeps as well.
            QTest::keyClick(f.form->inputedit, Qt::Key_Right);
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Right);
            rightEnd1 = f.Sounds();
            f.ui.device->calls.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Right);
            rightEnd2 = f.Sounds();
        },
        answer);
    EXPECT_EQ(word, std::vector<std::string>{"two"});
    EXPECT_EQ(firstLeft, std::vector<std::string>{f.KeyText('o')});
    EXPECT_EQ(secondLeftHeard, std::vector<std::string>{f.KeyText('o')});
    EXPECT_EQ(secondLeftSounds, std::vector<std::string>{"beep play wait"});
    EXPECT_EQ(rightEnd1, std::vector<std::string>{"click2 play wait"});
    EXPECT_EQ(rightEnd2, (std::vector<std::string>{"click2 play wait", "beep play wait"}));
}

TEST(InputDialog, FocusAnnouncements) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> atOpen, onButton, backOnEdit;
    f.Ask(
        [&] {
            atOpen = f.ui.Heard();
            QTest::keyClicks(f.form->inputedit, "ano");
            f.ui.heard.clear();
            QTest::keyClick(f.form->inputedit, Qt::Key_Tab);
            // Waits for the focus itself before reading the log, since the announcement belongs to
            // the control that gets the focus. A failed wait is recorded and the script goes on,
            // so the dialog still gets closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.form->Enterbitbtn; }, 1000))
                << "Tab did not take the focus to the OK button";
            onButton = f.ui.Heard();
            f.ui.heard.clear();
            QTest::keyClick(f.form->Enterbitbtn, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.form->inputedit; }, 1000))
                << "Shift+Tab did not take the focus back to the answer";
            backOnEdit = f.ui.Heard();
        },
        answer);
    EXPECT_TRUE(atOpen.empty());
    EXPECT_EQ(onButton, std::vector<std::string>{"Ok"});
    // back() on an empty vector is undefined, so the test has to stop here if nothing was said.
    // Only the last announcement is compared; others may come before it.
    ASSERT_FALSE(backOnEdit.empty());
    EXPECT_EQ(backOnEdit.back(), "ano");
}

// The script ends without Return, so the dialog closes unconfirmed. INPUT must learn this from the
// false result, even though a character was typed.
TEST(InputDialog, ClosingWithoutOkGivesNoAnswer) {
    DialogFixture f;
    std::string answer;
    bool ok = f.Ask([&] { QTest::keyClicks(f.form->inputedit, "x"); }, answer);
    EXPECT_FALSE(ok);
}

TEST(InputDialog, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    DialogFixture f;
    std::string answer;
    f.Ask(
        [&] {
            // Inserted straight into the edit box, without key events. CP1250 has codes for the
            // first two characters but none for the third, which therefore turns into one question
            // mark.
            f.form->inputedit->insert(QString::fromUtf8("ž€日"));
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_EQ(tav::Cp1250ToUtf8(answer), "ž€?");
}

// The echo depends on the text the key event carries and not on the key code: a dead key, a
// function key, Shift and Home have empty text and must stay silent.
TEST(InputDialog, KeysAreEchoedExactlyWhenTheyTypeSomething) {
    struct Case {
        const char* name;
        Qt::Key key;
        const char* text;  // what Qt gives the key, UTF-8
        Qt::KeyboardModifiers mods;
        const char* echoOf;  // the character whose key text is heard; null: silence
    } cases[] = {
        {"slash", Qt::Key_Slash, "/", Qt::NoModifier, "/"},
        {"question mark", Qt::Key_Question, "?", Qt::ShiftModifier, "?"},
        {"letter", Qt::Key_A, "a", Qt::NoModifier, "a"},
        {"letter outside ASCII", Qt::Key(0x160), "š", Qt::NoModifier, "š"},
        {"dead key", Qt::Key_Dead_Acute, "", Qt::NoModifier, nullptr},
        {"function key", Qt::Key_F1, "", Qt::NoModifier, nullptr},
        {"Shift", Qt::Key_Shift, "", Qt::ShiftModifier, nullptr},
        {"Home", Qt::Key_Home, "", Qt::NoModifier, nullptr},
    };
    DialogFixture f;
    std::string answer;
    std::vector<std::vector<std::string>> heard;
    f.Ask(
        [&] {
            for (const Case& c : cases) {
                f.ui.heard.clear();
                // Built by hand, so that key code, modifiers and text are exactly those of the
                // table, including keys with no text at all.
                QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
                QApplication::sendEvent(f.form->inputedit, &press);
                // Read between press and release, so the echo has to come from the press. The next
                // pass clears whatever the release may add.
                heard.push_back(f.ui.Heard());
                QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, QString::fromUtf8(c.text));
                QApplication::sendEvent(f.form->inputedit, &release);
            }
        },
        answer);
    ASSERT_EQ(heard.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<std::string> expected;
        // The conversion comes first because KeyText takes one CP1250 byte: "š" is two bytes in
        // UTF-8 but a single one here.
        if (c.echoOf) expected.push_back(f.KeyText(tav::Utf8ToCp1250(c.echoOf)[0]));
        EXPECT_EQ(heard[i], expected) << c.name;
        if (c.echoOf) {
            EXPECT_FALSE(expected[0].empty()) << c.name << " has a key text";
        }
    }
}

using tavtest::kStackBound;
using tavtest::PostKey;
using tavtest::StackProbe;

// Echoes last 20 ms unless a key stops them, so every key but the last arrives
// while an echo waits.
constexpr int kEchoMs = 20;

// Keeps a model of the text and of the echoes while queueing the keys, then lets the dialog work
// through them and compares. Of 20000 keys, 3333 full rounds and two more letters are made; 334 of
// the rounds keep two letters, so 670 letters remain at the end.
TEST(InputDialogKeyFlood, KeysFasterThanTheirEchoesAreAllTypedInTurnWithoutNesting) {
    DialogFixture f(tavtest::Finish::AfterDelay, kEchoMs);
    StackProbe probe;
    // Attached before the dialog opens, so that the probe sees the engine from the first echo on.
    probe.Attach(f.engine);
    // Letters with Backspaces among them, so that a lost or reordered key
    // shows in the text and in the echoes, while the text stays short enough
    // for the edit box to lay it out quickly: rounds of three letters and
    // three Backspaces, every tenth round with a fourth letter in place of a
    // Backspace, so two letters of it stay.
    constexpr int kKeys = 20000;
    std::string expected;
    std::vector<std::string> expectedEchoes;
    std::string answer;
    std::string text;
    std::vector<std::string> heard;
    bool finished = false;
    f.Ask(
        [&] {
            for (int i = 0; i < kKeys; ++i) {
                // Round 0 types a, b, c, d and erases d and c, leaving "ab". Round 1 types b, c, d
                // and erases all three. Letters come first in a round, so expected is never empty
                // when a Backspace takes its last character.
                const bool keepOne = i / 6 % 10 == 0;
                if (i % 6 >= (keepOne ? 4 : 3)) {
                    // A Backspace echoes the character it erases, so the echo must be noted before
                    // that character is popped from the model.
                    expectedEchoes.push_back(f.KeyText(expected.back()));
                    expected.pop_back();
                    PostKey(f.form->inputedit, QEvent::KeyPress, Qt::Key_Backspace, "\b");
                    PostKey(f.form->inputedit, QEvent::KeyRelease, Qt::Key_Backspace, "\b");
                    continue;
                }
                const int letter = (i / 6 + i % 6) % 26;
                const QString typed(QChar('a' + letter));
                PostKey(f.form->inputedit, QEvent::KeyPress, Qt::Key(Qt::Key_A + letter), typed);
                PostKey(f.form->inputedit, QEvent::KeyRelease, Qt::Key(Qt::Key_A + letter), typed);
                expected += char('a' + letter);
                expectedEchoes.push_back(f.KeyText(expected.back()));
            }
            // Played to their ends, 20000 echoes of 20 ms would take 400 seconds; the limit of 30
            // can be met only if keys cut the echoes short. Waiting for the engine to fall idle as
            // well lets the last echo finish before the script ends.
            finished = QTest::qWaitFor(
                [&] { return f.ui.heard.size() == expectedEchoes.size() && !f.engine.Active(); }, 30000);
            text = f.form->Text();
            heard = f.ui.Heard();
        },
        answer);
    ASSERT_TRUE(finished) << "echoed " << heard.size() << " of " << kKeys;
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(heard == expectedEchoes) << "every key is echoed in order, each cut off by the next";
    // The counts match when the engine was not reset after its last Speak, which means that
    // nothing cut off the final echo.
    EXPECT_EQ(f.engine.resets, probe.resetsAtLastSpeak) << "the last key's echo is heard to its end";
    // If a key were handled inside the echo of the one before, the stack would deepen with every
    // key. A small spread over the whole run shows that the keys are taken one after another.
    EXPECT_LT(probe.Spread(), kStackBound) << "the stack grew by " << probe.Spread() << " bytes";
    std::cout << "stack spread over " << kKeys << " keys: " << probe.Spread() << " bytes\n";
    EXPECT_TRUE(f.ui.errors.empty()) << tavtest::Dump(f.ui.errors);
}

TEST(InputDialogKeyFlood, HeldKeyAutoRepeatTypesEveryRepeat) {
    DialogFixture f(tavtest::Finish::AfterDelay, kEchoMs);
    StackProbe probe;
    probe.Attach(f.engine);
    constexpr int kRepeats = 3000;
    QTimer repeater;
    int repeats = 0;
    // X11 repeats a held key as a release and a press, both marked as repeats,
    // here far faster than an echo lasts.
    QObject::connect(&repeater, &QTimer::timeout, [&] {
        // The tick after the last repeat stops the timer and posts the real release, which is not
        // marked as a repeat.
        if (repeats == kRepeats) {
            repeater.stop();
            PostKey(f.form->inputedit, QEvent::KeyRelease, Qt::Key_X, "x");
            return;
        }
        ++repeats;
        PostKey(f.form->inputedit, QEvent::KeyRelease, Qt::Key_X, "x", true);
        PostKey(f.form->inputedit, QEvent::KeyPress, Qt::Key_X, "x", true);
    });
    // The first press types one "x" and each of the 3000 repeats one more, so 3001 are expected.
    const std::string expected(kRepeats + 1, 'x');
    std::string text;
    std::vector<std::string> heard;
    bool finished = false;
    std::string answer;
    f.Ask(
        [&] {
            PostKey(f.form->inputedit, QEvent::KeyPress, Qt::Key_X, "x");
            repeater.start(1);
            // The text can be complete one tick before the timer stops, so the timer is checked
            // too and the final release gets posted. As in the test above, echoes played in full
            // would overrun the limit: 3001 of 20 ms take about 60 seconds.
            finished = QTest::qWaitFor(
                [&] { return !repeater.isActive() && f.form->Text().size() == expected.size() && !f.engine.Active(); },
                40000);
            text = f.form->Text();
            heard = f.ui.Heard();
        },
        answer);
    ASSERT_TRUE(finished) << "typed " << text.size() << " of " << expected.size();
    EXPECT_EQ(text, expected);
    // Has to stop the test on a mismatch, because the next check reads back(), which needs at
    // least one echo.
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_EQ(heard.back(), f.KeyText('x'));
    EXPECT_EQ(f.engine.resets, probe.resetsAtLastSpeak) << "the last repeat's echo is heard to its end";
    EXPECT_LT(probe.Spread(), kStackBound) << "the stack grew by " << probe.Spread() << " bytes";
    std::cout << "stack spread over " << kRepeats << " repeats: " << probe.Spread() << " bytes\n";
    EXPECT_TRUE(f.ui.errors.empty()) << tavtest::Dump(f.ui.errors);
}

// Keys that wait behind an echo are not bound to the dialog for good. Return takes its turn after
// "a", so the answer is "a" and not "ab", and the "b" behind it ends up in the key buffer of the
// running program.
TEST(InputDialogKeyFlood, KeysTypedAfterEnterGoWhereTheFocusGoesWhenTheDialogCloses) {
    DialogFixture f(tavtest::Finish::AfterDelay, kEchoMs);
    std::string answer;
    bool ok = f.Ask(
        [&] {
            // All arrive during the echo of the first key.
            tavtest::PostClick(f.form->inputedit, Qt::Key_A, "a");
            tavtest::PostClick(f.form->inputedit, Qt::Key_Return, "\r");
            tavtest::PostClick(f.form->inputedit, Qt::Key_B, "b");
            // Keeps the script running until Return has had its turn; the dialog must close
            // through that key and not because the script is over.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !f.form->isVisible(); }, 5000))
                << "Enter did not close the dialog";
        },
        answer);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "a");
    // The main window takes the key typed after Enter, as it would have had it come later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui.app->runtime.state.keyBuffer == "b"; }, 2000))
        << "keyBuffer holds \"" << f.ui.app->runtime.state.keyBuffer << "\"";
    EXPECT_TRUE(f.ui.errors.empty()) << tavtest::Dump(f.ui.errors);
}

}  // namespace

namespace {

// Characters composed with dead keys or a compose sequence come as an input
// method's commit; each is put in and echoed with its key text, as a typed key
// is, a capital with its tone. A text still being composed says nothing.
TEST(InputDialog, ComposedCharactersAreEchoedAsTypedKeys) {
    const struct {
        const char* commit;
        bool capital;
    } cases[] = {{"ó", false}, {"ď", false}, {"ť", false}, {"ň", false}, {"Ó", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit);
        // A new fixture for each character, so logs, text and sound state start fresh.
        DialogFixture f;
        std::string answer;
        std::vector<std::string> heardWhileComposing, heard, sounds;
        bool ok = f.Ask(
            [&] {
                QTest::keyClicks(f.form->inputedit, "a");
                f.ui.heard.clear();
                f.ui.device->calls.clear();
                // Carries text under composition and no commit, so nothing enters the answer yet
                // and nothing may be said.
                QInputMethodEvent composing(QString::fromUtf8("´"), {});
                QApplication::sendEvent(f.form->inputedit, &composing);
                heardWhileComposing = f.ui.Heard();
                // A default event has an empty composition text, so sending it with a commit
                // string ends the composition and puts the finished character in its place.
                QInputMethodEvent committed;
                committed.setCommitString(QString::fromUtf8(c.commit));
                QApplication::sendEvent(f.form->inputedit, &committed);
                heard = f.ui.Heard();
                sounds = f.Sounds();
                QTest::keyClick(f.form->inputedit, Qt::Key_Return);
            },
            answer);
        EXPECT_TRUE(ok);
        // The accent shown during composition must leave no trace: "a" is followed by the composed
        // character alone.
        EXPECT_EQ(tav::Cp1250ToUtf8(answer), std::string("a") + c.commit);
        EXPECT_TRUE(heardWhileComposing.empty());
        const std::string code = tav::Utf8ToCp1250(c.commit);
        // The commits are two bytes long in UTF-8. KeyText takes a single byte, so each must map
        // to exactly one CP1250 code before code[0] can stand for it.
        ASSERT_EQ(code.size(), 1u);
        const std::string keyText = f.KeyText(code[0]);
        EXPECT_FALSE(keyText.empty());
        EXPECT_EQ(heard, std::vector<std::string>{keyText});
        // Holds in both directions: a capital must start with the tone and a small letter must
        // not. Searching with rfind from position 0 tests for a prefix, and the check for an empty
        // list comes first because front() needs an element.
        EXPECT_EQ(!sounds.empty() && sounds.front().rfind("snd11", 0) == 0, c.capital) << ::testing::PrintToString(sounds);
    }
}

}  // namespace
