#include <gtest/gtest.h>

#include <QPushButton>

#include "keyboard/forms/tform2.h"
#include "ui_app.h"

namespace {

using tavtest::UiApp;

// The input dialog with a ready in-process engine, opened as INPUT opens it.
struct DialogFixture {
    DialogFixture() {
        ui.Start();
        auto& speech = ui.app->speech;
        speech.flags.voiceAllowed = speech.flags.engineReady = true;
        speech.SetSapi4Engine(&engine);
        engine.Register(&speech);
        form = ui.app->form2.get();
    }

    // Opens the dialog, runs the key script once it is active, returns INPUT's view.
    bool Ask(std::function<void()> script, std::string& answer) {
        tavtest::WhenActive(form, [this, script] {
            QTest::qWaitFor([this] { return QApplication::focusWidget() == form->inputedit; }, 2000);
            ui.heard.clear();
            ui.device->calls.clear();
            script();
            if (form->isVisible()) form->reject();
        });
        return ui.app->ShowInputDialog(answer);
    }

    std::string KeyText(char c) { return tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf(c).value_or("")); }

    std::vector<std::string> Sounds() {
        std::vector<std::string> played;
        for (const auto& call : ui.device->calls)
            if (call.find(" play") != std::string::npos) played.push_back(call);
        return played;
    }

    UiApp ui;
    tavtest::TestVoiceEngine engine{ui.pump, "Jakub", &ui.heard};
    tav::TForm2* form = nullptr;
};

TEST(InputDialog, TypedKeysAreEchoedAndEnterConfirms) {
    DialogFixture f;
    std::vector<std::string> heard;
    std::string answer;
    bool ok = f.Ask(
        [&] {
            QTest::keyClicks(f.form->inputedit, "ab");
            heard = f.ui.Heard();
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "ab");
    EXPECT_EQ(heard, (std::vector<std::string>{f.KeyText('a'), f.KeyText('b')}));
    EXPECT_FALSE(f.KeyText('a').empty());
}

TEST(InputDialog, CapitalLetterPlaysTheCapitalToneBeforeItsEcho) {
    DialogFixture f;
    std::string answer;
    std::vector<std::string> sounds;
    f.Ask(
        [&] {
            QTest::keyClick(f.form->inputedit, 'A', Qt::ShiftModifier);
            sounds = f.ui.device->calls;
        },
        answer);
    const std::vector<std::string> tone = {"find snd11", "snd11 looped", "snd11 frequency 128000",
                                           "snd11 volume 0", "snd11 play", "snd11 stop"};
    EXPECT_EQ(sounds, tone);
}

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
            QTest::qWaitFor([&] { return QApplication::focusWidget() == f.form->Enterbitbtn; }, 1000);
            onButton = f.ui.Heard();
            f.ui.heard.clear();
            QTest::keyClick(f.form->Enterbitbtn, Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::qWaitFor([&] { return QApplication::focusWidget() == f.form->inputedit; }, 1000);
            backOnEdit = f.ui.Heard();
        },
        answer);
    EXPECT_TRUE(atOpen.empty());
    EXPECT_EQ(onButton, std::vector<std::string>{"Ok"});
    ASSERT_FALSE(backOnEdit.empty());
    EXPECT_EQ(backOnEdit.back(), "ano");
}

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
            f.form->inputedit->insert(QString::fromUtf8("ž€日"));
            QTest::keyClick(f.form->inputedit, Qt::Key_Return);
        },
        answer);
    EXPECT_EQ(tav::Cp1250ToUtf8(answer), "ž€?");
}

}  // namespace
