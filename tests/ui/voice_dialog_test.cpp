/*
 * The dialog is driven here by key strokes against logged test engines, and the tests compare what
 * was heard, what the engines were told and what the settings file holds. A Fixture sets up the
 * engines, starts the app and keeps both records. OpenAndRun triggers the menu item, which does
 * not return until the dialog's modal loop has ended, so the keys run inside that loop and most
 * checks come after it. A key script therefore has to end with a key that closes the dialog. The
 * engine log keeps calls in order, and several tests look at an entry's neighbours to prove that
 * speech was silenced first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "app/in_process_voice.h"
#include "key_flood.h"
#include "app/voice_session.h"
#include "ui_app.h"
#include "voice_engine_log.h"
#include "windows/main_window.h"
#include "windows/voice_dialog.h"

namespace {

using tavtest::LoggedVoiceEnumerator;
using tavtest::UiApp;
using tavtest::UiAppOptions;
using Strings = std::vector<std::string>;
using tavtest::Dump;

// Tests append further sections to this text, so it has to end with a newline.
const char* const kEnglish = "[environment]\nlanguage=2000\n";
// Heard when the dialog closes and the main window is active again, which makes it the last entry
// of the scripts that leave with Escape.
const char* const kMainCaption = "tavela - Tavela Basic Interpreter";

// With no voice saved the app prefers Jakub, which stands in the middle of the list, so arrowing
// has a neighbour both ways: Adam above and Eva below.
UiAppOptions Options(std::string settings = kEnglish) {
    UiAppOptions options;
    options.voiceModes = {"Adam", "Jakub", "Eva"};
    options.settingsText = std::move(settings);
    return options;
}

struct Fixture {
    explicit Fixture(UiAppOptions options = Options()) : ui(std::move(options)) {
        // The logged engines go in before Start, because starting already fills the voice list
        // from the enumerator.
        tavtest::UseLoggedEngines(ui, logStore, enumerator);
        ui.Start();
    }
    tav::TForm4& dialog() { return *ui.windows->form4; }
    // Read from disk at each call, so a comparison sees what was really saved and not what the app
    // holds in memory.
    std::string Ini() { return tavtest::ReadBytes(ui.folder.File("tavela.ini")); }
    // What the engines heard from the first entry equal to `from` on.
    Strings HeardFrom(const std::string& from) {
        // If `from` was not heard, find gives the end and the result is empty; the caller's
        // comparison then fails with a readable difference.
        Strings heard = ui.Heard();
        auto start = std::find(heard.begin(), heard.end(), from);
        return Strings(start, heard.end());
    }

    // The order of these members matters. `log` refers into logStore, so logStore has to be built
    // first, and ui comes last so that it is destroyed first, while the records its engines use
    // still exist.
    tavtest::EngineLog logStore = tavtest::NewEngineLog();
    std::vector<std::string>& log = *logStore;
    LoggedVoiceEnumerator* enumerator = nullptr;
    UiApp ui;
};

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The target is looked up at the moment of the stroke, so a Tab decides which control the next
    // key in a script goes to.
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Opens the dialog through the main window's Voice item and runs keys in it
// once it has spoken its opening announcement, so that they never run inside it.
void OpenAndRun(Fixture& f, std::function<void()> keys) {
    tav::TForm4* dialog = &f.dialog();
    tavtest::ModalDriver opened(dialog, nullptr, {std::move(keys)});
    // The flag is the gate for the script; the tests also expect it to be false again once the
    // dialog has closed.
    opened.OnlyWhen([dialog] { return dialog->voiceDialogActivated; });
    // Blocks until the keys have closed the dialog; the lines below see the finished state.
    f.ui.windows->form1->Voicesubmenu->trigger();
    // The driver was given one step, so 1 means that the whole script ran; 0 means its condition
    // was not met while the menu item ran.
    EXPECT_EQ(opened.ran, 1) << "the dialog never opened";
    EXPECT_FALSE(f.dialog().isVisible());
}

TEST(VoiceDialog, CreationSetsCaptionsAndControlsAndConnectsTheSystemVoice) {
    for (bool connects : {true, false}) {
        SCOPED_TRACE(connects ? "speech service reachable" : "speech service unreachable");
        UiAppOptions options = Options();
        options.systemVoiceConnects = connects;
        Fixture f(options);
        tav::TForm4& d = f.dialog();

        EXPECT_EQ(d.windowTitle(), "Voice settings");
        // The buddy is the control that gets the focus when Alt is pressed with the label's marked
        // letter. Other tests depend on this: Alt+S goes to the speed slider and Alt+L to the
        // volume slider, whose label marks the l because V already belongs to Voices.
        struct Label {
            QLabel* label;
            const char* caption;
            QWidget* buddy;
            bool enabled;
        } labels[] = {{d.voicestatic, "&Voices", d.voicelist, true},
                      {d.pitchstatic, "&Pitch", d.pitchtb, false},
                      {d.speedstatic, "&Speed", d.speedtb, false},
                      {d.volumestatic, "Vo&lume", d.volumetb, false}};
        for (const auto& l : labels) {
            EXPECT_EQ(l.label->text().toStdString(), l.caption);
            EXPECT_EQ(l.label->buddy(), l.buddy) << l.caption;
            EXPECT_EQ(l.label->isEnabled(), l.enabled) << l.caption;
        }
        // Before the first opening the sliders hold a plain 0 to 10 scale at 0 and are disabled.
        // An opening gives them real values, such as 120 for a saved speed of 120.
        for (QSlider* trackbar : {d.pitchtb, d.speedtb, d.volumetb}) {
            EXPECT_FALSE(trackbar->isEnabled());
            EXPECT_EQ(trackbar->orientation(), Qt::Horizontal);
            EXPECT_EQ(trackbar->minimum(), 0);
            EXPECT_EQ(trackbar->maximum(), 10);
            EXPECT_EQ(trackbar->value(), 0);
        }
        EXPECT_EQ(d.vyberhlasbitbtn->text().toStdString(), "&Choose voice");
        // Being the default button, it is what Enter presses while the focus is in the voice list.
        EXPECT_TRUE(d.vyberhlasbitbtn->isDefault());
        EXPECT_EQ(d.closebitbtn->text().toStdString(), "&Close");
        EXPECT_EQ(d.voicelist->count(), 3);
        EXPECT_EQ(d.voicelist->currentItem()->text().toStdString(), "Jakub");

        // A failed connection is remembered for the switch, not reported now.
        // Start-up connects in the background; its outcome is taken here.
        EXPECT_EQ(f.ui.app->voice->AwaitSystemVoice(), connects);
        EXPECT_TRUE(f.ui.errors.empty());
        EXPECT_TRUE(f.ui.heard.empty());
        // The switch succeeds just when the connection did. The text spoken next proves where
        // speech goes: one call on the system voice if connected, none if not.
        EXPECT_EQ(f.ui.app->voice->UseSystemVoice(true), connects);
        f.ui.app->speech.speakText("system voice");
        EXPECT_EQ(f.ui.systemVoice->calls.size(), connects ? 1u : 0u);
    }
}

TEST(VoiceDialog, OpeningAnnouncesOnceAndEveryControlAnnouncesItselfOnFocus) {
    Fixture f;
    // The focus starts on the voice list. Tab goes to Pitch, Backtab returns to the list, Alt+S
    // jumps to Speed, and three more Tabs pass Volume and Choose voice and reach Close. Together
    // with the two opening texts and the main window's caption that makes nine entries.
    OpenAndRun(f, [&] {
        Key(Qt::Key_Tab);
        Key(Qt::Key_Backtab);
        Key(Qt::Key_S, Qt::AltModifier);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(f.ui.Heard(), (Strings{"Voice settings", "Voices Jakub", "Pitch 50", "Voices Jakub", "Speed 150",
                                     "Volume 255", "Choose voice", "Close", kMainCaption}));
    EXPECT_FALSE(f.dialog().voiceDialogActivated);
    EXPECT_TRUE(f.ui.errors.empty());

    // Every announcement inside the active dialog first silences the one before.
    for (size_t i = 0; i < f.log.size(); ++i) {
        // Two announcements are sampled, one of a slider and one of a button. "reset" is the
        // engine's record of being silenced.
        if (f.log[i] == "Jakub: speak Pitch 50" || f.log[i] == "Jakub: speak Close") {
            EXPECT_EQ(f.log[i - 1], "Jakub: reset") << Dump(f.log);
        }
    }

    // A second opening announces again, once.
    f.ui.heard.clear();
    OpenAndRun(f, [&] { Key(Qt::Key_Escape); });
    EXPECT_EQ(f.ui.Heard(), (Strings{"Voice settings", "Voices Jakub", kMainCaption}));
}

// Escape pressed while the opening announcement is still being spoken, over
// and over: the key silences the announcement and closes the dialog, the
// main window's title follows, and every next opening shows and announces.
TEST(VoiceDialog, EscapeDuringTheOpeningAnnouncementClosesAndTheNextOpeningWorks) {
    UiAppOptions options = Options();
    // Each utterance lasts 300 ms unless a key cuts it off.
    options.finish = tavtest::Finish::AfterDelay;
    options.delayMs = 300;
    Fixture f(options);
    tav::TForm4* dialog = &f.dialog();
    // The rounds share one fixture, because damage left behind by an early Escape would show only
    // at the next opening.
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        // Both records start empty in each round: the condition below compares the whole heard
        // list, and the search in the log must not find an earlier round's announcement.
        f.ui.heard.clear();
        f.log.clear();
        tavtest::ModalDriver opened(dialog, nullptr, {[] { Key(Qt::Key_Escape); }});
        // True once the first text has begun and before the second one has, which places the key
        // inside the announcement. The 300 ms utterances keep that window open long enough to be
        // hit.
        opened.OnlyWhen([&] { return f.ui.Heard() == Strings{"Voice settings"}; });
        // A lost opening leaves the modal loop running with nothing to end it:
        // the test then fails instead of hanging (exit ends every running loop).
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the dialog's modal loop still runs after 20 s; the dialog is "
                          << (dialog->isVisible() ? "shown" : "hidden");
            QCoreApplication::exit(1);
        });
        stuck.start(20000);
        f.ui.windows->form1->Voicesubmenu->trigger();
        // A single-shot timer that is still active has not fired, so the loop ended because the
        // dialog closed and not through the exit call above.
        ASSERT_TRUE(stuck.isActive()) << "the opening was lost";
        stuck.stop();
        ASSERT_EQ(opened.ran, 1) << "the dialog never opened";
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->voiceDialogActivated);
        ASSERT_FALSE(f.ui.Heard().empty());
        // Just the two ends are fixed. Whether the list's own announcement is heard between them
        // is left open.
        EXPECT_EQ(f.ui.Heard().front(), "Voice settings");
        EXPECT_EQ(f.ui.Heard().back(), kMainCaption);
        const auto spoken = std::find(f.log.begin(), f.log.end(), "Jakub: speak Voice settings");
        ASSERT_NE(spoken, f.log.end()) << Dump(f.log);
        // The entry after the announcement is read below, so it has to exist first.
        ASSERT_NE(spoken + 1, f.log.end()) << Dump(f.log);
        EXPECT_EQ(*(spoken + 1), "Jakub: reset") << "the key silences the announcement\n" << Dump(f.log);
    }
    EXPECT_TRUE(f.ui.errors.empty()) << Dump(f.ui.errors);
}

TEST(VoiceDialog, MovingTheVolumeSendsItsTagAndSpeaksThePosition) {
    Fixture f;
    OpenAndRun(f, [&] {
        Key(Qt::Key_L, Qt::AltModifier);
        // Setting the value from code emits the same change signal as a move by the user, so the
        // dialog reacts as it would to the slider being dragged.
        f.dialog().volumetb->setValue(128);
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(f.HeardFrom("Volume 255"), (Strings{"Volume 255", "128", kMainCaption}));
    // The tag carries the position in bits 8 to 15: 128 * 256 = 32768. The order around it matters
    // as well: old speech is silenced, the volume is changed, and then the number is spoken,
    // already at the new volume.
    auto tag = std::find(f.log.begin(), f.log.end(), "Jakub: tag \\Vol=32768\\");
    ASSERT_NE(tag, f.log.end()) << Dump(f.log);
    EXPECT_EQ(*(tag - 1), "Jakub: reset");
    EXPECT_EQ(*(tag + 1), "Jakub: speak 128");
}

TEST(VoiceDialog, CloseKeepsATriedSpeedUntilTheNextOpeningRestoresTheSavedOne) {
    const std::string ini = std::string(kEnglish) + "[Voice]\nperson=Jakub\nspeed=120\n";
    Fixture f(Options(ini));
    OpenAndRun(f, [&] {
        Key(Qt::Key_S, Qt::AltModifier);
        // One step on the slider, 120 to 121. Gaining the focus speaks the label with the value,
        // while a move speaks the bare number.
        Key(Qt::Key_Right);
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(f.HeardFrom("Speed 120"), (Strings{"Speed 120", "121", kMainCaption}));
    EXPECT_EQ(f.Ini(), ini) << "Close saves nothing";
    // The engine that took the new speed is still the one in use.
    const auto lastSelect = std::find(f.log.rbegin(), f.log.rend(), "select Jakub");
    const auto lastSpeedTag = std::find_if(f.log.rbegin(), f.log.rend(),
                                           [](const std::string& e) { return e.find("tag \\Spd=") != std::string::npos; });
    // Both distances are counted from the end of the log, so the smaller one is the later entry.
    // The speed tag came after the last selection, hence no engine was chosen after it.
    EXPECT_LT(lastSpeedTag - f.log.rbegin(), lastSelect - f.log.rbegin());
    EXPECT_EQ(*lastSpeedTag, "Jakub: tag \\Spd=121\\");

    f.log.clear();
    OpenAndRun(f, [&] { Key(Qt::Key_Escape); });
    // The slider stood at 121 when the dialog closed; the opening has put the saved 120 back.
    EXPECT_EQ(f.dialog().speedtb->value(), 120);
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), "Jakub: tag \\Spd=120\\"), f.log.end()) << Dump(f.log);
    // The log was cleared before this opening, so its first entry is the first thing the opening
    // did to an engine.
    EXPECT_EQ(f.log.front(), "Jakub: unregister 1") << "a new engine takes the saved speed";
}

TEST(VoiceDialog, EnterOnAFocusedButtonPressesThatButton) {
    const std::string ini = std::string(kEnglish) + "[Voice]\nperson=Jakub\nspeed=120\n";
    for (bool onClose : {true, false}) {
        SCOPED_TRACE(onClose ? "Close" : "Choose voice");
        Fixture f(Options(ini));
        OpenAndRun(f, [&] {
            // From the speed slider two Tabs lead past Volume to Choose voice, and a third leads
            // to Close. Return closes the dialog in both cases, so no Escape follows. The Close
            // case is the telling one: had Enter gone to the default button, 121 would have been
            // saved.
            Key(Qt::Key_S, Qt::AltModifier);
            Key(Qt::Key_Right);
            Key(Qt::Key_Tab);
            Key(Qt::Key_Tab);
            if (onClose) Key(Qt::Key_Tab);
            Key(Qt::Key_Return);
        });
        if (onClose) {
            EXPECT_EQ(f.Ini(), ini) << "Close saves nothing";
        } else {
            EXPECT_NE(f.Ini().find("speed=121"), std::string::npos) << f.Ini();
        }
    }
}

TEST(VoiceDialog, ArrowingSpeaksEachVoiceInTheOldVoiceAndOkSpeaksInTheNewOne) {
    Fixture f;
    // The list reads Adam, Jakub, Eva and starts on Jakub, so the moves visit Eva, Jakub, Adam,
    // Jakub and Eva, and Return then takes Eva.
    OpenAndRun(f, [&] {
        Key(Qt::Key_Down);
        Key(Qt::Key_Up);
        Key(Qt::Key_Up);
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
    });
    Strings spokenOrSelected;
    for (const std::string& e : f.log) {
        if (e.find(": speak ") != std::string::npos || e.rfind("select ", 0) == 0) spokenOrSelected.push_back(e);
    }
    // Both selections of Jakub come before the first spoken text. Arrowing adds no selection,
    // which is why Jakub's engine speaks the other names too; Eva's engine appears with Return.
    EXPECT_EQ(spokenOrSelected,
              (Strings{"select Jakub", "select Jakub", "Jakub: speak Voice settings", "Jakub: speak Voices Jakub",
                       "Jakub: speak Eva", "Jakub: speak Jakub", "Jakub: speak Adam", "Jakub: speak Jakub",
                       "Jakub: speak Eva", "select Eva", "Eva: speak Voice selected."}))
        << Dump(f.log);
    // Each name cuts off the one before it.
    for (size_t i = 1; i < f.log.size(); ++i) {
        const std::string& e = f.log[i];
        // The opening text "Voices Jakub" does not match these, so just the names spoken by
        // arrowing are checked.
        if (e == "Jakub: speak Eva" || e == "Jakub: speak Adam" || e == "Jakub: speak Jakub") {
            EXPECT_EQ(f.log[i - 1], "Jakub: reset") << i;
        }
    }
    // The choice has to reach both the stored settings and the voice in use.
    EXPECT_EQ(f.ui.app->settings.ReadVoiceSettings().person, "Eva");
    EXPECT_EQ(f.ui.app->sapi4->SelectedMode()->name, "Eva");
}

TEST(VoiceDialog, OpeningFirstSavesThePreferredVoiceOnlyWhenNoneIsSaved) {
    struct Case {
        const char* name;
        std::string settings;
        const char* announced;
        bool written;
    } cases[] = {
        {"nothing saved yet", kEnglish, "Voices Jakub", true},
        {"a voice saved", std::string(kEnglish) + "[Voice]\nperson=Eva\npitch=20\nspeed=200\nvolume=90\n",
         "Voices Eva", false},
        // The voice's line cannot be read: the preferred voice is saved, the
        // speed stored by the user stays, and so does the broken line.
        {"values saved without a voice", std::string(kEnglish) + "[Voice]\n" + std::string("pe\0rson=Eva\n", 12) +
                                             "speed=200\n",
         "Voices Jakub", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(Options(c.settings));
        OpenAndRun(f, [&] { Key(Qt::Key_Escape); });
        EXPECT_EQ(f.ui.Heard(), (Strings{"Voice settings", c.announced, kMainCaption}));
        if (c.written) {
            tav::VoiceSettings saved = f.ui.app->settings.ReadVoiceSettings();
            EXPECT_EQ(saved.person, "Jakub");
            // Among the cases that write, this holds for the one with the unreadable voice line.
            // Its speed of 200 has to survive, while with nothing stored the engine's own 150 is
            // saved.
            const bool stored = c.settings.find("speed=200") != std::string::npos;
            EXPECT_EQ(saved.speed, stored ? 200 : 150);
            EXPECT_EQ(f.dialog().speedtb->value(), saved.speed);
            if (stored) {
                // The explicit length keeps the zero byte, at which a plain literal would be cut:
                // 12 bytes for the broken line and 10 for "speed=200" with its newline make 22.
                EXPECT_NE(f.Ini().find(std::string("pe\0rson=Eva\nspeed=200\n", 22)), std::string::npos);
            }
        } else {
            // With a voice saved the opening writes nothing, so the file matches byte for byte.
            EXPECT_EQ(f.Ini(), c.settings);
            EXPECT_EQ(f.dialog().pitchtb->value(), 20);
            EXPECT_EQ(f.dialog().speedtb->value(), 200);
            EXPECT_EQ(f.dialog().volumetb->value(), 90);
        }
    }
}

TEST(VoiceDialog, WithTheVoiceSwitchedOffTheDialogOnlyTellsHowToTurnItOn) {
    Fixture f(Options(std::string(kEnglish) + "[voice]\nvoiceallowed=0\n"));
    EXPECT_EQ(f.dialog().voicelist->count(), 0) << "the list is filled only with the voice on";
    EXPECT_FALSE(f.ui.windows->form1->Voicesubmenu->isEnabled());
    // Called directly, because triggering a disabled menu item has no effect.
    f.dialog().VoicesubmenuClick();
    EXPECT_EQ(f.ui.messages,
              Strings{"The voice is turned off. You can turn it on in the Sounds dialog, menu Settings"});
    EXPECT_TRUE(f.log.empty()) << Dump(f.log);
    EXPECT_TRUE(f.ui.heard.empty());
    EXPECT_FALSE(f.dialog().isVisible());
}

TEST(VoiceDialog, ASavedVoiceThatIsNotInstalledEndsBeforeTheDialogShows) {
    Fixture f(Options(std::string(kEnglish) + "[Voice]\nperson=Petr\n"));
    // A direct call lets the exception reach the test without passing through Qt's signal code.
    EXPECT_THROW(f.dialog().VoicesubmenuClick(), tav::ProcessEnded);
    EXPECT_EQ(f.ui.messages, Strings{"Can't find the voice specified in the ini file: Petr"});
    EXPECT_FALSE(f.dialog().isVisible());
    EXPECT_EQ(f.ui.Heard(), Strings{"Can't find the voice specified in the ini file: Petr"})
        << "the end is heard as well as shown";
}

TEST(VoiceDialog, ArrowingFasterThanTheNamesAreSpokenIsHandledInTurnWithoutNesting) {
    UiAppOptions options = Options();
    // Each name is spoken for 20 ms unless a key cuts it off.
    options.finish = tavtest::Finish::AfterDelay;
    options.delayMs = 20;
    Fixture f(options);
    tavtest::StackProbe probe;
    // Set before the dialog opens, so that the engine the opening creates is already watched by
    // the probe.
    f.enumerator->Inner().configure = [&](tavtest::TestVoiceEngine& engine) { probe.Attach(engine); };
    // Gives 3000 names. If handling one key ran inside the handling of another, the stack would
    // deepen with each of them and pass the bound checked at the end.
    constexpr int kRounds = 1500;
    Strings heard;
    bool finished = false;
    std::string selected;
    OpenAndRun(f, [&] {
        // Leaves out the opening announcement, which has been heard by now.
        const size_t from = f.ui.heard.size();
        for (int i = 0; i < kRounds; ++i) {
            // The keys are queued here and handled once the wait below runs the event loop, so
            // they arrive faster than the names can be spoken.
            tavtest::PostClick(f.dialog().voicelist, Qt::Key_Down);
            tavtest::PostClick(f.dialog().voicelist, Qt::Key_Up);
        }
        // Spoken in full, 3000 names of 20 ms would take 60 s, twice the limit. The wait can
        // succeed only if keys cut names short.
        finished = QTest::qWaitFor([&] { return f.ui.heard.size() - from == 2 * kRounds; }, 30000);
        // Copied before Escape, since closing the dialog adds the main window's caption to the
        // record.
        const Strings all = f.ui.Heard();
        heard = Strings(all.begin() + from, all.end());
        selected = f.dialog().voicelist->currentItem()->text().toStdString();
        Key(Qt::Key_Escape);
    });
    ASSERT_TRUE(finished) << "spoke " << heard.size() << " names of " << 2 * kRounds;
    EXPECT_EQ(selected, "Jakub");
    Strings expected;
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back("Eva");
        expected.push_back("Jakub");
    }
    EXPECT_TRUE(heard == expected) << "every move speaks its voice, in order";
    EXPECT_LT(probe.Spread(), tavtest::kStackBound) << "the stack grew by " << probe.Spread() << " bytes";
    EXPECT_TRUE(f.ui.errors.empty()) << Dump(f.ui.errors);
}

}  // namespace
