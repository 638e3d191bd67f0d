/*
 * Tests how the binding ties together the voice engine, the voice dialog, the speech queue and the
 * settings file. Creating an engine selects the chosen mode, gives the trackbars the ranges the
 * engine reports, sends a tag for each position that moves, and finally registers the sink. Most
 * tests run over logged engines, which write these events into one ordered log, and compare parts
 * of it with the expected sequence. Options are fixed before Start; attribute ranges are set after
 * Start but before the engine is created.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

#include "app/in_process_voice.h"
#include "ui_app.h"
#include "voice_engine_log.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/voice_dialog.h"

namespace {

using tav::VoiceAttribute;
using tavtest::AttributeRange;
using tavtest::LoggedVoiceEngine;
using tavtest::LoggedVoiceEnumerator;
using tavtest::TestVoiceEngine;
using tavtest::UiApp;
using tavtest::UiAppOptions;
using Strings = std::vector<std::string>;
using tavtest::Dump;

// Also serves as a baseline: a test that expects nothing to be written compares the whole settings
// file with this text.
const char* const kEnglish = "[environment]\nlanguage=2000\n";

UiAppOptions Options(std::vector<std::string> modes, std::string settings = kEnglish) {
    UiAppOptions options;
    options.voiceModes = std::move(modes);
    options.settingsText = std::move(settings);
    return options;
}

// The application over logged engines, which share the log with the test.
struct Fixture {
    explicit Fixture(UiAppOptions options = Options({"Adam", "Jakub", "Eva"})) : ui(std::move(options)) {
        tavtest::UseLoggedEngines(ui, logStore, enumerator);
    }

    tav::Sapi4Binding& binding() { return *ui.app->sapi4; }
    tav::TForm4& dialog() { return *ui.windows->form4; }
    // The cast is unchecked and holds only because UseLoggedEngines makes the enumerator hand out
    // logged engines. Without an engine it gives null.
    LoggedVoiceEngine* engine() { return static_cast<LoggedVoiceEngine*>(binding().Engine()); }
    // Every engine selected from now on gets these ranges.
    void Ranges(AttributeRange speed, AttributeRange pitch, AttributeRange volume) {
        // The values are captured by copy because the callback runs when an engine is selected,
        // long after this call's parameters are gone.
        enumerator->Inner().configure = [=](TestVoiceEngine& e) {
            e.SetRange(VoiceAttribute::Speed, speed);
            e.SetRange(VoiceAttribute::Pitch, pitch);
            e.SetRange(VoiceAttribute::Volume, volume);
        };
    }
    // The tags the live engine got after its registration, i.e. after creation.
    Strings TagsAfterRegistration() const {
        Strings tags;
        bool registered = false;
        for (const auto& entry : log) {
            // Each registration starts the list afresh, so only the tags of the engine registered
            // last remain. From "tag \\Spd=50\\", "register 1", "tag \\Pit=0\\" the result is just
            // "\\Pit=0\\". An ": unregister " entry does not match, since the search text includes
            // the colon and space.
            if (entry.find(": register ") != std::string::npos) {
                registered = true;
                tags.clear();
            } else if (registered && entry.find(": tag ") != std::string::npos) {
                // Six is the length of ": tag ", so what remains is the bare tag.
                tags.push_back(entry.substr(entry.find(": tag ") + 6));
            }
        }
        return tags;
    }
    Strings ListItems() {
        Strings items;
        for (int i = 0; i < dialog().voicelist->count(); ++i)
            items.push_back(dialog().voicelist->item(i)->text().toStdString());
        return items;
    }
    // Raw bytes of the file, so that a comparison notices any write, whichever key it touched.
    std::string Ini() { return tavtest::ReadBytes(ui.folder.File("tavela.ini")); }
    // Reads through the application's own settings code, in contrast to Ini().
    tav::VoiceSettings Saved() { return ui.app->settings.ReadVoiceSettings(); }
    void WriteIni(const std::string& text) { tavtest::WriteBytes(ui.folder.File("tavela.ini"), text); }

    // The order of these members matters: log refers into logStore, which must therefore exist
    // first, and ui comes last so that it is destroyed first, while the log its engines write to
    // is still there.
    tavtest::EngineLog logStore = tavtest::NewEngineLog();
    std::vector<std::string>& log = *logStore;
    LoggedVoiceEnumerator* enumerator = nullptr;
    UiApp ui;
};

// A trackbar's whole visible state in one value, so that a single comparison covers range,
// position, tick spacing and enabling.
struct SliderState {
    int minimum, maximum, value, tickInterval;
    bool enabled;
    bool operator==(const SliderState&) const = default;
};
// Lets a failed comparison print the numbers of both sides instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SliderState& s) {
    return out << "{" << s.minimum << ".." << s.maximum << " at " << s.value << ", tick " << s.tickInterval
               << (s.enabled ? ", enabled}" : ", disabled}");
}
SliderState StateOf(const QSlider* s) {
    return {s->minimum(), s->maximum(), s->value(), s->tickInterval(), s->isEnabled()};
}

TEST(Sapi4Binding, FillVoiceListPrefersJakubSilentlyAndListsEachModeOnce) {
    struct Case {
        const char* name;
        Strings modes;
        int row;
        const char* mode;  // null: no mode selected
    } cases[] = {
        {"Jakub among others is chosen", {"Adam", "Jakub", "Eva"}, 1, "Jakub"},
        {"only the exact spelling counts", {"Adam", "jakub", "Eva"}, 0, "Adam"},
        {"without Jakub the first one", {"Eva", "Adam"}, 0, "Eva"},
        {"no modes installed", {}, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(Options(c.modes));
        f.ui.Start();
        // Start has already filled the list once by creating the dialog. Filling it again must
        // replace the rows, not append to them, and must choose the same row.
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass == 1 ? "filled by the dialog's creation" : "filled a second time");
            if (pass == 2) f.binding().fillVoiceList();
            EXPECT_EQ(f.ListItems(), c.modes);
            EXPECT_EQ(f.dialog().voicelist->currentRow(), c.row);
            if (c.mode) {
                ASSERT_TRUE(f.binding().SelectedMode().has_value());
                EXPECT_EQ(f.binding().SelectedMode()->name, c.mode);
            } else {
                EXPECT_FALSE(f.binding().SelectedMode().has_value());
            }
        }
        // Filling only chooses a mode: nothing is spoken, and no engine is selected until one is
        // created.
        EXPECT_TRUE(f.ui.heard.empty()) << Dump(f.ui.Heard());
        EXPECT_TRUE(f.log.empty()) << Dump(f.log);
        EXPECT_EQ(f.binding().Engine(), nullptr);
    }
}

TEST(Sapi4Binding, CreateProbesEachRangeAndLeavesTheEngineAtItsOwnValues) {
    // The tick spacing is a tenth of the range in whole numbers: (350 - 50) / 10 = 30, 15 / 10 =
    // 1, and 9 / 10 = 0 for a range shorter than ten.
    struct Case {
        const char* name;
        AttributeRange speed;
        SliderState speedtb;
    } cases[] = {
        {"speed 50 to 350", {true, 50, 350, 150}, {50, 350, 150, 30, true}},
        {"speed 0 to 15", {true, 0, 15, 7}, {0, 15, 7, 1, true}},
        {"speed 0 to 9", {true, 0, 9, 3}, {0, 9, 3, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.ui.Start();
        // 0x8000 has an empty low byte, so the trackbar's 128 times 256 gives it back exactly.
        // 0xFFFF would not survive the same way: it shows as 255, and 255 * 256 is 65280.
        f.Ranges(c.speed, {true, 0, 100, 40}, {true, 0, 0xFFFF, 0x8000});
        // An odd value set beforehand, so that a tick spacing written by the creation would be
        // noticed.
        f.dialog().volumetb->setTickInterval(7);
        f.binding().createSapi4Engine();

        EXPECT_EQ(StateOf(f.dialog().speedtb), c.speedtb);
        EXPECT_EQ(StateOf(f.dialog().pitchtb), (SliderState{0, 100, 40, 10, true}));
        // Bits 8 to 15 of the volume; the volume's tick spacing is left alone.
        EXPECT_EQ(StateOf(f.dialog().volumetb), (SliderState{0, 255, 128, 7, true}));
        for (QLabel* label : {f.dialog().speedstatic, f.dialog().pitchstatic, f.dialog().volumestatic})
            EXPECT_TRUE(label->isEnabled()) << label->objectName().toStdString();

        TestVoiceEngine& engine = f.engine()->Inner();
        EXPECT_EQ(engine.Range(VoiceAttribute::Speed).current, c.speed.current) << "probing writes the value back";
        EXPECT_EQ(engine.Range(VoiceAttribute::Pitch).current, 40u);
        EXPECT_EQ(engine.Range(VoiceAttribute::Volume).current, 0x8000u);
        EXPECT_TRUE(f.ui.app->voice->CanSpeak());
        // The speech queue and the binding must hold the same engine, or text would go to one and
        // tags to the other.
        EXPECT_EQ(f.ui.app->speech.Sapi4Engine(), f.binding().Engine());
        EXPECT_TRUE(f.ui.heard.empty());
    }
}

TEST(Sapi4Binding, EveryPositionTheRangesForceIsSentToTheNewEngineAsATag) {
    Fixture f;
    f.ui.Start();
    f.binding().createSapi4Engine();
    // From the fresh trackbars (0 to 10 at 0): the speed minimum drags the
    // position to 50, then it moves to 150; pitch and volume move once.
    EXPECT_EQ(f.log, (Strings{"select Jakub", "Jakub: reset", "Jakub: tag \\Spd=50\\", "Jakub: reset",
                              "Jakub: tag \\Spd=150\\", "Jakub: reset", "Jakub: tag \\Pit=50\\", "Jakub: reset",
                              "Jakub: tag \\Vol=65280\\", "Jakub: register 1"}))
        << Dump(f.log);
}

TEST(Sapi4Binding, AnAttributeTheEngineLacksKeepsItsTrackbarRangeYetEnabled) {
    Fixture f;
    f.ui.Start();
    // A lone false marks an attribute the engine does not have; only the speed is supported here.
    f.Ranges({true, 50, 350, 150}, {false}, {false});
    f.dialog().pitchtb->setTickInterval(3);
    f.binding().createSapi4Engine();
    // 0 to 10 at 0 is the state of a fresh trackbar, and the spacing of 3 set above is still
    // there: nothing was written to it, yet it stays enabled.
    EXPECT_EQ(StateOf(f.dialog().pitchtb), (SliderState{0, 10, 0, 3, true}));
    EXPECT_EQ(StateOf(f.dialog().volumetb), (SliderState{0, 10, 0, 0, true}));
    EXPECT_TRUE(f.dialog().pitchstatic->isEnabled());
    EXPECT_TRUE(f.dialog().volumestatic->isEnabled());
    EXPECT_EQ(StateOf(f.dialog().speedtb), (SliderState{50, 350, 150, 30, true}));
}

TEST(Sapi4Binding, EachNewEngineTakesTheSinkFromTheOldOne) {
    UiAppOptions options = Options({"Adam", "Jakub", "Eva"});
    // The engine goes on speaking until it is stopped, which keeps the audio active up to the
    // moment the engine is replaced below.
    options.finish = tavtest::Finish::OnlyWhenStopped;
    Fixture f(options);
    f.ui.Start();
    tav::VoiceSession& session = *f.ui.app->voice;
    auto& speech = f.ui.app->speech;

    // The system voice in use and no engine yet: nothing to unregister.
    ASSERT_TRUE(session.UseSystemVoice(true));
    f.binding().createSapi4Engine();
    EXPECT_EQ(f.log.front(), "select Jakub");
    EXPECT_EQ(f.log.back(), "Jakub: register 1");

    // An engine in use that is still speaking is replaced: the sink moves and
    // no wait is left hanging on the released engine's end of speech. (The
    // system voice switched off, a run brings the in-process voice up.)
    session.UseSystemVoice(false);
    f.binding().PrepareVoice();
    speech.speakText("a long sentence");
    // The text is only queued by speakText; running the pending work hands it to the engine, and
    // without that no audio would be active.
    f.ui.pump.ProcessPending();
    ASSERT_TRUE(speech.Sapi4AudioActive());
    // Cleared so that the first entries below come from the replacement itself.
    f.log.clear();
    f.binding().createSapi4Engine();
    // The old engine must be unregistered before it is released, and released before the new one
    // is selected.
    EXPECT_EQ(Strings(f.log.begin(), f.log.begin() + 3),
              (Strings{"Jakub: unregister 1", "release Jakub", "select Jakub"}));
    EXPECT_EQ(f.log.back(), "Jakub: register 1");
    EXPECT_FALSE(speech.Sapi4AudioActive());
    EXPECT_EQ(speech.Sapi4Engine(), f.binding().Engine());

    // After the system voice was switched off no engine counts as ready: the
    // old one is released without unregistering.
    session.UseSystemVoice(false);
    f.log.clear();
    f.binding().createSapi4Engine();
    EXPECT_EQ(Strings(f.log.begin(), f.log.begin() + 2), (Strings{"release Jakub", "select Jakub"}));
    // Creating an engine makes the session ready again, although it did not count as ready just
    // before.
    EXPECT_TRUE(session.CanSpeak());
}

// The dialog is shown the voice and the values the binding restored; how the
// voice is found and its values clamped is the binding's own
// (InProcessVoiceValues, voice_session_test).
TEST(Sapi4Binding, TheDialogShowsTheRestoredVoiceAndValues) {
    // The stored name differs from the installed one in the case of its first letter, which is
    // outside ASCII, and is still expected to find row 3. The pitch of -5 lies below its range and
    // is the value that gets clamped.
    Fixture f(Options({"Adam", "Jakub", "Eva", tav::Utf8ToCp1250("Šárka")},
                      std::string(kEnglish) + "[Voice]\nperson=" + tav::Utf8ToCp1250("šárka") +
                          "\npitch=-5\nspeed=200\nvolume=100\n"));
    f.ui.Start();
    // The engine's own values all differ from the ones to be restored, so every trackbar has to
    // move and send a tag.
    f.Ranges({true, 50, 350, 150}, {true, 0, 100, 50}, {true, 0, 0xFFFF, 0x8000});
    f.binding().restoreVoiceSettings();
    EXPECT_EQ(f.dialog().voicelist->currentRow(), 3);
    ASSERT_NE(f.binding().Engine(), nullptr);
    EXPECT_EQ(tav::Cp1250ToUtf8(f.engine()->Inner().ModeName()), "Šárka");
    EXPECT_EQ(StateOf(f.dialog().pitchtb), (SliderState{0, 100, 0, 10, true}));
    EXPECT_EQ(StateOf(f.dialog().speedtb), (SliderState{50, 350, 200, 30, true}));
    EXPECT_EQ(StateOf(f.dialog().volumetb), (SliderState{0, 255, 100, 0, true}));
    // One tag for each value, in the order pitch, speed, volume: -5 is clamped to 0, 200 fits into
    // 50 to 350, and 100 is sent as 100 * 256 = 25600.
    EXPECT_EQ(f.TagsAfterRegistration(), (Strings{"\\Pit=0\\", "\\Spd=200\\", "\\Vol=25600\\"})) << Dump(f.log);
    EXPECT_TRUE(f.ui.heard.empty()) << "restoring speaks nothing";
    EXPECT_TRUE(f.ui.messages.empty());
}

// A voice brought up after the dialog was created (start-up falls back from a
// stored system voice that cannot speak, once the main window shows): the
// dialog shows all of it.
TEST(Sapi4Binding, TheDialogShowsTheWholeStateOfTheVoiceStartUpBroughtUp) {
    // The settings ask for the system voice and the next option keeps it from connecting, which
    // together force the fall-back during Start.
    UiAppOptions options = Options({"Adam", "Jakub", "Eva"}, std::string(kEnglish) + "[Voice]\nsapi5=1\n");
    options.systemVoiceConnects = false;
    UiApp ui(options);
    ui.Start();
    ASSERT_NE(ui.app->sapi4->Engine(), nullptr) << "the in-process voice was not brought up at start-up";
    tav::TForm4& dialog = *ui.windows->form4;
    EXPECT_EQ(dialog.voicelist->count(), 3);
    EXPECT_EQ(dialog.voicelist->currentRow(), 1);
    // Checked without any call to the binding from the test: ranges, positions, ticks and labels
    // must have reached the dialog from start-up alone.
    EXPECT_EQ(StateOf(dialog.speedtb), (SliderState{50, 350, 150, 30, true}));
    EXPECT_EQ(StateOf(dialog.pitchtb), (SliderState{0, 100, 50, 10, true}));
    EXPECT_EQ(StateOf(dialog.volumetb), (SliderState{0, 255, 255, 0, true}));
    for (QLabel* label : {dialog.speedstatic, dialog.pitchstatic, dialog.volumestatic})
        EXPECT_TRUE(label->isEnabled()) << label->objectName().toStdString();
}

// Three separate reasons for having nothing to restore. None of them is an error, so besides
// creating no engine the call must leave the log and the messages empty.
TEST(Sapi4Binding, RestoreDoesNothingWithTheVoiceOffOrNothingSaved) {
    struct Case {
        const char* name;
        const char* settings;
        Strings modes;
    } cases[] = {
        {"voice switched off", "[voice]\nvoiceallowed=0\n[Voice]\nperson=Jakub\n", {"Adam", "Jakub"}},
        {"no person saved", "[Voice]\npitch=20\n", {"Adam", "Jakub"}},
        {"no mode installed", "[Voice]\nperson=Jakub\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(Options(c.modes, std::string(kEnglish) + c.settings));
        f.ui.Start();
        f.binding().restoreVoiceSettings();
        EXPECT_EQ(f.binding().Engine(), nullptr);
        EXPECT_TRUE(f.log.empty()) << Dump(f.log);
        EXPECT_TRUE(f.ui.messages.empty());
        EXPECT_EQ(f.ui.endedWith, -1);
    }
}

TEST(Sapi4Binding, SaveStoresTheSelectedVoiceAndThePositions) {
    Fixture f(Options({"Adam", "Jakub", "Eva"}));
    f.ui.Start();
    // The engine comes first because it gives the trackbars their ranges. On a fresh trackbar, 0
    // to 10, Qt would cut a speed of 300 down to 10.
    f.binding().createSapi4Engine();
    f.dialog().voicelist->setCurrentRow(2);
    f.dialog().pitchtb->setValue(20);
    f.dialog().speedtb->setValue(300);
    f.dialog().volumetb->setValue(64);
    f.binding().saveVoiceSettings();
    tav::VoiceSettings saved = f.Saved();
    // The person follows the row selected in the list, not the voice chosen at creation, and the
    // numbers are trackbar positions, not the larger values sent in tags.
    EXPECT_EQ(saved.person, "Eva");
    EXPECT_EQ(saved.pitch, 20);
    EXPECT_EQ(saved.speed, 300);
    EXPECT_EQ(saved.volume, 64);
}

TEST(Sapi4Binding, WithoutModesOrWithoutTheEngineNothingIsCreatedOrSaved) {
    for (bool available : {true, false}) {
        SCOPED_TRACE(available ? "engine installed without modes" : "no engine installed");
        UiAppOptions options = Options({});
        options.sapi4Available = available;
        UiApp ui(options);
        ui.Start();
        auto& binding = *ui.app->sapi4;
        EXPECT_EQ(binding.sapi4Available(), available);
        // Every operation is called in turn, among them the choice of a row that the empty list
        // does not have; each must return without effect.
        binding.fillVoiceList();
        binding.ChooseVoice(0);
        binding.createSapi4Engine();
        binding.saveVoiceSettings();
        binding.restoreVoiceSettings();
        EXPECT_EQ(ui.windows->form4->voicelist->count(), 0);
        EXPECT_EQ(binding.Engine(), nullptr);
        EXPECT_FALSE(ui.app->voice->CanSpeak());
        // The whole file still equals the starting text, so neither start-up nor the calls above
        // stored anything.
        EXPECT_EQ(tavtest::ReadBytes(ui.folder.File("tavela.ini")), kEnglish);
    }
}

TEST(Sapi4Binding, AnEnumeratorThatCannotBeCreatedMeansNoEngine) {
    UiApp ui(Options({"Jakub"}, ""));
    // Replaced before Start, which is when the enumerator is created. The return type has to be
    // spelled out, because a body that only throws would make the lambda return void.
    ui.app->platform.createVoiceEnumerator = []() -> std::unique_ptr<tav::VoiceEnumerator> {
        throw tav::Error("no voices");
    };
    ui.Start();
    EXPECT_FALSE(ui.app->sapi4->sapi4Available());
    EXPECT_FALSE(ui.app->voice->VoiceAllowed()) << "the first start allows the voice only with an engine";
    EXPECT_TRUE(ui.errors.empty());
}

TEST(Sapi4Binding, AnEngineErrorReachesTheCallerOrTheReportWhenTheUserMovedTheTrackbar) {
    Fixture f;
    f.ui.Start();
    // Set after Start so that start-up itself passes; from here on the tags are refused.
    f.enumerator->injectFails = true;
    // The system moves the trackbars while creating the engine: its caller gets the error.
    EXPECT_THROW(f.binding().createSapi4Engine(), tav::Error);
    EXPECT_TRUE(f.ui.errors.empty());
    // A move of the user's is a Qt boundary: the error is reported there.
    f.dialog().pitchtb->setValue(f.dialog().pitchtb->value() + 1);
    ASSERT_EQ(f.ui.errors.size(), 1u);
    EXPECT_EQ(f.ui.errors[0], "The voice refused the tag \\Pit=" + std::to_string(f.dialog().pitchtb->value()) + "\\");
}

TEST(Sapi4Binding, TheFirstRunCreatesSavesAndRestoresThePreferredVoice) {
    Fixture f(Options({"Adam", "Jakub", "Eva"}, ""));
    f.ui.Start();
    auto* form1 = f.ui.windows->form1.get();
    auto* form2 = f.ui.windows->form2.get();
    {
        // Accepts the first guess and declines another round. The braces end this driver before a
        // second one is attached to the same dialog.
        tavtest::ModalDriver answerer(form2, form2->inputedit, {"a", "1"});
        form1->Startsubmenu->trigger();
        EXPECT_EQ(answerer.Left(), 0u);
    }
    // Must stop the test when it fails, since the range below reaches fourteen entries into the
    // log.
    ASSERT_GE(f.log.size(), 14u) << Dump(f.log);
    // The first engine is created for the preferred voice and its values
    // saved; restoring them creates the engine again, which needs no tag.
    EXPECT_EQ(Strings(f.log.begin(), f.log.begin() + 14),
              (Strings{"select Jakub", "Jakub: reset", "Jakub: tag \\Spd=50\\", "Jakub: reset",
                       "Jakub: tag \\Spd=150\\", "Jakub: reset", "Jakub: tag \\Pit=50\\", "Jakub: reset",
                       "Jakub: tag \\Vol=65280\\", "Jakub: register 1", "Jakub: unregister 1", "release Jakub",
                       "select Jakub", "Jakub: register 1"}))
        << Dump(f.log);
    tav::VoiceSettings saved = f.Saved();
    EXPECT_EQ(saved.person, "Jakub");
    EXPECT_EQ(saved.pitch, 50);
    EXPECT_EQ(saved.speed, 150);
    // The trackbar's position is stored, not the 65280 that was sent to the engine.
    EXPECT_EQ(saved.volume, 255);
    auto heard = f.ui.Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "hra větší menší.");
    EXPECT_EQ(heard.back(), "hotovo");

    // The next run only restores: one new engine, nothing written.
    const std::string ini = f.Ini();
    f.log.clear();
    {
        tavtest::ModalDriver answerer(form2, form2->inputedit, {"a", "1"});
        form1->Startsubmenu->trigger();
    }
    EXPECT_EQ(Strings(f.log.begin(), f.log.begin() + 4),
              (Strings{"Jakub: unregister 1", "release Jakub", "select Jakub", "Jakub: register 1"}))
        << Dump(f.log);
    EXPECT_EQ(f.Ini(), ini);
    EXPECT_TRUE(f.ui.errors.empty());
}

}  // namespace
