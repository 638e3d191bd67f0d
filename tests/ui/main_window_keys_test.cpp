/*
 * Drives the application's main window with synthetic key events and checks what each key leaves
 * in keyBuffer and what else it sets off: the virtual screen, the end of a note or of speech,
 * braille chords, a stored setting, the end of the process. Every test builds at least one
 * MainWindow; keys go in through Down and Up or as a script through Play, and results come back
 * through Buffer, Notes and Setting. Held keys and the buffer outlive a single step, so a test
 * that loops over cases builds a new window or resets them. Where a key has to arrive during a
 * blocking call, it is queued first and the call's own event loop delivers it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <fstream>
#include <map>
#include <sstream>

#include "key_flood.h"
#include "key_script.h"
#include "platform/profile.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/virtual_screen.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;

// Bytes outside printable ASCII become unpadded hex, so 0x81 prints as \x81 and 0x08 as \x8. The
// quotes make an empty buffer visible in a failure message.
std::string Hex(const std::string& bytes) {
    std::ostringstream out;
    out << '"';
    // Read as unsigned, since a plain char may be signed: 0x81 would then turn negative and print
    // as ffffff81.
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127) out << c;
        else out << "\\x" << std::hex << int(c) << std::dec;
    }
    out << '"';
    return out.str();
}

// The main window, started, with its keys sent where the user's keys go: to
// printmemo, the window's only control, which holds the focus.
struct MainWindow {
    // form1 only borrows the window that ui holds, so it must not be used after ui is gone. The
    // focus is set last, once the application has started.
    explicit MainWindow(UiAppOptions options = {}) : ui(std::move(options)) {
        ui.Start();
        form1 = ui.windows->form1.get();
        form1->printmemo->setFocus();
    }

    // sendEvent delivers before it returns, so the handlers have run and the buffer can be read on
    // the next line. The event can live on the stack because sendEvent does not take ownership.
    void Send(QEvent::Type type, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods, bool repeat) {
        QKeyEvent event(type, key, mods, text, repeat);
        QApplication::sendEvent(form1->printmemo, &event);
    }
    void Down(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        Send(QEvent::KeyPress, key, text, mods, repeat);
    }
    void Up(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        Send(QEvent::KeyRelease, key, text, mods, repeat);
    }

    // "+F" presses F, "-F" releases it, "*F" is one auto-repeat of a held F
    // (a release and a press, both marked as repeats). Returns keyBuffer after
    // every release.
    std::vector<std::string> Play(const std::string& script, Qt::KeyboardModifiers mods = {}) {
        std::vector<std::string> buffers;
        // Copies the buffer each time, because Buffer() returns a reference to one string that
        // later keys overwrite. "+F +D -F -D" yields two entries, one for each release.
        tavtest::PlayKeys(form1->printmemo, script, mods, [&] { buffers.push_back(Buffer()); });
        return buffers;
    }

    // A reference, so tests can also write to it. They often put "q" there first: a "q" found
    // afterwards means the key left the buffer alone, while "" means it was emptied.
    std::string& Buffer() { return ui.app->runtime.state.keyBuffer; }

    std::string Setting(const char* section, const char* key) {
        // Reads the file from disk on each call, so the test sees what was really stored and not
        // the state in memory. A missing key gives "(none)", which then shows up in the failed
        // comparison.
        return tav::ProfileText(tavtest::ReadBytes(ui.folder.File("tavela.ini"))).Find(section, key).value_or("(none)");
    }

    // Frequencies of the notes played since the device log was last cleared.
    std::vector<std::string> Notes() {
        // Keeps whole log lines in call order, so a comparison covers the device name and the
        // sequence as well as the pitch. Nothing is cleared here; a test clears calls itself
        // before the action it wants to measure.
        std::vector<std::string> notes;
        for (const auto& call : ui.device->calls)
            if (call.find(" frequency ") != std::string::npos) notes.push_back(call);
        return notes;
    }

    UiApp ui;
    tav::TForm1* form1 = nullptr;
};

// Closes the virtual screen whenever it opens, counting the openings.
struct VirtualScreenCloser {
    // The action captures this, so the object has to stay where it was built. It counts before it
    // closes, so opened can already be final while form6 is still on its way out.
    explicit VirtualScreenCloser(QDialog* form6)
        : driver(form6, nullptr, {[this, form6] {
                     ++opened;
                     form6->reject();
                 }}) {
        driver.EveryShowing();
    }
    // Declared before driver so that it is initialised before the driver, whose action increments
    // it, exists.
    int opened = 0;
    tavtest::ModalDriver driver;
};

// One window serves the whole test, so each step starts from the buffer the previous step left.
TEST(MainWindowKeys, TypedCharacterReachesKeyBufferAtItsRelease) {
    MainWindow w;
    w.Buffer() = "q";
    w.Down(Qt::Key_A, "a");
    EXPECT_EQ(w.Buffer(), "q") << "a letter changes nothing at key-down";
    w.Up(Qt::Key_A, "a");
    EXPECT_EQ(w.Buffer(), "a");

    w.Down(Qt::Key_Shift);
    EXPECT_EQ(w.Buffer(), "") << "Shift empties the buffer when it goes down";
    w.Down(Qt::Key_A, "A", Qt::ShiftModifier);
    EXPECT_EQ(w.Buffer(), "");
    w.Up(Qt::Key_A, "A", Qt::ShiftModifier);
    EXPECT_EQ(w.Buffer(), "A");
    w.Up(Qt::Key_Shift, "", Qt::ShiftModifier);
    EXPECT_EQ(w.Buffer(), "A") << "a modifier's release keeps the letter";

    w.Down(Qt::Key_Control);
    w.Down(Qt::Key_A, "\x01", Qt::ControlModifier);
    w.Up(Qt::Key_A, "\x01", Qt::ControlModifier);
    w.Up(Qt::Key_Control, "", Qt::ControlModifier);
    EXPECT_EQ(w.Buffer(), "\x01") << "Ctrl+A gives its control character";
    // Ctrl+A selects all in a QPlainTextEdit, so a selection proves that the key was passed on. It
    // also means that the text is not empty, which is why the check of the screen below trims
    // blanks first.
    EXPECT_TRUE(w.form1->printmemo->textCursor().hasSelection()) << "printmemo acts on the key after the window";

    w.Down(Qt::Key_F1);
    EXPECT_EQ(w.Buffer(), "\x01");
    w.Up(Qt::Key_F1);
    EXPECT_EQ(w.Buffer(), "") << "a key without a character empties the buffer at its release";

    EXPECT_EQ(w.form1->printmemo->toPlainText().trimmed().toStdString(), "") << "typing never alters the screen";
    EXPECT_TRUE(w.ui.errors.empty());
}

TEST(MainWindowKeys, EveryKeyThatTypesACharacterLeavesItAtItsRelease) {
    struct Case {
        const char* name;
        // Qt numbers a letter key by the Unicode value of its capital. Letters beyond Latin-1 have
        // no name in the enum, hence the casts; ř and Ř share key 0x158 and differ in their text
        // and in Shift.
        Qt::Key key;
        const char* text;  // what Qt gives the key, UTF-8
        Qt::KeyboardModifiers mods;
        const char* stored;  // keyBuffer after the release, UTF-8
    } cases[] = {
        {"letter", Qt::Key_A, "a", Qt::NoModifier, "a"},
        {"slash", Qt::Key_Slash, "/", Qt::NoModifier, "/"},
        {"shifted punctuation !", Qt::Key_Exclam, "!", Qt::ShiftModifier, "!"},
        {"shifted punctuation ?", Qt::Key_Question, "?", Qt::ShiftModifier, "?"},
        {"shifted punctuation \"", Qt::Key_QuoteDbl, "\"", Qt::ShiftModifier, "\""},
        {"ě", Qt::Key(0x11A), "ě", Qt::NoModifier, "ě"},
        {"š", Qt::Key(0x160), "š", Qt::NoModifier, "š"},
        {"č", Qt::Key(0x10C), "č", Qt::NoModifier, "č"},
        {"ř", Qt::Key(0x158), "ř", Qt::NoModifier, "ř"},
        {"ž", Qt::Key(0x17D), "ž", Qt::NoModifier, "ž"},
        {"ý", Qt::Key_Yacute, "ý", Qt::NoModifier, "ý"},
        {"á", Qt::Key_Aacute, "á", Qt::NoModifier, "á"},
        {"í", Qt::Key_Iacute, "í", Qt::NoModifier, "í"},
        {"é", Qt::Key_Eacute, "é", Qt::NoModifier, "é"},
        {"ú", Qt::Key_Uacute, "ú", Qt::NoModifier, "ú"},
        {"ů", Qt::Key(0x16E), "ů", Qt::NoModifier, "ů"},
        {"capital Ř", Qt::Key(0x158), "Ř", Qt::ShiftModifier, "Ř"},
        // Qt gives Delete the character DEL, but the key types nothing.
        {"Delete", Qt::Key_Delete, "\x7f", Qt::NoModifier, ""},
        {"dead key", Qt::Key_Dead_Caron, "", Qt::NoModifier, ""},
    };
    MainWindow w;
    for (const Case& c : cases) {
        // The marker makes the empty results of Delete and the dead key meaningful: the release
        // has to empty the buffer, not just leave it alone.
        w.Buffer() = "q";
        w.Down(c.key, QString::fromUtf8(c.text), c.mods);
        w.Up(c.key, QString::fromUtf8(c.text), c.mods);
        // The buffer holds CP1250, one byte per character: ř is two bytes in UTF-8 but the single
        // byte F8 here. Hex keeps such bytes readable when a case fails.
        EXPECT_EQ(Hex(w.Buffer()), Hex(tav::Utf8ToCp1250(c.stored))) << c.name;
    }
    EXPECT_TRUE(w.ui.errors.empty());
}

TEST(MainWindowKeys, KeyCodesWhileHeldAndAfterTheRelease) {
    struct Case {
        const char* name;
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers mods;
        // A held value of "q" means that the press did nothing. F7 goes from "q" to 07 at the
        // press and to "" at the release, as it has no character. Shift+Backspace shows that a
        // release does not simply store the key's text: the text is \b, yet 0x19 stays.
        std::string held, released;
    } cases[] = {
        {"Backspace", Qt::Key_Backspace, "\b", Qt::NoModifier, "\x08", "\x08"},
        {"Shift+Backspace", Qt::Key_Backspace, "\b", Qt::ShiftModifier, "\x19", "\x19"},
        {"Escape", Qt::Key_Escape, "\x1b", Qt::NoModifier, "\x1b", "\x1b"},
        {"Enter", Qt::Key_Return, "\r", Qt::NoModifier, "\x0d", "\x0d"},
        {"F6", Qt::Key_F6, "", Qt::NoModifier, "\x08", ""},
        {"Shift+F6", Qt::Key_F6, "", Qt::ShiftModifier, "\x19", ""},
        {"F7", Qt::Key_F7, "", Qt::NoModifier, "\x07", ""},
        {"F8", Qt::Key_F8, "", Qt::NoModifier, "\x0d", ""},
        {"F4 without Alt", Qt::Key_F4, "", Qt::NoModifier, "q", ""},
        {"Up before any run", Qt::Key_Up, "", Qt::NoModifier, "\x81", ""},
        {"Home", Qt::Key_Home, "", Qt::NoModifier, "q", ""},
    };
    MainWindow w;
    for (const Case& c : cases) {
        const bool shift = c.mods & Qt::ShiftModifier;
        w.Buffer() = "q";
        // Shift is sent as a key of its own and not just as a modifier flag. Its press empties the
        // buffer, so it must come before the key under test, and its release must leave the code
        // in place.
        if (shift) w.Down(Qt::Key_Shift);
        w.Down(c.key, c.text, c.mods);
        EXPECT_EQ(Hex(w.Buffer()), Hex(c.held)) << c.name << " held";
        w.Up(c.key, c.text, c.mods);
        if (shift) w.Up(Qt::Key_Shift, "", c.mods);
        EXPECT_EQ(Hex(w.Buffer()), Hex(c.released)) << c.name << " released";
    }
    EXPECT_TRUE(w.ui.errors.empty());
}

TEST(MainWindowKeys, CursorKeyCodesFromTheKeysHeld) {
    struct Case {
        const char* name;
        const char* script;  // presses only; the code is read after the last one
        Qt::KeyboardModifiers mods;
        // The codes are 0x80 plus one bit for each key held: Up 0x01, Down 0x02, Left 0x04, Right
        // 0x08, Shift 0x10, space bar 0x20. Shift, space bar and Up give 0x80 + 0x10 + 0x20 + 0x01
        // = 0xB1. Other letters add nothing.
        unsigned char code;
    } cases[] = {
        {"Up", "+Up", Qt::NoModifier, 0x81},
        {"Shift with Up", "+Shift +Up", Qt::ShiftModifier, 0x91},
        {"space bar held, then Up", "+Sp +Up", Qt::NoModifier, 0xA1},
        {"Shift, space bar and Up", "+Shift +Sp +Up", Qt::ShiftModifier, 0xB1},
        {"Right and Up together", "+Right +Up", Qt::NoModifier, 0x89},
        {"Up and Down together", "+Up +Down", Qt::NoModifier, 0x83},
        {"all four arrows", "+Left +Right +Up +Down", Qt::NoModifier, 0x8F},
        {"all four with Shift and the space bar", "+Shift +Sp +Left +Right +Up +Down", Qt::ShiftModifier, 0xBF},
        {"a letter held beside Left", "+A +Left", Qt::NoModifier, 0x84},
    };
    for (const Case& c : cases) {
        // A new window for each case, because the scripts release nothing and keys still held
        // would add their bits to the next code.
        MainWindow w;
        w.Play(c.script, c.mods);
        EXPECT_EQ(Hex(w.Buffer()), Hex(std::string(1, static_cast<char>(c.code)))) << c.name;
    }
}

// Releasing one arrow empties the buffer even while another is held, but the held one is
// remembered: Up pressed again gives 0x89, not 0x81. Once both are up, Down gives a plain 0x82
// with no bits left over.
TEST(MainWindowKeys, ArrowReleasedAfterAnotherKeepsNoStaleCode) {
    MainWindow w;
    EXPECT_EQ(w.Play("+Right +Up -Up"), std::vector<std::string>{""});
    w.Play("+Up");
    EXPECT_EQ(Hex(w.Buffer()), Hex("\x89")) << "Right is still down";
    EXPECT_EQ(w.Play("-Up -Right"), (std::vector<std::string>{"", ""}));
    w.Play("+Down");
    EXPECT_EQ(Hex(w.Buffer()), Hex("\x82"));
}

TEST(MainWindowKeys, UpOrDownAloneOpensTheVirtualScreenOnceAProgramRan) {
    MainWindow w;
    VirtualScreenCloser closer(w.ui.windows->form6.get());

    w.Play("+Up -Up");
    w.Play("+Up");
    EXPECT_EQ(closer.opened, 0) << "no program has run yet";
    EXPECT_EQ(Hex(w.Buffer()), Hex("\x81"));
    w.Play("-Up");

    // Set directly in place of a real run. From here on, Up or Down alone opens the screen and
    // leaves the buffer empty, while a combination still stores its code.
    w.ui.app->programStarted = true;
    struct Case {
        const char* name;
        const char* script;
        Qt::KeyboardModifiers mods;
        int opens;
        std::string buffer;  // after the last press
    } cases[] = {
        {"Up alone", "+Up", Qt::NoModifier, 1, ""},
        {"Down alone", "+Down", Qt::NoModifier, 1, ""},
        {"Shift with Up", "+Shift +Up", Qt::ShiftModifier, 0, "\x91"},
        {"space bar with Down", "+Sp +Down", Qt::NoModifier, 0, "\xA2"},
    };
    for (const Case& c : cases) {
        // The scripts leave their keys down. Without this, "+Down" would follow a held Up and
        // count as both arrows together, not as Down alone.
        w.ui.app->keys.Clear();
        const int before = closer.opened;
        w.Buffer() = "q";
        w.Play(c.script, c.mods);
        EXPECT_EQ(closer.opened - before, c.opens) << c.name;
        EXPECT_EQ(Hex(w.Buffer()), Hex(c.buffer)) << c.name;
    }

    // The memory image can forbid the virtual screen; the code then stays.
    w.ui.app->keys.Clear();
    // Comes after the other cases because the byte stays set in this window. programStarted is
    // still true, so the 0x81 below is due to this byte alone.
    w.ui.app->runtime.state.ramImage[50730] = 1;
    const int before = closer.opened;
    w.Play("+Up");
    EXPECT_EQ(closer.opened, before);
    EXPECT_EQ(Hex(w.Buffer()), Hex("\x81"));
    EXPECT_TRUE(w.ui.errors.empty());
}

TEST(MainWindowKeys, KeyDownEndsASoundingNote) {
    MainWindow w;
    // Tells the two ways out of the wait apart. The guard keeps a failing test from hanging by
    // ending the note itself, and the flag then makes the test fail.
    bool guardFired = false;
    // Duration 0 starts no timer: only a key ends this note.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        w.ui.app->runtime.state.noteSounding = false;
    });
    guard.start(10000);
    // Queued before PlaySignal, which does not return until the note has ended; the keys are
    // delivered by the event loop that runs inside it.
    QTimer::singleShot(0, [&] { w.Play("+A -A"); });
    w.ui.device->calls.clear();
    w.ui.app->PlaySignal(400, 3, 0);
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(w.ui.device->PlayingWaves(), std::vector<std::string>{});
    EXPECT_EQ(w.ui.device->calls.back(), "snd13 stop");
    // The key that ended the note is not swallowed: its release still types the letter.
    EXPECT_EQ(w.Buffer(), "a");

    // A long note: its timer is stopped together with the note.
    bool timerWasActive = false;
    QTimer::singleShot(0, [&] {
        // Read before the key is played. Otherwise the later check for a stopped timer would also
        // pass if the timer had never run.
        timerWasActive = w.form1->Timer->isActive();
        w.Play("+Esc");
    });
    guard.start(10000);
    w.ui.app->PlaySignal(600, 3, 60000);
    EXPECT_FALSE(guardFired);
    EXPECT_TRUE(timerWasActive);
    EXPECT_FALSE(w.form1->Timer->isActive());
    EXPECT_FALSE(w.ui.app->runtime.state.noteSounding);
}

TEST(MainWindowKeys, KeyDownSilencesSpeech) {
    MainWindow w;
    tavtest::TestVoiceEngine& engine = w.ui.PrepareVoice(tavtest::Finish::OnlyWhenStopped);
    auto& speech = w.ui.app->speech;

    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        engine.Reset();
    });
    guard.start(10000);
    // An engine that speaks until stopped: only the key can end this wait.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // Polls every millisecond until audio is playing, since a key pressed earlier would find
        // nothing to silence. The timer is stopped before the keys are played, so they are sent
        // once.
        if (!speech.Sapi4AudioActive()) return;
        press.stop();
        w.Play("+Shift -Shift");
    });
    press.start(1);
    speech.speakAndWait("dlouhá věta");
    EXPECT_FALSE(guardFired);
    // The guard would reset the engine too, so this count proves the key's effect only together
    // with guardFired being false. Shift is enough, though it types nothing.
    EXPECT_EQ(engine.resets, 1);
    EXPECT_FALSE(engine.Active());
}

// F, D, S are braille dots 1, 2, 3 and J, K, L are dots 4, 5, 6. The first release reads the whole
// chord and the remaining ones give "": F with D is dots 1 and 2, so "b", whichever goes up first.
TEST(MainWindowKeys, BrailleChordsReachKeyBufferAtTheFirstRelease) {
    struct Case {
        const char* name;
        const char* script;
        // Auto-repeat releases add no entry and must not end the chord. L alone is the capital
        // sign and affects one letter. S, J, K, L together is the number sign: F then gives "1"
        // and D, J, K give "0", until the space bar ends it. An unknown cell such as K alone types
        // nothing but leaves the number sign in force.
        std::vector<std::string> buffers;  // after each release
    } cases[] = {
        {"F and D, F released first", "+F +D -F -D", {"b", ""}},
        {"F and D, D released first", "+F +D -D -F", {"b", ""}},
        {"F then D, one after the other", "+F -F +D -D", {"a", ","}},
        {"F, D and S held under auto-repeat", "+F +D +S *S *S *S *D -S -D -F", {"l", "", ""}},
        {"capital sign, then two letters", "+L -L +F -F +F -F", {"", "A", "a"}},
        {"number sign until the space bar", "+S +J +K +L -L -K -J -S +F -F +D +J +K -K -J -D +Sp -Sp +F -F",
         {"", "", "", "", "1", "0", "", "", " ", "a"}},
        {"space bar held with F", "+Sp +F -F -Sp", {"a", ""}},
        {"a letter that is no dot key types nothing", "+A -A", {""}},
        {"a letter cancels a pending capital", "+L -L +A -A +F -F", {"", "", "a"}},
        {"an arrow pressed during a chord discards it", "+F +D +Left -Left -D -F", {"", "", ""}},
        {"unknown cell under the number sign", "+S +J +K +L -S -J -K -L +K -K +F -F", {"", "", "", "", "", "1"}},
    };
    for (const Case& c : cases) {
        MainWindow w;
        w.ui.app->chord.brailleKeysOn = true;
        // setChecked does not emit triggered, so the flag is set by hand beside it to keep the
        // menu item and the chord state in step.
        w.form1->braillekeyboarditem->setChecked(true);
        EXPECT_EQ(w.Play(c.script), c.buffers) << c.name;
        // Dots left over here would join the next chord.
        EXPECT_EQ(w.ui.app->chord.chordDots, "") << c.name;
    }
}

// Backspace and the arrows are no dot keys, so they give the same codes as with the braille
// keyboard off.
TEST(MainWindowKeys, KeyCodeTableStillWorksWithTheBrailleKeyboardOn) {
    MainWindow w;
    w.ui.app->chord.brailleKeysOn = true;
    w.Down(Qt::Key_Backspace, "\b");
    EXPECT_EQ(w.Buffer(), "\x08");
    w.Up(Qt::Key_Backspace, "\b");
    EXPECT_EQ(w.Buffer(), "\x08");
    w.Play("+Up");
    EXPECT_EQ(Hex(w.Buffer()), Hex("\x81"));
    w.Play("-Up");
    EXPECT_EQ(w.Buffer(), "");
}

TEST(MainWindowKeys, KeysHeldWhenTheWindowLosesTheFocusAreDropped) {
    MainWindow w;
    w.ui.app->chord.brailleKeysOn = true;
    w.Play("+F");
    // Checked first, so that the later false shows that the key was dropped and not that it was
    // missed.
    EXPECT_TRUE(w.ui.app->keys.IsDown(tav::vk::F));

    // Another window takes the focus; F's release goes there.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Activation arrives through the event loop, so it is waited for. The test stops here if it
    // fails, as the checks below would then prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 2000));
    EXPECT_FALSE(w.ui.app->keys.IsDown(tav::vk::F));
    other.hide();
    QApplication::setActiveWindow(w.form1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w.form1; }, 2000));

    // An F still counted as held would make this chord "b".
    EXPECT_EQ(w.Play("+D -D"), std::vector<std::string>{","}) << "D alone, not F with D";
}

TEST(MainWindowKeys, BrailleKeyboardSwitchPlaysItsFigureAndIsStored) {
    MainWindow w;
    auto* item = w.form1->braillekeyboarditem;
    EXPECT_EQ(item->shortcut().toString().toStdString(), "Ctrl+B");
    EXPECT_EQ(item->text().toStdString(), "&Braillská klávesnice");
    ASSERT_FALSE(item->isChecked());

    w.ui.device->calls.clear();
    // QTest::keyClick also offers the key to Qt's shortcut handling, which an event sent straight
    // to the widget by Down does not go through.
    QTest::keyClick(w.form1->printmemo, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(w.ui.app->chord.brailleKeysOn);
    // On plays the lower note and then the higher, off the reverse, so the order has to be checked
    // as well as the pitches.
    EXPECT_EQ(w.Notes(), (std::vector<std::string>{"snd13 frequency 25600", "snd13 frequency 38400"}));
    EXPECT_EQ(w.Setting("keyboard", "braillekeys"), "1");
    EXPECT_EQ(w.Play("+F -F"), std::vector<std::string>{"a"});

    w.ui.device->calls.clear();
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w.ui.app->chord.brailleKeysOn);
    EXPECT_EQ(w.Notes(), (std::vector<std::string>{"snd13 frequency 38400", "snd13 frequency 25600"}));
    EXPECT_EQ(w.Setting("keyboard", "braillekeys"), "0");
    EXPECT_EQ(w.Play("+F -F"), std::vector<std::string>{"f"});

    // With device sounds off the switch is silent but still works.
    w.ui.app->runtime.state.deviceSoundsOn = false;
    w.ui.device->calls.clear();
    item->trigger();
    EXPECT_EQ(w.Notes(), std::vector<std::string>{});
    EXPECT_EQ(w.Setting("keyboard", "braillekeys"), "1");
    // The sound flag was changed in memory only; after the switch the file is expected to hold it
    // too.
    EXPECT_EQ(w.Setting("sounds", "tavelasounds"), "0");
    EXPECT_TRUE(w.ui.errors.empty());
}

TEST(MainWindowKeys, BrailleKeyboardStateSurvivesARestart) {
    // Both values are tried, because a default could satisfy one of them without the setting being
    // read.
    for (bool on : {true, false}) {
        UiAppOptions options;
        options.settingsText = std::string("[keyboard]\r\nbraillekeys=") + (on ? "1" : "0") + "\r\n";
        MainWindow w(options);
        EXPECT_EQ(w.form1->braillekeyboarditem->isChecked(), on);
        EXPECT_EQ(w.ui.app->chord.brailleKeysOn, on);
        // The same script tells the modes apart. As a chord it gives "b" at D's release; as plain
        // typing it gives "d", and F's later release leaves the buffer empty.
        EXPECT_EQ(w.Play("+F +D -D -F"), (on ? std::vector<std::string>{"b", ""}
                                              : std::vector<std::string>{"d", ""}));
    }
}

TEST(MainWindowKeys, UpPressedFasterThanTheReviewOpensOpensItOnceEachWithoutNesting) {
    MainWindow w;
    tavtest::TestVoiceEngine& engine = w.ui.PrepareVoice();
    tavtest::StackProbe probe;
    probe.Attach(engine);
    w.ui.app->programStarted = true;
    VirtualScreenCloser closer(w.ui.windows->form6.get());
    // Each opening waits for its signal and for the review to close; the
    // presses behind it wait their turn in the main window.
    constexpr int kPresses = 200;
    // All presses are queued before the event loop runs, so the rest are already waiting when the
    // first opening starts its own loop.
    for (int i = 0; i < kPresses; ++i) tavtest::PostClick(w.form1->printmemo, Qt::Key_Up);
    // Also waits for the dialog to be hidden, since the closer counts an opening before it closes
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closer.opened == kPresses && !w.ui.windows->form6->isVisible(); }, 20000))
        << "opened " << closer.opened << " times";
    // Gives a surplus opening time to show up before the exact count is checked.
    QTest::qWait(20);
    EXPECT_EQ(closer.opened, kPresses);
    // If each opening ran inside the one before, the stack would grow with the number of presses;
    // handled in turn, it stays under a fixed bound.
    EXPECT_LT(probe.Spread(), tavtest::kStackBound) << "the stack grew by " << probe.Spread() << " bytes";
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
}

TEST(MainWindowKeys, ARunStartedInsideAKeysWaitTakesTheKeysAsTheyCome) {
    UiAppOptions options;
    // Speech that takes a while leaves time for the events queued from onSpeak to arrive while it
    // is still going on.
    options.finish = tavtest::Finish::AfterDelay;
    options.delayMs = 50;
    MainWindow w(options);
    auto* form2 = w.ui.windows->form2.get();
    {
        // A complete first run, answered with "a" and "1". The block ends this driver before a
        // second one is set on the same dialog.
        tavtest::ModalDriver answerer(form2, form2->inputedit, {"a", "1"});
        w.form1->Startsubmenu->trigger();
        ASSERT_EQ(answerer.Left(), 0u);
    }
    ASSERT_TRUE(w.ui.app->programStarted);
    // Makes created.back() below valid.
    ASSERT_FALSE(w.ui.enumerator->created.empty());

    // Up opens the review; while "end of screen" is spoken after it closes,
    // still inside the Up key's handler, the user starts a run; while the
    // run's first line is spoken, the user types a key in the main window.
    const std::string endOfScreen = w.ui.app->texts.Text(tav::TextId::EndOfScreen);
    bool runStarted = false, keyTyped = false;
    std::string bufferAfterKey = "(not typed)";
    // Called from the engine while it speaks, so it only queues the next step with a zero timer
    // and lets the event loop perform it. Each flag is set before queuing, so later speech cannot
    // queue the same step twice.
    auto onSpeak = [&](const std::string& text) {
        if (!runStarted && text == endOfScreen) {
            runStarted = true;
            QTimer::singleShot(0, w.form1, [&] { w.form1->Startsubmenu->trigger(); });
        } else if (runStarted && !keyTyped && w.form1->Running()) {
            keyTyped = true;
            QTimer::singleShot(0, w.form1, [&] {
                w.Down(Qt::Key_X, "x");
                w.Up(Qt::Key_X, "x");
                bufferAfterKey = w.Buffer();
            });
        }
    };
    // Every run creates its voice anew.
    w.ui.enumerator->created.back()->onSpeak = onSpeak;
    w.ui.enumerator->configure = [&](tavtest::TestVoiceEngine& engine) { engine.onSpeak = onSpeak; };
    VirtualScreenCloser closer(w.ui.windows->form6.get());
    tavtest::ModalDriver answerer(form2, form2->inputedit, {"a", "1"});
    // Returns only after the review, the closing speech and the run started within it have all
    // finished, so the results can be checked without waiting.
    QTest::keyPress(w.form1->printmemo, Qt::Key_Up);
    QTest::keyRelease(w.form1->printmemo, Qt::Key_Up);

    EXPECT_EQ(closer.opened, 1);
    EXPECT_TRUE(runStarted);
    EXPECT_TRUE(keyTyped);
    EXPECT_EQ(Hex(bufferAfterKey), Hex("x")) << "the key reached the running program at once";
    EXPECT_EQ(answerer.Left(), 0u) << "the run went on to its end";
    EXPECT_TRUE(w.form1->Startsubmenu->isEnabled());
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
    // The hooks refer to locals of this test, which are destroyed before w, so they are removed
    // while those locals still exist.
    w.ui.enumerator->configure = nullptr;
    w.ui.enumerator->created.back()->onSpeak = nullptr;
}

TEST(MainWindowKeys, AHeldShortcutSwitchesInTurnWithoutNesting) {
    MainWindow w;
    auto* item = w.form1->braillekeyboarditem;
    ASSERT_FALSE(item->isChecked());
    w.ui.device->calls.clear();
    // Ctrl+B held: the shortcut repeats faster than the switch's figure plays.
    // The repeats come through the event loop, as the window system's do,
    // so each can arrive inside an earlier switch's wait; where they arrive
    // shows how deep the switches nest.
    constexpr int kRepeats = 301;
    std::uintptr_t lowest = std::numeric_limits<std::uintptr_t>::max(), highest = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QMetaObject::invokeMethod(
            item,
            [&] {
                // The address of a local stands for the current stack depth. Nested switches would
                // push it further with every repeat, widening the gap between lowest and highest.
                char local;
                lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(&local));
                highest = std::max(highest, reinterpret_cast<std::uintptr_t>(&local));
                item->trigger();
            },
            Qt::QueuedConnection);
    }
    const std::vector<std::string> on = {"snd13 frequency 25600", "snd13 frequency 38400"};
    const std::vector<std::string> off = {"snd13 frequency 38400", "snd13 frequency 25600"};
    std::vector<std::string> expected;
    for (int i = 0; i < kRepeats; ++i) {
        const auto& figure = i % 2 ? off : on;
        expected.insert(expected.end(), figure.begin(), figure.end());
    }
    // The queued calls refer to locals of this test, so they have to run before it ends. Only the
    // number of notes is awaited here; the pause after it lets surplus notes appear, and the
    // contents are compared later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Notes().size() == expected.size(); }, 20000));
    QTest::qWait(150);
    const auto notes = w.Notes();
    size_t firstDifference = 0;
    while (firstDifference < std::min(notes.size(), expected.size()) &&
           notes[firstDifference] == expected[firstDifference])
        ++firstDifference;
    // Compared as a plain truth value, so a failure reports the first differing index and not two
    // lists of hundreds of lines.
    EXPECT_TRUE(notes == expected) << "each switch plays its own figure, in turn: " << notes.size() << " notes of "
                                   << expected.size() << ", the first difference at " << firstDifference;
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(w.ui.app->chord.brailleKeysOn);
    EXPECT_EQ(w.Setting("keyboard", "braillekeys"), "1");
    EXPECT_LT(highest - lowest, tavtest::kStackBound) << "the stack grew by " << highest - lowest << " bytes";
    EXPECT_TRUE(w.ui.errors.empty()) << tavtest::Dump(w.ui.errors);
}

TEST(MainWindowKeysDeathTest, AltF4WritesTheMemoryImageAndEnds) {
    // The fast style forks without running the test program again, so the child continues with the
    // window already built above.
    GTEST_FLAG_SET(death_test_style, "fast");
    UiAppOptions options;
    options.realEnd = true;
    MainWindow w(options);
    const std::string ram = w.ui.folder.File("ram.dat");
    // The file must be absent now, so that finding it later proves the child wrote it.
    ASSERT_FALSE(std::filesystem::exists(ram));
    // The byte is changed in the child's copy of memory only, and the parent sees it solely
    // through the file. If the key failed to end the process, exit code 3 would fail the test.
    EXPECT_EXIT(
        {
            w.ui.app->runtime.state.ramImage[4096] = 0x5A;
            w.Down(Qt::Key_Alt);
            w.Down(Qt::Key_F4, "", Qt::AltModifier);
            std::_Exit(3);  // not reached: Alt+F4 ends the process
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(std::filesystem::exists(ram));
    std::ifstream in(ram, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops the test on a short file before byte 4096 is read.
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4096]), 0x5A);
}

TEST(MainWindowKeysDeathTest, AltF4InTheInputDialogDuringARunWritesTheMemoryImageAndEnds) {
    GTEST_FLAG_SET(death_test_style, "fast");
    UiAppOptions options;
    options.realEnd = true;
    MainWindow w(options);
    const std::string ram = w.ui.folder.File("ram.dat");
    // The key is arranged before the run is triggered, because the trigger blocks while the input
    // dialog is open. Here the process ends from inside that dialog's own event loop.
    EXPECT_EXIT(
        {
            auto* form2 = w.ui.windows->form2.get();
            tavtest::WhenModalActive(form2, [form2] {
                QTest::keyClick(form2->inputedit, Qt::Key_F4, Qt::AltModifier);
            });
            w.form1->Startsubmenu->trigger();
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
    // file_size throws if the file does not exist, which also fails the test.
    EXPECT_EQ(std::filesystem::file_size(ram), 65536u);
}

}  // namespace
