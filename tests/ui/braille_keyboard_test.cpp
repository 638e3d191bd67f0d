/*
 * Plays scripted key presses into the input dialog's edit box, and in one test into the main
 * window too, and checks the letters, speech and tones that braille chords produce. In a script
 * "+F" is a press and "-F" a release. BrailleDialog starts the windows with a ready engine, and
 * its Ask runs a test's script inside the open dialog; what the script copies into local variables
 * is checked afterwards. The chord state belongs to the application, not the dialog, so a saved
 * prefix passes from one showing to the next. The last test answers a whole game.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <map>
#include <sstream>

#include "ask_input.h"
#include "key_flood.h"
#include "key_script.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

using tavtest::UiApp;

using tavtest::PlayKeys;

// The chords of braille cells, by the text they type with czech.tbt.
const std::map<std::string, std::string> kCells = {
    {"a", "+F -F"},
    {"p", "+F +D +S +J -F -D -S -J"},
    {"u", "+F +S +L -F -S -L"},
    {"#num", "+S +J +K +L -S -J -K -L"},
    {"0", "+D +J +K -D -J -K"},
    {" ", "+Sp -Sp"},
};

// Cells({"a", "0"}) gives "+F -F +D +J +K -D -J -K " with a space at the end, so more tokens can
// be appended directly. A name that is not in kCells makes at() throw, which fails the test
// instead of leaving a chord out.
std::string Cells(std::initializer_list<const char*> cells) {
    std::string script;
    for (const char* cell : cells) script += kCells.at(cell) + " ";
    return script;
}

// The input dialog with the braille keyboard on and a ready in-process engine.
struct BrailleDialog {
    explicit BrailleDialog(tavtest::Finish finish = tavtest::Finish::AtOnce, int delayMs = 0)
        : engine(ui.StartWithEngine(finish, delayMs)) {
        // The flag is set by hand beside the menu tick, because setChecked does not emit
        // triggered.
        ui.app->chord.brailleKeysOn = true;
        ui.windows->form1->braillekeyboarditem->setChecked(true);
        form = ui.windows->form2.get();
    }

    // Opens the dialog as INPUT does, runs the script once the edit box has
    // the focus, and returns INPUT's view of the answer.
    bool Ask(std::function<void()> script, std::string& answer) {
        return tavtest::AskInputFromNow(ui, std::move(script), answer);
    }

    void Play(const std::string& script) { PlayKeys(form->inputedit, script); }
    std::string Text() { return tav::Cp1250ToUtf8(form->Text()); }
    // Gives the words expected for a key, so that the tests need not spell them out. It looks up
    // the first code page 1250 byte, so utf8 should hold one character; a key without a text gives
    // an empty string.
    std::string KeyText(const char* utf8) {
        return tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf(tav::Utf8ToCp1250(utf8)[0]).value_or(""));
    }
    // Keeps the tone settings from the sound device's record and leaves out the other calls, such
    // as plays.
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const auto& call : ui.device->calls)
            if (call.find(" frequency ") != std::string::npos) notes.push_back(call);
        return notes;
    }

    // Must stay declared before engine: members are initialised in this order, and engine's
    // initialiser starts ui.
    UiApp ui;
    tavtest::TestVoiceEngine& engine;
    tav::TForm2* form = nullptr;
};

// A cell is made of the keys held at the first release, and the releases after it type nothing. So
// "+F +D -F -D" gives one "b", while "+F -F +D -D" gives "a" and then ",". The release of an arrow
// key counts as that first release too.
TEST(BrailleInputDialog, ChordsTypeTheirCellsAtTheCaret) {
    struct Case {
        const char* name;
        const char* text;  // before the keys, with the caret at
        int caret;
        std::string script;
        const char* after;
        int caretAfter;
    } cases[] = {
        {"letter keys A and Q type nothing", "", 0, "+A -A +Q -Q", "", 0},
        {"F alone", "", 0, "+F -F", "a", 1},
        {"F and D, F released first", "", 0, "+F +D -F -D", "b", 1},
        {"F and D, D released first", "", 0, "+F +D -D -F", "b", 1},
        {"F, then D", "", 0, "+F -F +D -D", "a,", 2},
        {"F, D and S held under auto-repeat", "", 0, "+F +D +S *S *S *S *F -S -D -F", "l", 1},
        {"between a and b", "abc", 1, "+F +S +J +L -F -S -J -L", "axbc", 2},
        {"at the end", "abc", 3, "+F +S +J +L -J -F -S -L", "abcx", 4},
        {"at the start", "abc", 0, "+F -F", "aabc", 1},
        {"capital sign, then two letters", "", 0, "+L -L +F -F +F -F", "Aa", 2},
        {"space chord", "ab", 1, "+Sp -Sp", "a b", 2},
        {"space bar held with F", "", 0, "+Sp +F -F -Sp", "a", 1},
        {"Shift held: the cell, not a capital", "", 0, "+Shift +F -F -Shift", "a", 1},
        {"Czech letter", "", 0, "+F +K +L -F -K -L", "š", 1},
        {"unknown cell", "ab", 2, "+K -K", "ab", 2},
        {"an arrow's release completes the chord held", "", 0, "+F +D +Left -Left -D -F", "b", 1},
        {"Backspace still erases", "ab", 2, "+Bksp -Bksp", "a", 1},
    };
    BrailleDialog d;
    for (const Case& c : cases) {
        // A saved prefix outlives the dialog, so without this a number or capital sign left by one
        // case could change the letters of the next.
        d.ui.app->chord.savedPrefix.clear();
        std::string text;
        // No case expects -1, so a script that never ran fails even where the expected text is
        // empty.
        int caret = -1;
        std::string answer;
        d.Ask(
            [&] {
                d.form->inputedit->setText(QString::fromUtf8(c.text));
                d.form->inputedit->setCursorPosition(c.caret);
                d.Play(c.script);
                text = d.Text();
                caret = d.form->inputedit->cursorPosition();
            },
            answer);
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_EQ(caret, c.caretAfter) << c.name;
        // No dots may be left over once all keys are up, or they would join the next case's first
        // chord.
        EXPECT_EQ(d.ui.app->chord.chordDots, "") << c.name;
    }
    EXPECT_TRUE(d.ui.errors.empty());
}

TEST(BrailleInputDialog, ChordGoesInBeforeASelectionWithoutReplacingIt) {
    BrailleDialog d;
    std::string text, selected;
    std::string answer;
    d.Ask(
        [&] {
            d.form->inputedit->setText("abcd");
            // The caret stands at 3, so the new letter lands between "abc" and "d", and the
            // selected letters stay: "abcad".
            d.form->inputedit->setSelection(1, 2);  // "bc", caret after it
            d.Play("+F -F");
            text = d.Text();
        },
        answer);
    EXPECT_EQ(text, "abcad");
}

TEST(BrailleInputDialog, PreviewIsSpokenAtEachPressAndTheCellInsertedAtTheFirstRelease) {
    BrailleDialog d;
    std::vector<std::vector<std::string>> heard;
    std::vector<std::string> texts;
    std::vector<std::string> capitalNotes;
    std::string answer;
    // Clearing the record before each key makes entry i of heard and of texts belong to the i-th
    // step alone, which is how the expected lists below are lined up.
    auto step = [&](const std::string& script) {
        d.ui.heard.clear();
        d.Play(script);
        heard.push_back(d.ui.Heard());
        texts.push_back(d.Text());
    };
    d.Ask(
        [&] {
            step("+F");
            step("+D");
            step("-D");
            step("-F");
            step("+L");
            step("-L");
            // Emptied just before the press that follows the capital sign, so that Notes returns
            // the tone of that press and nothing earlier.
            d.ui.device->calls.clear();
            step("+F");
            capitalNotes = d.Notes();
            step("-F");
            step("+K");
            step("-K");
        },
        answer);
    // One entry for each step: F previews "a", adding D previews "b", and the releases are silent.
    // The capital sign says nothing itself but turns the next F into "A". K alone is an unknown
    // cell, so it is neither spoken nor typed.
    const std::vector<std::vector<std::string>> expectedHeard = {
        {d.KeyText("a")}, {d.KeyText("b")}, {}, {}, {}, {}, {d.KeyText("A")}, {}, {}, {}};
    EXPECT_EQ(heard, expectedHeard);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "", "b", "b", "b", "b", "b", "bA", "bA", "bA"}));
    EXPECT_EQ(capitalNotes, std::vector<std::string>{"snd11 frequency 128000"}) << "the capital tone";
    // KeyText is empty for a key without a text, so this makes sure that the preview of "A" was
    // compared with real words.
    EXPECT_FALSE(d.KeyText("A").empty());
}

TEST(BrailleInputDialog, NumberSignStaysInForceAcrossTwoInputsUntilASpace) {
    BrailleDialog d;
    std::string first, second;
    std::string prefixAfterFirst, currentAfterFirst;
    EXPECT_TRUE(d.Ask(
        [&] {
            // A key that is no dot key does not cancel the number sign here.
            d.Play(Cells({"#num"}) + "+A -A " + Cells({"a"}));
            // Enter's release reaches the main window, the dialog being closed by then.
            QTest::keyPress(d.form->inputedit, Qt::Key_Return);
        },
        first));
    // Copied between the two showings, because the second one changes the state: the saved prefix
    // is still "#num" here, although the one in force is empty.
    prefixAfterFirst = d.ui.app->chord.savedPrefix;
    currentAfterFirst = d.ui.app->chord.currentPrefix;
    EXPECT_TRUE(d.Ask(
        [&] {
            // The number sign saved by the first dialog still holds, so "a" and "0" type "10"; the
            // space ends it, and the next "a" is a letter again.
            d.Play(Cells({"a", "0", " ", "a"}));
            QTest::keyClick(d.form->inputedit, Qt::Key_Return);
        },
        second));
    EXPECT_EQ(first, "1");
    EXPECT_EQ(prefixAfterFirst, "#num");
    EXPECT_EQ(currentAfterFirst, "") << "closing the dialog empties the prefix in force";
    EXPECT_EQ(second, "10 a");
    EXPECT_EQ(d.ui.app->chord.savedPrefix, "");
}

// One prefix rule for the two windows that take chords: a key without dots
// (an erase, a letter) cancels the prefix in the main window, which decodes
// under it as it stands; the input dialog decodes from the prefix its last
// release left, so there only a chord ends it.
TEST(BrailleKeyboard, PrefixAfterAnEraseOrAKeyWithoutDotsInBothWindows) {
    // In the last case the space chord ends the capital sign in both windows, so the letter stays
    // small in both; the dialog's expected text also holds the space itself.
    struct Case {
        const char* name;
        std::string script;
        const char* mainWindow;  // keyBuffer after the last release
        const char* dialog;      // the answer typed
    } cases[] = {
        {"capital sign, an erase, a letter", "+L -L +Bksp -Bksp +F -F", "a", "A"},
        {"capital sign, a letter that is no dot key, a letter", "+L -L +A -A +F -F", "a", "A"},
        {"number sign, an erase, a letter", Cells({"#num"}) + "+Bksp -Bksp +F -F", "a", "1"},
        {"capital sign, the space chord, a letter", "+L -L +Sp -Sp +F -F", "a", " a"},
    };
    for (const Case& c : cases) {
        // Each case gets a new application, so neither a prefix nor the key buffer carries over
        // from the case before.
        BrailleDialog d;
        auto* form1 = d.ui.windows->form1.get();
        form1->printmemo->setFocus();
        PlayKeys(form1->printmemo, c.script);
        EXPECT_EQ(tav::Cp1250ToUtf8(d.ui.app->runtime.state.keyBuffer), c.mainWindow) << c.name << ", main window";

        std::string answer, typed;
        d.Ask(
            [&] {
                d.Play(c.script);
                typed = d.Text();
            },
            answer);
        EXPECT_EQ(typed, c.dialog) << c.name << ", input dialog";
    }
}

TEST(BrailleInputDialog, KeysHeldWhenTheEditBoxLosesTheFocusAreDropped) {
    BrailleDialog d;
    std::string text;
    std::string answer;
    d.Ask(
        [&] {
            d.Play("+F");
            // F's release goes elsewhere while the focus is away.
            d.form->Enterbitbtn->setFocus();
            d.form->inputedit->setFocus();
            d.Play("+D -D -F");
            text = d.Text();
        },
        answer);
    EXPECT_EQ(text, ",") << "D alone, not F with D";
}

TEST(BrailleInputDialog, BrailleKeyboardOffTypesLettersAgain) {
    BrailleDialog d;
    // Goes through the menu item, unlike the fixture, so the item's own handling is tested; the
    // fixture left the flag on, and one trigger must turn it off.
    d.ui.windows->form1->braillekeyboarditem->trigger();
    ASSERT_FALSE(d.ui.app->chord.brailleKeysOn);
    std::string answer;
    d.Ask(
        [&] {
            d.Play("+F +D -D -F");
            QTest::keyClick(d.form->inputedit, Qt::Key_Return);
        },
        answer);
    // The letters come in the order of the presses, F and then D; the order of the releases plays
    // no part.
    EXPECT_EQ(answer, "fd");
}

TEST(BrailleInputDialog, DeleteAndBackspaceActAsWithTheBrailleKeyboardOff) {
    struct Case {
        const char* name;
        Qt::Key key;
        const char* text;  // what Qt gives the key
        int caret;         // in "abc"
        const char* after;
        const char* erased;  // echoed; null: the beep instead
    } cases[] = {
        {"Delete inside", Qt::Key_Delete, "\x7f", 1, "ac", "b"},
        {"Delete at the end", Qt::Key_Delete, "\x7f", 3, "abc", nullptr},
        {"Backspace inside", Qt::Key_Backspace, "\b", 1, "bc", "a"},
        {"Backspace at the start", Qt::Key_Backspace, "\b", 0, "abc", nullptr},
    };
    // Both settings are held to the same table, which is what shows that the braille keyboard
    // leaves these two keys alone.
    for (bool braille : {false, true}) {
        BrailleDialog d;
        d.ui.app->chord.brailleKeysOn = braille;
        struct Seen {
            std::string text;
            std::vector<std::string> heard, sounds;
        };
        std::vector<Seen> seen;
        std::string answer;
        d.Ask(
            [&] {
                for (const Case& c : cases) {
                    d.form->inputedit->setText("abc");
                    d.form->inputedit->setCursorPosition(c.caret);
                    d.ui.heard.clear();
                    d.ui.device->calls.clear();
                    // The key's text is passed along explicitly, so that the event carries the
                    // control character from the table as well as the key code.
                    QTest::sendKeyEvent(QTest::KeyAction::Click, d.form->inputedit, c.key, QString(c.text),
                                        Qt::NoModifier);
                    // The sounds start out empty and are filled below with the play calls, so that
                    // tone settings and other device calls do not disturb the comparison.
                    Seen s{d.Text(), d.ui.Heard(), {}};
                    for (const auto& call : d.ui.device->calls)
                        if (call.find(" play") != std::string::npos) s.sounds.push_back(call);
                    seen.push_back(s);
                }
            },
            answer);
        // Stops here if the script did not get through all cases, since the loop below indexes
        // seen by the case number.
        ASSERT_EQ(seen.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string name = std::string(c.name) + (braille ? ", braille keyboard on" : ", off");
            EXPECT_EQ(seen[i].text, c.after) << name;
            if (c.erased) {
                // In "abc" with the caret at 1, Delete takes the "b" after it and Backspace the
                // "a" before it, and the erased letter is what is spoken.
                EXPECT_EQ(seen[i].heard, std::vector<std::string>{d.KeyText(c.erased)}) << name;
                EXPECT_EQ(seen[i].sounds, std::vector<std::string>{"click2 play wait"}) << name;
            } else {
                EXPECT_TRUE(seen[i].heard.empty()) << name;
                // The click comes with the key either way; the beep follows it when there was
                // nothing to erase.
                EXPECT_EQ(seen[i].sounds, (std::vector<std::string>{"click2 play wait", "beep play wait"})) << name;
            }
        }
    }
}

TEST(BrailleInputDialog, ChordsFasterThanTheirPreviewsFormInOrder) {
    // Each preview lasts 20 ms unless a key cuts it off; the chords' keys come
    // through the event loop, so each arrives while a preview waits and waits
    // its turn, and the keys held change in the order they came.
    BrailleDialog d(tavtest::Finish::AfterDelay, 20);
    // The three cells take 8, 6 and 2 key events, so 100 rounds put 1600 events into the queue
    // before the wait below starts to handle them.
    constexpr int kChords = 300;
    std::string expected;
    std::string text;
    std::string answer;
    d.Ask(
        [&] {
            for (int i = 0; i < kChords; ++i) {
                const char* cell = i % 3 == 0 ? "p" : i % 3 == 1 ? "u" : "a";
                expected += cell;
                std::istringstream tokens(kCells.at(cell));
                std::string token;
                while (tokens >> token) {
                    const std::string name = token.substr(1);
                    const tavtest::ScriptKey& key = tavtest::KeyNamed(name);
                    // Posted instead of played: PlayKeys would not leave keys waiting in the event
                    // queue behind a preview, which is the situation under test.
                    tavtest::PostKey(d.form->inputedit, token[0] == '+' ? QEvent::KeyPress : QEvent::KeyRelease,
                                     key.key, key.text);
                }
            }
            // Waits for the letters and for the engine to fall silent. The cells used are ASCII,
            // so bytes and cells count alike, and >= also ends the wait when too many were typed,
            // which the comparison below then reports.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return d.Text().size() >= expected.size() && !d.engine.Active(); }, 20000))
                << "typed " << d.Text().size() << " of " << expected.size() << " cells";
            text = d.Text();
        },
        answer);
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(d.ui.errors.empty()) << tavtest::Dump(d.ui.errors);
}

// Answers each showing of the input dialog with a script of chords, then
// Enter; typed gets the edit box's text before each Enter.
std::deque<tavtest::ModalDriver::Action> Chords(tav::TForm2* form, const std::vector<std::string>& scripts,
                                                std::vector<std::string>& typed) {
    std::deque<tavtest::ModalDriver::Action> actions;
    for (const std::string& script : scripts) {
        // script is copied because the action runs after this loop has ended; form and typed are
        // not, and must outlive the driver that holds the actions.
        actions.push_back([form, script, &typed] {
            PlayKeys(form->inputedit, script);
            typed.push_back(tav::Cp1250ToUtf8(form->Text()));
            QTest::keyClick(form->inputedit, Qt::Key_Return);
        });
    }
    return actions;
}

TEST(BrailleInputDialog, WholeGameAnsweredWithChords) {
    UiApp ui;
    ui.Start();
    ui.windows->form1->braillekeyboarditem->trigger();
    ASSERT_TRUE(ui.app->chord.brailleKeysOn);
    const std::string p = Cells({"p"}), a = Cells({"a"});
    auto* form2 = ui.windows->form2.get();
    std::vector<std::string> typed;
    // Set up before the game starts, because the game opens its dialogs while the trigger below is
    // still running.
    tavtest::ModalDriver answerer(form2, form2->inputedit,
                                  Chords(form2,
                                         {p, p, p, p, p, p, Cells({"u"}), a,
                                          // The number sign lasts until a space, which the answer's trimming drops.
                                          Cells({"#num", "0", " "}), a, Cells({"#num", "a"})},
                                         typed));
    ui.windows->form1->Startsubmenu->trigger();

    // Nothing may be left over: the game must have asked exactly as often as there are scripts.
    EXPECT_EQ(answerer.Left(), 0u);
    EXPECT_EQ(typed, (std::vector<std::string>{"p", "p", "p", "p", "p", "p", "u", "a", "0 ", "a", "1"}));
    auto heard = ui.Heard();
    std::vector<std::string> guesses;
    // The utterance right after "je to" is the guess. Writing the bound as i + 1 keeps it correct
    // for an empty list, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        if (heard[i] == "je to") guesses.push_back(heard[i + 1]);
    // The six "p" answers go with the climb from 50 to 100 and "u" with the step back to 99; the
    // 50 at the end is the starting guess once more.
    EXPECT_EQ(guesses, (std::vector<std::string>{"50", "75", "88", "94", "97", "99", "100", "99", "50"}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "hotovo");
    const auto& screen = ui.app->runtime.state.screen;
    std::string last;
    // Blank lines are skipped, so last ends up as the lowest line on the screen that shows
    // something.
    for (const auto& line : screen)
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
    // Cuts the padding spaces off the end. If no line had text, find_last_not_of gives npos, npos
    // + 1 wraps to 0, and the check fails on an empty string without throwing.
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), "hotovo");
    EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
