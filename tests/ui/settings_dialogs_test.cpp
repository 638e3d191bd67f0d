/*
 * Drives the environment, sounds and about dialogs of a started UiApp with simulated keys and
 * clicks, then checks captions, runtime state, messages and the settings file. A test queues its
 * steps with Drive and then calls whatever opens the dialog. That call blocks until the dialog
 * closes, so Drive has to come first, and values seen while the dialog is open are copied into
 * locals and compared afterwards. The language and the volume change in memory as soon as they are
 * picked, whereas the file is written on OK; many tests compare both sides of that split.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <climits>
#include <optional>

#include "app/in_process_voice.h"
#include "platform/profile.h"
#include "ui_app.h"
#include "windows/about_box.h"
#include "windows/environment_dialog.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/sounds_dialog.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;

// Expected after a switch from Czech to English: the announcement is worded in the language just
// chosen, not in the one the program was started with.
const char* const kRestartMessageEnglish = "Your changes will be applied after you restart the program.";

UiAppOptions WithSettings(const std::string& text) {
    UiAppOptions options;
    options.settingsText = text;
    return options;
}

// The raw bytes, not parsed values, so that a before/after comparison also notices a rewrite that
// leaves the values alone but changes order, spacing or line ends.
std::string SettingsBytes(UiApp& ui) {
    return tavtest::ReadBytes(ui.folder.File("tavela.ini"));
}

// Reads and parses the file again at each call, so the result is what is on disk now and not what
// the program holds in memory. An empty optional equals no string, so a missing value fails a
// comparison instead of passing as empty text.
std::optional<std::string> Setting(UiApp& ui, const char* section, const char* key) {
    return tav::ProfileText(SettingsBytes(ui)).Find(section, key);
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Runs the steps once the modal dialog is the active window with the focus
// inside it; a dialog the steps leave open is closed so the test cannot hang.
template <typename F>
void Drive(QDialog* dialog, F steps) {
    // This only registers the steps; they run later, inside the modal loop. The callable is
    // copied, but the tests' lambdas capture their locals by reference, so the dialog has to be
    // opened before those locals go out of scope.
    tavtest::WhenModalActive(dialog, [dialog, steps] {
        steps();
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the steps left the dialog open";
            dialog->reject();
        }
    }).OnlyWhen([dialog] {
        // There may be no focused widget yet when the window turns active. Starting the steps then
        // would make the first Press fail for want of a target.
        QWidget* focus = QApplication::focusWidget();
        return focus && dialog->isAncestorOf(focus);
    });
}

// Looks the focus up afresh for each key, so a Tab decides where the next key goes. A failed
// ASSERT leaves only this helper: the remaining steps of the caller still run.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
}

std::vector<std::string> TestTones(UiApp& ui) {
    std::vector<std::string> tones;
    // Keeps the calls whose name starts with snd11, in the order the device received them; rfind
    // with position 0 is a prefix test.
    for (const auto& call : ui.device->calls)
        if (call.rfind("snd11", 0) == 0) tones.push_back(call);
    return tones;
}

// environment dialog

TEST(EnvironmentDialog, CreationListsTheLanguagesAndCaptionsInTheStoredOne) {
    UiApp ui(WithSettings("[environment]\r\nlanguage=3000\r\n"));
    ui.Start();
    auto* form3 = ui.windows->form3.get();

    // The dialog has not been opened here: the list and the captions are already in place once
    // Start returns.
    ASSERT_EQ(form3->ItemCount(), 3);
    // Pairs each caption with its button's id in the group. The id is the language base itself,
    // the same number the settings file stores.
    std::vector<std::pair<std::string, int>> items;
    for (int i = 0; i < form3->ItemCount(); ++i)
        items.emplace_back(Utf8(form3->Item(i)->text()), form3->languageButtons->id(form3->Item(i)));
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{
                         {"Čeština", 1000}, {"English", 2000}, {"Slovenčina", 3000}}));
    EXPECT_EQ(ui.app->texts.languageBase, 3000);
    EXPECT_EQ(Utf8(form3->windowTitle()), "Nastavenie prostredia");
    EXPECT_EQ(Utf8(form3->languagergroup->title()), "&jazyk");
    EXPECT_EQ(Utf8(form3->okbitbtn->text()), "&Ok");
    EXPECT_EQ(Utf8(form3->cancelbitbtn->text()), "Zrušiť");
    EXPECT_TRUE(form3->okbitbtn->isDefault());
}

TEST(EnvironmentDialog, OpeningSelectsTheLanguageInForce) {
    // The last two rows hold bases that no listed language has: 1500 selects Czech and 4000
    // selects Slovak. After the opening the base in force is that of the selected language, 1000
    // or 3000, no longer the stored number.
    struct Case {
        const char* name;
        int stored;
        int selected;
        int baseAfterOpening;
        const char* title;
    } cases[] = {
        {"Czech", 1000, 0, 1000, "Nastavení prostředí"},
        {"English", 2000, 1, 2000, "environment settings"},
        {"Slovak", 3000, 2, 3000, "Nastavenie prostredia"},
        {"hand-written base between two languages", 1500, 0, 1000, "Nastavení prostředí"},
        {"hand-written base beyond the list", 4000, 2, 3000, "Nastavenie prostredia"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui(WithSettings("[environment]\r\nlanguage=" + std::to_string(c.stored) + "\r\n"));
        ui.Start();
        auto* form3 = ui.windows->form3.get();
        const std::string before = SettingsBytes(ui);
        // No item has index -1, so a run in which the steps did not execute cannot pass for a
        // selection of the first language.
        int selected = -1;
        QWidget* focus = nullptr;
        std::string title;
        Drive(form3, [&] {
            selected = form3->ItemIndex();
            focus = QApplication::focusWidget();
            title = Utf8(form3->windowTitle());
            Press(Qt::Key_Escape);
        });
        form3->environmentsubmenuClick();
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(focus, form3->Item(c.selected));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(ui.app->texts.languageBase, c.baseAfterOpening);
        // Adjusting an odd base such as 1500 happens in memory; opening and leaving with Esc
        // writes nothing back.
        EXPECT_EQ(SettingsBytes(ui), before);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST(EnvironmentDialog, EnglishConfirmedIsSavedAndAnnouncedInEnglishWhileMenusStayCzech) {
    UiApp ui;
    ui.Start();
    auto* form3 = ui.windows->form3.get();
    std::string titleAfterPick, okAfterPick;
    // Down moves the selection from Czech to English, and the captions are read before Enter to
    // show that the dialog changes its language on selection, without waiting for OK.
    Drive(form3, [&] {
        Press(Qt::Key_Down);
        titleAfterPick = Utf8(form3->windowTitle());
        okAfterPick = Utf8(form3->okbitbtn->text());
        Press(Qt::Key_Return);
    });
    form3->environmentsubmenuClick();

    EXPECT_EQ(titleAfterPick, "environment settings");
    EXPECT_EQ(okAfterPick, "&OK");
    EXPECT_EQ(ui.messages, (std::vector<std::string>{kRestartMessageEnglish}));
    EXPECT_EQ(Setting(ui, "environment", "language"), "2000");
    auto* form1 = ui.windows->form1.get();
    // Captions already set on the menus stay Czech, but a text fetched after the change comes in
    // English, hence "ready" below. The restart message covers the difference.
    EXPECT_EQ(Utf8(form1->settingsmenu->title()), "Na&stavení");
    EXPECT_EQ(Utf8(form1->soundssubmenu->text()), "&Zvuky...");
    EXPECT_EQ(tav::Cp1250ToUtf8(ui.app->texts.Text(tav::TextId::Ready)), "ready");
    EXPECT_TRUE(ui.heard.empty());
}

// The message depends on whether the confirmed language differs from the one at opening, not on
// whether the selection moved in between. OK still saves, so the file holds 1000.
TEST(EnvironmentDialog, EnglishThenCzechAgainWritesCzechWithoutMessage) {
    UiApp ui;
    ui.Start();
    auto* form3 = ui.windows->form3.get();
    std::string titleInBetween;
    Drive(form3, [&] {
        Press(Qt::Key_Down);
        titleInBetween = Utf8(form3->windowTitle());
        Press(Qt::Key_Up);
        Press(Qt::Key_Return);
    });
    form3->environmentsubmenuClick();

    EXPECT_EQ(titleInBetween, "environment settings");
    EXPECT_EQ(Utf8(form3->windowTitle()), "Nastavení prostředí");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Setting(ui, "environment", "language"), "1000");
    EXPECT_EQ(ui.app->texts.languageBase, 1000);
}

TEST(EnvironmentDialog, DismissedChoiceIsNotSavedAndTheOpeningLanguageComesBack) {
    // Three ways out that must all count as a cancel. Each is tried with English already selected,
    // so the dialog has a live change of language to take back.
    struct Case {
        const char* name;
        std::function<void(tav::TForm3*)> dismiss;
    } cases[] = {
        {"Esc", [](tav::TForm3*) { Press(Qt::Key_Escape); }},
        {"Cancel button", [](tav::TForm3* form) { QTest::mouseClick(form->cancelbitbtn, Qt::LeftButton); }},
        {"close box", [](tav::TForm3* form) { form->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        ui.Start();
        auto* form3 = ui.windows->form3.get();
        const std::string before = SettingsBytes(ui);
        Drive(form3, [&] {
            Press(Qt::Key_Down);
            c.dismiss(form3);
        });
        form3->environmentsubmenuClick();
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(SettingsBytes(ui), before);
        EXPECT_EQ(ui.app->texts.languageBase, 1000);
        EXPECT_EQ(Utf8(form3->windowTitle()), "Nastavení prostředí");

        // A second opening shows that the selection was put back too, and not just the window
        // title and the base in memory.
        int selected = -1;
        std::string title;
        Drive(form3, [&] {
            selected = form3->ItemIndex();
            title = Utf8(form3->windowTitle());
            Press(Qt::Key_Escape);
        });
        form3->environmentsubmenuClick();
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(title, "Nastavení prostředí");
        EXPECT_EQ(ui.app->settings.LoadLanguageSetting(), 1000);

        // The word printed when the program ends is fetched then, in Czech.
        tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
        ui.windows->form1->Startsubmenu->trigger();
        // Both queued answers have been taken, so the program really ran to its end and the last
        // word heard is its closing one.
        EXPECT_EQ(answerer.Left(), 0u);
        auto heard = ui.Heard();
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // spoken.
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), "hotovo");
        EXPECT_TRUE(ui.errors.empty());
    }
}

// Enter on a focused button presses that button; from any other control it
// presses the default button (OK).
TEST(SettingsDialogs, EnterPressesTheFocusedButtonAndTheDefaultOneFromOtherControls) {
    // The tab counts rely on the tab order. The language group is a single stop, so one Tab leads
    // to OK; in the sounds dialog the stops are the voice box, the device sounds box, the volume
    // bar, OK and Cancel. An empty focusName skips the check of where Enter was pressed.
    struct Case {
        const char* name;
        bool soundsDialog;
        int tabs;                // from the control that has the focus when the dialog opens
        const char* focusName;   // where Enter is pressed
        bool saved;
    } cases[] = {
        {"environment: Enter in the language group", false, 0, "", true},
        {"environment: Enter on OK", false, 1, "okbitbtn", true},
        {"environment: Enter on Cancel", false, 2, "cancelbitbtn", false},
        {"sounds: Enter on the check box", true, 0, "voicecheckbox", true},
        {"sounds: Enter on the volume bar", true, 2, "sndvoltrackbar", true},
        {"sounds: Enter on OK", true, 3, "okbitbtn", true},
        {"sounds: Enter on Cancel", true, 4, "cancelbitbtn", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The voice starts switched on so that Space on its box switches it off. The setting then
        // goes from 1 to 0, a change that tells a save from a cancel.
        UiApp ui(WithSettings("[voice]\r\nvoiceallowed=1\r\n"));
        ui.Start();
        const std::string before = SettingsBytes(ui);
        QDialog* dialog = c.soundsDialog ? static_cast<QDialog*>(ui.windows->form5.get())
                                         : static_cast<QDialog*>(ui.windows->form3.get());
        std::string focusedAtEnter;
        // A change is made before moving on, since otherwise a saved and a cancelled dialog could
        // leave the same file behind.
        Drive(dialog, [&] {
            // A change to save: the voice switched off, or English chosen.
            Press(c.soundsDialog ? Qt::Key_Space : Qt::Key_Down);
            for (int i = 0; i < c.tabs; ++i) Press(Qt::Key_Tab);
            focusedAtEnter = QApplication::focusWidget()->objectName().toStdString();
            Press(Qt::Key_Return);
        });
        if (c.soundsDialog) ui.windows->form5->soundssubmenuClick();
        else ui.windows->form3->environmentsubmenuClick();

        if (*c.focusName) {
            EXPECT_EQ(focusedAtEnter, c.focusName);
        }
        // On Cancel the file must be byte for byte the same and no restart message may appear,
        // even though English had been selected.
        if (!c.saved) {
            EXPECT_EQ(SettingsBytes(ui), before);
            EXPECT_TRUE(ui.messages.empty());
        } else if (c.soundsDialog) {
            EXPECT_EQ(Setting(ui, "voice", "voiceallowed"), "0");
        } else {
            EXPECT_EQ(Setting(ui, "environment", "language"), "2000");
            EXPECT_EQ(ui.messages, (std::vector<std::string>{kRestartMessageEnglish}));
        }
    }
}

// sounds dialog

TEST(SoundsDialog, VolumeScaleIsOneDecibelPerStep) {
    // The volume is position * 100 - 10000: position 75 gives 7500 - 10000 = -2500.
    struct Case {
        int position;
        int volume;
    } toVolume[] = {{0, -10000}, {75, -2500}, {100, 0}, {1, -9900}};
    for (const auto& c : toVolume) EXPECT_EQ(tav::TForm5::VolumeOfPosition(c.position), c.volume) << c.position;

    // The way back rounds down to a whole step: -2550 is 7450 above the bottom, which gives 74.
    // Dividing -2550 by 100 first would truncate to -25 and give 75. Values outside the scale are
    // held at 0 or 100, and INT_MAX would overflow if 10000 were added before that limit is
    // applied.
    struct Back {
        int volume;
        int position;
    } toPosition[] = {{-10000, 0}, {-2500, 75}, {-2550, 74}, {-2599, 74}, {-1, 99}, {0, 100},
                      {-10050, 0}, {-30000, 0}, {500, 100}, {INT_MIN, 0},   {INT_MAX, 100}};
    for (const auto& c : toPosition) EXPECT_EQ(tav::TForm5::PositionOfVolume(c.volume), c.position) << c.volume;
}

TEST(SoundsDialog, CaptionsAndControlsAsCreated) {
    UiApp ui(WithSettings("[environment]\r\nlanguage=2000\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    EXPECT_EQ(Utf8(form5->windowTitle()), "Sounds settings");
    EXPECT_EQ(Utf8(form5->voicecheckbox->text()), "Use the &voice");
    EXPECT_EQ(Utf8(form5->tavelasoundschk->text()), "&Tavela sounds");
    EXPECT_EQ(Utf8(form5->sndvolstatic->text()), "Sound vo&lume");
    EXPECT_EQ(Utf8(form5->okbitbtn->text()), "&OK");
    EXPECT_EQ(Utf8(form5->cancelbitbtn->text()), "Cancel");
    // The buddy link is what lets the label's access key, Alt+L in English, move the focus to the
    // bar.
    EXPECT_EQ(form5->sndvolstatic->buddy(), form5->sndvoltrackbar);
    EXPECT_EQ(form5->sndvoltrackbar->minimum(), 0);
    EXPECT_EQ(form5->sndvoltrackbar->maximum(), 100);
    // The key tests count on these steps: an arrow key moves the bar by 1, which is 100 in volume,
    // and a page key by 2, which is 200.
    EXPECT_EQ(form5->sndvoltrackbar->singleStep(), 1);
    EXPECT_EQ(form5->sndvoltrackbar->pageStep(), 2);
    EXPECT_TRUE(form5->okbitbtn->isDefault());
}

TEST(SoundsDialog, TrackBarKeysSetTheVolumeAtOnceWithATestToneAndOkSavesIt) {
    UiApp ui(WithSettings("[sounds]\r\ntavelasounds=1\r\nsndvolume=-2500\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    // Each row starts where the one before ended. The bar opens at 75, Left gives 74, PageUp adds
    // 2 for 76, Home jumps to 0, Right gives 1 and End 100.
    struct Step {
        Qt::Key key;
        int position;
        int volume;
    } steps[] = {{Qt::Key_Left, 74, -2600}, {Qt::Key_PageUp, 76, -2400}, {Qt::Key_Home, 0, -10000},
                 {Qt::Key_Right, 1, -9900}, {Qt::Key_End, 100, 0}};
    int openedAt = -1;
    bool openingWasSilent = false;
    QWidget* focusAfterAccessKey = nullptr;
    std::vector<std::pair<int, int>> seen;
    Drive(form5, [&] {
        openedAt = form5->sndvoltrackbar->value();
        // Placing the bar at the stored volume while opening must not sound like a move by the
        // user.
        openingWasSilent = TestTones(ui).empty();
        Press(Qt::Key_L, Qt::AltModifier);
        focusAfterAccessKey = QApplication::focusWidget();
        // If the access key missed the bar, the steps below still act on it, so the wrong focus is
        // reported once by its own check and does not spoil the other results.
        if (focusAfterAccessKey != form5->sndvoltrackbar) form5->sndvoltrackbar->setFocus();
        for (const auto& s : steps) {
            Press(s.key);
            // Read directly after the key, with the dialog still open, to show that the runtime
            // takes the new volume without waiting for OK.
            seen.emplace_back(form5->sndvoltrackbar->value(), ui.app->runtime.state.soundVolume);
        }
        Press(Qt::Key_Return);
    });
    form5->soundssubmenuClick();

    EXPECT_EQ(openedAt, 75);
    EXPECT_TRUE(openingWasSilent);
    EXPECT_EQ(focusAfterAccessKey, form5->sndvoltrackbar);
    std::vector<std::pair<int, int>> expected;
    std::vector<std::string> tones;
    for (const auto& s : steps) {
        expected.emplace_back(s.position, s.volume);
        // One move makes exactly these five device calls, in this order, with the volume set
        // before the tone plays. The comparison covers the complete log, so an extra or missing
        // tone fails as well.
        for (std::string call : std::vector<std::string>{"snd11 looped", "snd11 frequency 64000", "snd11 volume " + std::to_string(s.volume),
                                 "snd11 play", "snd11 stop"})
            tones.push_back(call);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(TestTones(ui), tones);
    EXPECT_EQ(ui.app->runtime.state.soundVolume, 0);
    EXPECT_EQ(Setting(ui, "sounds", "sndvolume"), "0");
    EXPECT_EQ(Setting(ui, "sounds", "tavelasounds"), "1");
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(ui.heard.empty()) << "the dialog does not speak";
}

TEST(SoundsDialog, StoredVolumeBetweenStepsDropsToTheStepBelowWhenFirstShown) {
    UiApp ui(WithSettings("[sounds]\r\nsndvolume=-2550\r\n"));
    ui.Start();
    // Loading keeps the stored -2550 as it is. Showing the dialog is what moves it to a whole
    // step.
    EXPECT_EQ(ui.app->runtime.state.soundVolume, -2550);
    auto* form5 = ui.windows->form5.get();
    const std::string before = SettingsBytes(ui);
    int shown = -1, volumeWhileOpen = 0;
    Drive(form5, [&] {
        shown = form5->sndvoltrackbar->value();
        volumeWhileOpen = ui.app->runtime.state.soundVolume;
        Press(Qt::Key_Escape);
    });
    form5->soundssubmenuClick();
    // -2550 shows as position 74, and 74 stands for -2600. Esc does not bring -2550 back to the
    // runtime, yet the file keeps it, because nothing was saved.
    EXPECT_EQ(shown, 74);
    EXPECT_EQ(volumeWhileOpen, -2600);
    EXPECT_EQ(ui.app->runtime.state.soundVolume, -2600);
    EXPECT_TRUE(TestTones(ui).empty());
    EXPECT_EQ(SettingsBytes(ui), before);
}

TEST(SoundsDialog, CancelRestoresTheOpeningVolumeAfterTonesAtTheNewOne) {
    UiApp ui(WithSettings("[sounds]\r\ntavelasounds=1\r\nsndvolume=-2500\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    const std::string before = SettingsBytes(ui);
    Drive(form5, [&] {
        // The dialog opens with the focus on the voice box, so the bar needs the focus before the
        // arrow keys can move it.
        form5->sndvoltrackbar->setFocus();
        Press(Qt::Key_Left);
        Press(Qt::Key_Left);
        Press(Qt::Key_PageDown);
        Press(Qt::Key_Escape);
    });
    form5->soundssubmenuClick();

    std::vector<std::string> volumes;
    for (const auto& call : TestTones(ui))
        if (call.find("volume") != std::string::npos) volumes.push_back(call);
    // From 75 the keys lead to 74, 73 and 71, so the tones sound at -2600, -2700 and -2900. Esc
    // then returns the runtime to -2500.
    EXPECT_EQ(volumes, (std::vector<std::string>{"snd11 volume -2600", "snd11 volume -2700", "snd11 volume -2900"}));
    EXPECT_EQ(ui.app->runtime.state.soundVolume, -2500);
    EXPECT_EQ(form5->sndvoltrackbar->value(), 71) << "the bar keeps its place until the next opening";
    EXPECT_EQ(SettingsBytes(ui), before);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(SoundsDialog, DeviceSoundsBoxSwitchesTheTrackBarAtOnceAndTheSwitchInForceSilencesTheTone) {
    UiApp ui(WithSettings("[sounds]\r\ntavelasounds=0\r\nsndvolume=-2500\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    // Four readings: at opening, then after each of three presses of Space. The last press leaves
    // the box ticked, because a disabled bar takes no focus and the next Tab would pass it by.
    std::vector<bool> enabled;
    int volumeAfterMove = 0;
    Drive(form5, [&] {
        enabled.push_back(form5->sndvoltrackbar->isEnabled());
        Press(Qt::Key_Tab);
        Press(Qt::Key_Space);
        enabled.push_back(form5->sndvoltrackbar->isEnabled());
        Press(Qt::Key_Space);
        enabled.push_back(form5->sndvoltrackbar->isEnabled());
        Press(Qt::Key_Space);
        enabled.push_back(form5->sndvoltrackbar->isEnabled());
        Press(Qt::Key_Tab);
        Press(Qt::Key_Left);
        volumeAfterMove = ui.app->runtime.state.soundVolume;
        Press(Qt::Key_Escape);
    });
    form5->soundssubmenuClick();

    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(volumeAfterMove, -2600);
    // The tone obeys the switch held in the runtime, not the ticked box. The bar can be moved and
    // its volume applied, but no tone sounds before OK has put the box into force.
    EXPECT_TRUE(TestTones(ui).empty()) << "device sounds are off until OK";
    EXPECT_FALSE(ui.app->runtime.state.deviceSoundsOn);
    EXPECT_EQ(ui.app->runtime.state.soundVolume, -2500);
}

TEST(SoundsDialog, VoiceSwitchedOnWithoutVoicesStaysOffWhileOtherChoicesAreSaved) {
    UiAppOptions options;
    // With no voices to be had, ticking the voice box can't be honoured, and OK has to cope with
    // that.
    options.sapi4Available = false;
    UiApp ui(options);
    ui.Start();
    ASSERT_FALSE(ui.app->voice->VoiceAllowed());
    auto* form5 = ui.windows->form5.get();
    // Starts as true so that a false afterwards proves that the steps ran and that unticking the
    // box disabled the bar.
    bool trackBarEnabledAfterUncheck = true;
    QWidget* firstFocus = nullptr;
    Drive(form5, [&] {
        firstFocus = QApplication::focusWidget();
        Press(Qt::Key_Space);
        Press(Qt::Key_Tab);
        Press(Qt::Key_Space);
        trackBarEnabledAfterUncheck = form5->sndvoltrackbar->isEnabled();
        Press(Qt::Key_Return);
    });
    form5->soundssubmenuClick();

    EXPECT_EQ(firstFocus, form5->voicecheckbox);
    EXPECT_FALSE(trackBarEnabledAfterUncheck);
    // The refusal concerns the voice alone: its box is unticked again and 0 is saved for it, while
    // switching the device sounds off goes through to both the runtime and the file.
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Nelze povolit hlas. Žádné hlasy nejsou k dispozici."}));
    EXPECT_FALSE(form5->voicecheckbox->isChecked());
    EXPECT_FALSE(ui.app->voice->VoiceAllowed());
    EXPECT_FALSE(ui.windows->form1->Voicesubmenu->isEnabled());
    EXPECT_FALSE(ui.app->runtime.state.deviceSoundsOn);
    EXPECT_EQ(Setting(ui, "voice", "voiceallowed"), "0");
    EXPECT_EQ(Setting(ui, "sounds", "tavelasounds"), "0");
    EXPECT_EQ(Setting(ui, "sounds", "sndvolume"), "0");
    EXPECT_EQ(Setting(ui, "keyboard", "braillekeys"), "0");
}

TEST(SoundsDialog, VoiceSwitchedOnCreatesTheEngineAndOffKeepsIt) {
    UiApp ui(WithSettings("[voice]\r\nvoiceallowed=0\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    auto* voiceItem = ui.windows->form1->Voicesubmenu;
    ASSERT_FALSE(voiceItem->isEnabled());
    // The enumerator is dereferenced below, so the test has to stop here if there is none.
    ASSERT_NE(ui.enumerator, nullptr);

    Drive(form5, [&] {
        Press(Qt::Key_Space);
        Press(Qt::Key_Return);
    });
    form5->soundssubmenuClick();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.app->voice->VoiceAllowed());
    EXPECT_TRUE(voiceItem->isEnabled());
    // Counts the engines made. It must be 1 after switching on and still 1 after switching off.
    EXPECT_EQ(ui.enumerator->created.size(), 1u);
    EXPECT_TRUE(ui.app->voice->CanSpeak());
    EXPECT_EQ(Setting(ui, "voice", "voiceallowed"), "1");
    // The settings text named no voice; switching the voice on also records the one that was
    // chosen.
    EXPECT_EQ(Setting(ui, "Voice", "person"), "Jakub");

    // The dialog opens again with the box now ticked, so the same two keys switch the voice off.
    Drive(form5, [&] {
        Press(Qt::Key_Space);
        Press(Qt::Key_Return);
    });
    form5->soundssubmenuClick();
    EXPECT_FALSE(ui.app->voice->VoiceAllowed());
    EXPECT_FALSE(voiceItem->isEnabled());
    EXPECT_NE(ui.app->sapi4->Engine(), nullptr) << "switching speech off keeps the engine";
    EXPECT_EQ(ui.enumerator->created.size(), 1u);
    EXPECT_EQ(Setting(ui, "voice", "voiceallowed"), "0");
    EXPECT_TRUE(ui.errors.empty());
}

TEST(SoundsDialog, VoiceSwitchedOnAgainRestoresTheSavedVoiceAndKeepsItsValues) {
    UiApp ui(WithSettings("[Voice]\r\nvoiceallowed=0\r\nperson=Eva\r\npitch=70\r\nspeed=180\r\nvolume=40\r\n"));
    ui.Start();
    auto* form5 = ui.windows->form5.get();
    Drive(form5, [&] {
        Press(Qt::Key_Space);
        Press(Qt::Key_Return);
    });
    form5->soundssubmenuClick();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.app->voice->VoiceAllowed());
    EXPECT_EQ(Setting(ui, "voice", "voiceallowed"), "1");
    // These must survive the creation of the engine: defaults of a fresh engine written over them
    // would lose the user's voice.
    for (const auto& [key, value] : {std::pair{"person", "Eva"}, {"pitch", "70"}, {"speed", "180"}, {"volume", "40"}})
        EXPECT_EQ(Setting(ui, "Voice", key), value) << key;
    ASSERT_NE(ui.enumerator, nullptr);
    ASSERT_FALSE(ui.enumerator->created.empty());
    EXPECT_EQ(ui.enumerator->created.back()->ModeName(), "Eva");
    EXPECT_TRUE(ui.errors.empty());
}

// about box

TEST(AboutBox, EnglishShowsNameAndVersionCentredAndOkCloses) {
    UiApp ui(WithSettings("[environment]\r\nlanguage=2000\r\n"));
    ui.Start();
    auto* box = ui.windows->aboutbox.get();
    std::string title, product, version, comments;
    bool fixed = false, wraps = false, hasIcon = false;
    QPoint offCentre;
    // Caption, size and place are read while the box is on the screen, since its position means
    // something only once it is shown.
    Drive(box, [&] {
        title = Utf8(box->windowTitle());
        product = Utf8(box->ProductName->text());
        version = Utf8(box->Version->text());
        comments = Utf8(box->Comments->text());
        wraps = box->Comments->wordWrap();
        hasIcon = !box->ProgramIcon->pixmap().isNull();
        // Equal minimum and maximum sizes mean that the user cannot resize the box.
        fixed = box->minimumSize() == box->maximumSize();
        offCentre = box->frameGeometry().center() - box->screen()->availableGeometry().center();
        Press(Qt::Key_Return);
    });
    // trigger() returns when the box has closed, so the checks below see its final state.
    ui.windows->form1->aboutsubmenu->trigger();

    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(title, "About");
    EXPECT_EQ(product, "Tavela Basic Interpreter");
    EXPECT_EQ(version, "version 1.7");
    EXPECT_EQ(comments, "");
    EXPECT_TRUE(wraps);
    EXPECT_TRUE(hasIcon);
    EXPECT_TRUE(fixed);
    // A centre in whole pixels can be off by one in either direction when a width or height is odd
    // or even, so a total distance of 2 is accepted.
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
    EXPECT_EQ(Utf8(box->OKButton->text()), "&OK");
    EXPECT_TRUE(box->OKButton->isDefault());
    EXPECT_TRUE(ui.heard.empty());
}

}  // namespace
