/*
 * Switches the interface between the in-process voice and the system's speech service, and checks
 * what the user sees and hears and what is stored. A test builds a UiApp, usually from a settings
 * text, calls Start, triggers the menu item or its shortcut, and then compares the switch state,
 * the settings file and the recorded voice and device calls. The records grow for the life of a
 * UiApp, so a test notes the number of device calls, or clears what was heard, just before the
 * step it measures. Later tests let the service refuse, vanish during a game or inside a speech
 * call, or connect slowly.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/in_process_voice.h"
#include "platform/system_voice.h"
#include "app/voice_session.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;
using Strings = std::vector<std::string>;
using tavtest::Dump;

// Switching on plays the lower frequency first, switching off the same two in reverse. Both arrays
// need two entries, because a test step holds only a pointer to the first and reads indexes 0 and
// 1.
const char* const kRising[] = {"snd13 frequency 25600", "snd13 frequency 38400"};
const char* const kFalling[] = {"snd13 frequency 38400", "snd13 frequency 25600"};

// With serviceConnects false the connection attempt fails, which is how the refusal and fallback
// tests get a service that is built in but cannot be reached.
UiAppOptions WithSettings(std::string settings, bool serviceConnects = true) {
    UiAppOptions options;
    options.settingsText = std::move(settings);
    options.systemVoiceConnects = serviceConnects;
    return options;
}

// The raw bytes are compared, so line ends, blank lines and the spelling of keys count as much as
// the values.
std::string Ini(UiApp& ui) { return tavtest::ReadBytes(ui.folder.File("tavela.ini")); }

// The wave calls that set a frequency, from call number `from` of the device on.
Strings FrequenciesSince(UiApp& ui, size_t from) {
    Strings out;
    // Start-up and earlier steps leave their calls in the same list. With `from` at 12 and 15
    // calls recorded, calls 12, 13 and 14 are looked at; with nothing new the result is empty.
    for (size_t i = from; i < ui.device->calls.size(); ++i)
        if (ui.device->calls[i].find(" frequency ") != std::string::npos) out.push_back(ui.device->calls[i]);
    return out;
}

size_t CountSince(UiApp& ui, size_t from, const std::string& call) {
    size_t n = 0;
    // The whole call must match here, not a part of it as in FrequenciesSince; each match adds 1.
    for (size_t i = from; i < ui.device->calls.size(); ++i) n += ui.device->calls[i] == call;
    return n;
}

// The system voice's calls as "flags:text" in UTF-8, easy to compare whole.
Strings SystemVoiceCalls(UiApp& ui) {
    Strings out;
    // In the expected lists "1:" starts a plain text, "9:" a key echo sent as markup, and "2:"
    // with no text is the purge that stops speech.
    for (const auto& c : ui.systemVoice->calls)
        out.push_back(std::to_string(c.flags) + ":" + tav::Cp1250ToUtf8(c.text));
    return out;
}

// Plays one short game (the number 50, no replay) through the Run command.
void RunOneGame(UiApp& ui) {
    // The driver must exist before the trigger, because the whole game runs inside the trigger and
    // its input dialog has to be answered meanwhile. The answers are used in order: "a" for the
    // game, then "1" for no more.
    tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
    ui.windows->form1->Startsubmenu->trigger();
    // A fatal assertion leaves only this helper: the calling test records the failure but runs on.
    ASSERT_EQ(answerer.Left(), 0u) << "the game did not ask twice";
}

// The four values are compared as one, so a switch that changes only some of them fails and prints
// the whole state. engineReady means that some voice can speak now, not that an in-process engine
// exists: {true, true, true, false} also occurs when no such engine was made.
struct SwitchState {
    bool checked, useSapi5, engineReady, voiceItemEnabled;
    bool operator==(const SwitchState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SwitchState; otherwise a failure would print bare bytes.
std::ostream& operator<<(std::ostream& out, const SwitchState& s) {
    return out << "{checked " << s.checked << ", useSapi5 " << s.useSapi5 << ", engineReady " << s.engineReady
               << ", Voice item " << s.voiceItemEnabled << "}";
}

// The menu item and the voice session are read separately, so a tick that disagrees with the voice
// really in use shows up.
SwitchState StateOf(UiApp& ui) {
    auto& f = *ui.windows->form1;
    const tav::VoiceSession& voice = *ui.app->voice;
    return {f.usesapi5submenu->isChecked(), voice.SystemVoiceInUse(), voice.CanSpeak(), f.Voicesubmenu->isEnabled()};
}

TEST(SystemVoiceSwitch, OnPlaysTheRisingPairAndOffTheFallingPairWithoutStoppingSpeech) {
    UiApp ui;
    ui.Start();
    auto& form1 = *ui.windows->form1;
    // After a start with nothing to report no engine exists yet, so engineReady is false although
    // the Voice item is enabled.
    ASSERT_EQ(StateOf(ui), (SwitchState{false, false, false, true}));

    // The steps share one app and each starts from the state the one before left, so their order
    // matters: on, off, on again.
    struct Step {
        const char* name;
        bool byShortcut;
        SwitchState after;
        const char* const* tones;
    } steps[] = {
        {"Ctrl+P switches on", true, {true, true, true, false}, kRising},
        {"the menu item switches off", false, {false, false, false, true}, kFalling},
        {"the menu item switches on again", false, {true, true, true, false}, kRising},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        size_t from = ui.device->calls.size();
        if (step.byShortcut) {
            // Qt matches a window's shortcut only while that window is active, so the window is
            // activated before the key is sent.
            QApplication::setActiveWindow(&form1);
            QTest::keyClick(&form1, Qt::Key_P, Qt::ControlModifier);
        } else {
            form1.usesapi5submenu->trigger();
        }
        EXPECT_EQ(StateOf(ui), step.after);
        EXPECT_EQ(FrequenciesSince(ui, from), (Strings{step.tones[0], step.tones[1]}));
        // Two tones give two stops per switch; the empty list of playing waves then shows that
        // neither tone was left sounding.
        EXPECT_EQ(CountSince(ui, from, "snd13 stop"), 2u) << "each tone ends";
        EXPECT_EQ(ui.device->PlayingWaves(), Strings{});
    }
    // Neither direction stops speech or speaks.
    EXPECT_TRUE(ui.systemVoice->calls.empty()) << Dump(SystemVoiceCalls(ui));
    EXPECT_TRUE(ui.heard.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
}

TEST(SystemVoiceSwitch, TheKeyIsWrittenIntoTheExistingVoiceSectionWhateverItsCase) {
    // The three texts are whole files, so an untouched line that changes fails the case. An
    // existing key keeps its own spelling ("sapi5=0" becomes "sapi5=1"); a missing one is added as
    // "SAPI5" after the section's last entry, ahead of the blank line or next section, with the
    // file's own line ending.
    struct Case {
        const char* name;
        const char* before;
        const char* on;
        const char* off;
        bool tones;
    } cases[] = {
        {"capitalised section with the key spelled as read", "[Voice]\r\nperson=Eva\r\nsapi5=0\r\n",
         "[Voice]\r\nperson=Eva\r\nsapi5=1\r\n", "[Voice]\r\nperson=Eva\r\nsapi5=0\r\n", true},
        {"upper-case section followed by another, device sounds off",
         "[VOICE]\r\nperson=Eva\r\n\r\n[sounds]\r\ntavelasounds=0\r\n",
         "[VOICE]\r\nperson=Eva\r\nSAPI5=1\r\n\r\n[sounds]\r\ntavelasounds=0\r\n",
         "[VOICE]\r\nperson=Eva\r\nSAPI5=0\r\n\r\n[sounds]\r\ntavelasounds=0\r\n", false},
        {"lower-case section as the first start writes it", "[voice]\nvoiceallowed=1\n[keyboard]\nbraillekeys=1\n",
         "[voice]\nvoiceallowed=1\nSAPI5=1\n[keyboard]\nbraillekeys=1\n",
         "[voice]\nvoiceallowed=1\nSAPI5=0\n[keyboard]\nbraillekeys=1\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui(WithSettings(c.before));
        ui.Start();
        // If start-up had already changed the file, the later comparisons could not be put down to
        // the switch alone.
        ASSERT_EQ(Ini(ui), c.before) << "start-up wrote to the file";
        size_t from = ui.device->calls.size();
        ui.windows->form1->usesapi5submenu->trigger();
        EXPECT_EQ(Ini(ui), c.on);
        ui.windows->form1->usesapi5submenu->trigger();
        EXPECT_EQ(Ini(ui), c.off);
        // Two switches of two tones each make four frequency calls; with tavelasounds=0 there are
        // none, yet the key is still written.
        EXPECT_EQ(FrequenciesSince(ui, from).size(), c.tones ? 4u : 0u);
        EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    }
}

TEST(SystemVoiceSwitch, TheFirstStartsFileGetsTheKeyInItsOwnSection) {
    UiApp ui;
    ui.Start();
    const std::string first = Ini(ui);
    ASSERT_EQ(first.rfind("[voice]", 0), 0u) << first;
    ui.windows->form1->usesapi5submenu->trigger();
    ui.windows->form1->usesapi5submenu->trigger();
    // The file's line ending is taken from what follows the first "]". In "[voice]\r\n" the
    // bracket is at 6 and position 7 holds a carriage return, so two characters are copied;
    // otherwise one. The assertion above guarantees that the bracket is there.
    std::string newline = first.substr(first.find(']') + 1, first[first.find(']') + 1] == '\r' ? 2 : 1);
    // Appending to the whole text equals adding to the section only while [voice] is the last
    // section of the first file. Switching on and off must leave one key line holding 0, not two
    // lines.
    EXPECT_EQ(Ini(ui), first + "SAPI5=0" + newline);
}

TEST(SystemVoiceSwitch, SwitchedOnEverythingIsSpokenBySystemVoiceEvenWithTheVoiceSwitchOff) {
    UiApp ui(WithSettings("[voice]\r\nvoiceallowed=0\r\n"));
    ui.Start();
    auto& speech = ui.app->speech;
    ASSERT_FALSE(ui.app->voice->VoiceAllowed());
    ASSERT_FALSE(ui.windows->form1->Voicesubmenu->isEnabled());

    // This is the control: the in-process voice stays silent here, so whatever is said after the
    // switch comes from the system voice.
    speech.speakAndWait("nic");
    EXPECT_TRUE(ui.heard.empty()) << "the in-process voice is switched off";

    ui.windows->form1->usesapi5submenu->trigger();
    ASSERT_EQ(StateOf(ui), (SwitchState{true, true, true, false}));
    // A missing key text becomes an empty string and fails the next assertion, instead of letting
    // an echo without text pass as correct.
    const std::string capitalA = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('A').value_or(""));
    ASSERT_FALSE(capitalA.empty());

    size_t from = ui.device->calls.size();
    speech.speakAndWait(tav::Utf8ToCp1250("řádek"));
    speech.speakText("titulek");
    speech.speakKey("A");
    speech.speakAndWait("");
    // Four requests lead to three calls, as the empty text is not sent on. Only the key echo
    // carries 9.
    EXPECT_EQ(SystemVoiceCalls(ui), (Strings{"1:řádek", "1:titulek", "9:" + capitalA}));
    EXPECT_FALSE(speech.Sapi5Speaking());
    EXPECT_EQ(FrequenciesSince(ui, from), Strings{"snd11 frequency 128000"}) << "the capital tone";
    // The enumerator may not have been made at all, which also proves that no engine was created,
    // so null is accepted.
    EXPECT_TRUE(ui.enumerator == nullptr || ui.enumerator->created.empty()) << "no in-process engine was made";
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
}

TEST(SystemVoiceSwitch, SwitchedOffTheKeyEchoIsSilentUntilTheNextRunCreatesAnEngine) {
    UiApp ui;
    ui.Start();
    auto& speech = ui.app->speech;
    RunOneGame(ui);
    ASSERT_TRUE(ui.app->voice->CanSpeak());
    ASSERT_NE(ui.enumerator, nullptr);
    const size_t enginesBefore = ui.enumerator->created.size();
    const std::string echoA = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('A').value_or(""));
    ASSERT_FALSE(echoA.empty());

    ui.windows->form1->usesapi5submenu->trigger();
    ui.windows->form1->usesapi5submenu->trigger();
    // The game had made CanSpeak true. Going to the system voice and back clears that, although
    // the old engine still exists, and the key echo depends on it.
    ASSERT_EQ(StateOf(ui), (SwitchState{false, false, false, true}));
    EXPECT_EQ(ui.enumerator->created.size(), enginesBefore) << "the switch creates no engine";

    ui.heard.clear();
    size_t from = ui.device->calls.size();
    speech.speakKey("A");
    EXPECT_TRUE(ui.heard.empty()) << Dump(ui.Heard());
    EXPECT_TRUE(FrequenciesSince(ui, from).empty()) << "not even the capital tone";
    // Speech itself still uses the engine that was made before the switch.
    speech.speakAndWait(tav::Utf8ToCp1250("dál"));
    EXPECT_EQ(ui.Heard(), Strings{"dál"});
    EXPECT_TRUE(ui.systemVoice->calls.empty()) << Dump(SystemVoiceCalls(ui));

    RunOneGame(ui);
    // The run must make a new engine, not merely take up the old one again, hence more engines
    // than before the switch.
    EXPECT_GT(ui.enumerator->created.size(), enginesBefore);
    EXPECT_TRUE(ui.app->voice->CanSpeak());
    ui.heard.clear();
    speech.speakKey("A");
    EXPECT_EQ(ui.Heard(), Strings{echoA});
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
}

TEST(SystemVoiceSwitch, AKeyDuringASystemVoiceWaitPurgesItAndEndsTheWait) {
    UiAppOptions options = WithSettings("[Voice]\r\nsapi5=1\r\n");
    // Speech under this setting does not end by itself, so the wait below can end only through a
    // stop: the key's, or the rescue timer's.
    options.finish = tavtest::Finish::OnlyWhenStopped;
    UiApp ui(options);
    ui.Start();
    auto& form1 = *ui.windows->form1;
    ASSERT_TRUE(ui.app->voice->SystemVoiceInUse());

    bool pressed = false, rescued = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The key is held back until the system voice has received the text, so that it falls
        // inside the wait. The flag is set before the key is sent, so a further timeout cannot
        // send a second one.
        if (pressed || ui.systemVoice->calls.empty()) return;
        pressed = true;
        QApplication::setActiveWindow(&form1);
        QTest::keyClick(form1.printmemo, Qt::Key_Space);
    });
    press.start(1);
    // Ends a wait that the key did not end, so that the failure shows at once.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        ui.app->speech.StopWaitingForSystemVoice();
    });
    rescue.start(5000);
    // Both timers fire from the event loop that this wait runs, so they have to be started before
    // it.
    ui.app->speech.speakAndWait(tav::Utf8ToCp1250("dlouhá věta"));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(rescued) << "the key did not end the wait";
    EXPECT_EQ(SystemVoiceCalls(ui), (Strings{"1:dlouhá věta", "2:"}));
}

TEST(SystemVoiceSwitch, CheckedAtStartUpTheVoiceItemIsOffUntilARunWhateverTheVoiceSwitch) {
    for (const char* allowed : {"0", "1"}) {
        SCOPED_TRACE(std::string("voiceallowed=") + allowed);
        UiApp ui(WithSettings(std::string("[voice]\r\nvoiceallowed=") + allowed + "\r\nsapi5=1\r\n"));
        ui.Start();
        EXPECT_EQ(StateOf(ui), (SwitchState{true, true, true, false}));

        RunOneGame(ui);
        // The run enables the Voice item even with voiceallowed=0, while the system voice stays in
        // use.
        EXPECT_EQ(StateOf(ui), (SwitchState{true, true, true, true}));
        EXPECT_TRUE(ui.enumerator == nullptr || ui.enumerator->created.empty()) << "no in-process engine was made";
        // The typed answers are echoed as markup; everything else is plain text.
        Strings calls = SystemVoiceCalls(ui);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "1:hotovo");
        const std::string echoA = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('a').value_or(""));
        const std::string echo1 = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('1').value_or(""));
        size_t echoes = 0;
        for (const auto& call : calls) {
            const bool echo = call.rfind("9:", 0) == 0;
            echoes += echo;
            if (echo) EXPECT_TRUE(call == "9:" + echoA || call == "9:" + echo1) << call;
            else EXPECT_TRUE(call.rfind("1:", 0) == 0 || call == "2:") << call;
        }
        // One echo for each typed answer, "a" and "1". The loop above also admits the "2:" stops,
        // whose number is not fixed.
        EXPECT_EQ(echoes, 2u) << Dump(calls);
        EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    }
}

// The reason is told in the interface's language.
const char* const kReason = "K systémové službě řeči se nelze připojit.";

TEST(SystemVoiceSwitch, WithoutTheServiceNothingIsSaidAtStartUpAndSwitchingOnIsRefusedOnce) {
    UiApp ui(WithSettings("[voice]\r\nvoiceallowed=1\r\n", false));
    ui.Start();
    // The service is connected in the background; its outcome is taken here.
    EXPECT_FALSE(ui.app->voice->AwaitSystemVoice());
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    EXPECT_TRUE(ui.messages.empty()) << Dump(ui.messages);

    // A game is run first so that an in-process engine exists to speak the refusal; before a first
    // run the refusal is not spoken.
    RunOneGame(ui);
    ASSERT_TRUE(ui.app->voice->CanSpeak());
    const std::string ini = Ini(ui);
    ui.heard.clear();
    size_t from = ui.device->calls.size();

    ui.windows->form1->usesapi5submenu->trigger();
    const std::string refusal = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.";
    // A refused switch leaves engineReady true, unlike switching on and off again, so the key echo
    // keeps working without a new run.
    EXPECT_EQ(StateOf(ui), (SwitchState{false, false, true, true}));
    // The box shows the refusal, a blank line and the reason; the voice says the refusal alone.
    EXPECT_EQ(ui.messages, Strings{refusal + "\n\n" + kReason});
    EXPECT_EQ(ui.Heard(), Strings{refusal}) << "spoken by the in-process voice";
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    EXPECT_EQ(Ini(ui), ini) << "a refused switch is not saved";
    EXPECT_TRUE(FrequenciesSince(ui, from).empty()) << "no switching tones";
    EXPECT_EQ(CountSince(ui, from, "beep play wait"), 1u);
    EXPECT_TRUE(ui.systemVoice->calls.empty());

    // The in-process voice goes on: speech, key echo and the next run.
    ui.heard.clear();
    ui.app->speech.speakAndWait(tav::Utf8ToCp1250("dál"));
    ui.app->speech.speakKey("1");
    const std::string echo1 = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('1').value_or(""));
    EXPECT_EQ(ui.Heard(), (Strings{"dál", echo1}));
    RunOneGame(ui);
    EXPECT_EQ(ui.Heard().back(), "hotovo");
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
}

TEST(SystemVoiceSwitch, TheRefusalIsInTheLanguageInForceAndSpokenOnlyOnceAnEngineExists) {
    struct Case {
        const char* name;
        const char* settings;
        bool serviceBuiltIn;
        const char* refusal;
        const char* reason;
    } cases[] = {
        {"Czech", "[voice]\r\nvoiceallowed=1\r\n", true,
         "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.", kReason},
        {"English", "[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=1\r\n", true,
         "Can't use the SAPI5 voice, the system's speech service is not available.",
         "The system's speech service cannot be reached."},
        {"Slovak, service not built in", "[environment]\r\nlanguage=3000\r\n[voice]\r\nvoiceallowed=1\r\n", false,
         "Nie je možné použiť hlas SAPI5. Systémová služba reči nie je k dispozícii.",
         "Táto verzia programu systémovú službu reči nepodporuje."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppOptions options = WithSettings(c.settings, false);
        // Speech that does not end by itself keeps "ahoj" under way until the second refusal has
        // to cut it.
        options.finish = tavtest::Finish::OnlyWhenStopped;
        UiApp ui(options);
        if (!c.serviceBuiltIn) {
            // Without a system voice object there is nothing to connect to, which stands for a
            // build lacking the service. This has to happen before Start, and the harness's
            // pointer is cleared along with it.
            ui.app->platform.systemVoice.reset();
            ui.systemVoice = nullptr;
        }
        ui.Start();
        const std::string shown = std::string(c.refusal) + "\n\n" + c.reason;

        // Before the first run no voice can say it: the beep and the box tell it.
        size_t from = ui.device->calls.size();
        ui.windows->form1->usesapi5submenu->trigger();
        EXPECT_EQ(ui.messages, Strings{shown});
        EXPECT_TRUE(ui.heard.empty()) << Dump(ui.Heard());
        EXPECT_EQ(CountSince(ui, from, "beep play wait"), 1u);

        // The refusal cuts what the voice is saying, like any key.
        ui.app->sapi4->createSapi4Engine();
        ui.app->speech.speakText("ahoj");
        QApplication::processEvents();
        ASSERT_TRUE(ui.app->speech.Sapi4AudioActive());
        // The count is taken while "ahoj" is being spoken; exactly one more reset shows that the
        // refusal cut it once.
        const int resets = ui.enumerator->created.back()->resets;
        ui.windows->form1->usesapi5submenu->trigger();
        EXPECT_EQ(ui.enumerator->created.back()->resets, resets + 1);
        EXPECT_EQ(ui.messages, (Strings{shown, shown}));
        EXPECT_EQ(ui.Heard(), (Strings{"ahoj", c.refusal}));
        EXPECT_FALSE(ui.windows->form1->usesapi5submenu->isChecked());
        EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    }
}

TEST(SystemVoiceSwitch, WithoutTheServiceAStoredSystemVoiceGivesWayToTheInProcessVoiceAtStartUp) {
    // Also with the program's own voice switched off: the user chose to hear
    // the system voice, and the in-process voice stands in for it.
    for (const char* allowed : {"1", "0"}) {
        SCOPED_TRACE(std::string("voiceallowed=") + allowed);
        const std::string stored = std::string("[voice]\r\nvoiceallowed=") + allowed + "\r\nsapi5=1\r\n";
        UiApp ui(WithSettings(stored, false));
        ui.Start();
        // The report may come only from the event loop after Start has returned; this wait keeps
        // that loop running for up to two seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.messages.empty(); }, 2000));
        // Not silence: the switch is off for this session, the in-process voice
        // ready to speak the game.
        EXPECT_EQ(StateOf(ui), (SwitchState{false, false, true, *allowed == '1'}));
        ASSERT_EQ(ui.messages.size(), 1u);
        const std::string report = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.\n\n" +
                                   std::string(kReason);
        // Unlike a refusal from the menu, this report is spoken whole, with its reason.
        EXPECT_EQ(ui.messages[0], report);
        // Heard once, in the voice that speaks the game.
        EXPECT_EQ(ui.Heard(), Strings{report});
        // The stored choice stays for when the service is back.
        EXPECT_EQ(Ini(ui), stored);

        RunOneGame(ui);
        const Strings heard = ui.Heard();
        EXPECT_EQ(heard.back(), "hotovo");
        // The count covers start-up and the game together, so 1 means that the run did not repeat
        // the report.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), report), 1) << Dump(heard);
        EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
    }
}

}  // namespace

namespace {

// The speech service dies during a game spoken by it: the user hears one
// report from the in-process voice, the game goes on in that voice, and the
// stored choice stays for the next start.
TEST(SystemVoiceSwitch, ALostServiceIsToldOnceInTheInProcessVoiceAndTheGameGoesOn) {
    const std::string ini = "[Voice]\r\nsapi5=1\r\n";
    UiApp ui(WithSettings(ini));
    ui.Start();
    ASSERT_TRUE(ui.app->voice->SystemVoiceInUse());
    size_t heardBeforeLoss = 0;
    // The loss must fall while the game waits for its first answer, so that the typed "a" is what
    // finds it. The count taken here separates what the system voice spoke from what the
    // in-process voice says afterwards.
    tavtest::WhenModalActive(ui.windows->form2.get(), [&] {
        heardBeforeLoss = ui.heard.size();
        ui.systemVoice->Lose();
    });
    RunOneGame(ui);

    ASSERT_EQ(ui.errors.size(), 1u) << Dump(ui.errors);
    EXPECT_NE(ui.errors[0].find("SAPI5"), std::string::npos) << ui.errors[0];
    ASSERT_NE(ui.enumerator, nullptr);
    EXPECT_FALSE(ui.enumerator->created.empty()) << "the in-process voice was not created";
    const Strings heard = ui.Heard();
    const Strings after(heard.begin() + static_cast<long>(heardBeforeLoss), heard.end());
    // The key that found the loss is echoed at once; the report is told once
    // no speech call runs (the game speaks on until it waits for the next answer).
    ASSERT_GE(after.size(), 2u) << Dump(after);
    EXPECT_EQ(after[0], tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('a').value_or(""))) << Dump(after);
    // The report's exact place is left open, since the game may say more before it; only the echo
    // at the start and "hotovo" at the end are fixed.
    EXPECT_EQ(std::count(after.begin(), after.end(), ui.errors[0]), 1) << Dump(after);
    EXPECT_EQ(after.back(), "hotovo") << Dump(after);

    // The switch is off for this session only: the settings file, compared at the end, still holds
    // sapi5=1.
    EXPECT_EQ(StateOf(ui), (SwitchState{false, false, true, true}));
    EXPECT_TRUE(ui.windows->form1->Startsubmenu->isEnabled());
    // Keys stop the voice that is gone without another report.
    ui.app->speech.stopSpeech();
    QTest::keyClick(ui.windows->form1->printmemo, Qt::Key_A);
    EXPECT_EQ(ui.errors.size(), 1u) << Dump(ui.errors);
    EXPECT_EQ(Ini(ui), ini);
}

}  // namespace

namespace {

// A loss found inside a speech call: what was to be said goes to the
// in-process voice at once, and no box opens inside the call (a modal loop in
// a key's echo); the report comes once the call has returned.
TEST(SystemVoiceSwitch, ALossFoundInsideASpeechCallIsReportedAfterTheCallReturns) {
    // A case sets either echo or said. The plain stop sets neither, so nothing may be heard until
    // the report.
    struct Case {
        const char* name;
        std::function<void(tav::SpeechOutput&)> call;
        bool echo;                // what the call says is the key text of 'a'
        const char* said;         // else this (UTF-8), or nothing
    } cases[] = {
        {"a key's echo", [](tav::SpeechOutput& s) { s.speakKey("a"); }, true, nullptr},
        // As a key press does: the stop finds the loss, the echo's wait runs the event loop.
        {"a key's stop, then its echo",
         [](tav::SpeechOutput& s) {
             s.stopSpeech();
             s.speakKey("a");
         },
         true, nullptr},
        {"a stop", [](tav::SpeechOutput& s) { s.stopSpeech(); }, false, nullptr},
        {"a text waited for", [](tav::SpeechOutput& s) { s.speakAndWait(tav::Utf8ToCp1250("dál")); }, false, "dál"},
        {"a text", [](tav::SpeechOutput& s) { s.speakText(tav::Utf8ToCp1250("dál")); }, false, "dál"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui(WithSettings("[Voice]\r\nsapi5=1\r\n"));
        ui.Start();
        ASSERT_TRUE(ui.app->voice->SystemVoiceInUse());
        bool insideCall = false;
        std::vector<bool> boxesInside;
        // The replacement notes for each box whether the speech call was still running when it
        // opened. It still stores the text in ui.errors, which is read further down.
        ui.app->errorBox = [&](const std::string& text) {
            boxesInside.push_back(insideCall);
            ui.errors.push_back(text);
        };
        ui.heard.clear();
        // The service is lost after start-up has taken it into use, and nothing is reported yet:
        // the call that follows is what finds the loss.
        ui.systemVoice->Lose();
        insideCall = true;
        c.call(ui.app->speech);
        insideCall = false;

        Strings said;
        if (c.echo) said.push_back(tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('a').value_or("")));
        if (c.said) said.push_back(c.said);
        EXPECT_EQ(ui.Heard(), said) << "said at once by the in-process voice";
        EXPECT_TRUE(boxesInside.empty()) << "reported inside the call";
        // The wait runs the event loop, from which the postponed report comes. A list of exactly
        // one false then means one box, opened after the call.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxesInside.empty(); }, 5000)) << "never reported";
        EXPECT_EQ(boxesInside, std::vector<bool>{false});
        said.push_back(ui.errors[0]);
        EXPECT_EQ(ui.Heard(), said) << "the report is heard after what was being said";
        EXPECT_FALSE(ui.app->voice->SystemVoiceInUse());
    }
}

// A speech service that is slow to come up (libspeechd starting it): its
// connection is held until the test lets it through.
class SlowServiceVoice : public tavtest::TestSystemVoice {
public:
    SlowServiceVoice(tav::EventPump& pump, std::shared_future<void> through)
        : TestSystemVoice(pump), through_(std::move(through)) {}
    // Blocks whichever thread calls it. The base class sees the call only once the test has kept
    // its promise, so Connected() stays false until then.
    void Connect(tav::SystemVoiceEvents* events) override {
        through_.wait();
        TestSystemVoice::Connect(events);
    }

private:
    std::shared_future<void> through_;
};

// Start-up never waits for the service unless the system voice is the stored
// choice; switching it on waits for a connection still under way.
TEST(SystemVoiceSwitch, AServiceSlowToComeUpHoldsUpNeitherTheWindowNorTheSwitch) {
    std::promise<void> letThrough;
    std::shared_future<void> through = letThrough.get_future().share();
    // The app owns the voice; this pointer is only for looking at it, is set when the factory
    // runs, and is valid no longer than the app.
    SlowServiceVoice* voice = nullptr;
    UiAppOptions options;
    options.systemVoice = [&](tav::EventPump& pump) -> std::unique_ptr<tav::SystemVoice> {
        auto v = std::make_unique<SlowServiceVoice>(pump, through);
        voice = v.get();
        return v;
    };
    UiApp ui(options);
    ui.Start();  // would never return if start-up waited for the service
    EXPECT_TRUE(ui.windows->form1->isVisible());
    // This proves that the connection is still held when the switch is triggered, so the trigger
    // really meets one under way.
    EXPECT_FALSE(voice->Connected());

    // The trigger blocks the test's own thread, so another one has to let the connection through.
    // The 200 ms pause gives the trigger time to start waiting first.
    std::thread service([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        letThrough.set_value();
    });
    ui.windows->form1->usesapi5submenu->trigger();
    // A std::thread that is still joinable when destroyed ends the program, so the join comes
    // before the checks.
    service.join();
    EXPECT_TRUE(voice->Connected());
    EXPECT_EQ(StateOf(ui), (SwitchState{true, true, true, false}));
    EXPECT_TRUE(ui.messages.empty()) << Dump(ui.messages);
    RunOneGame(ui);
    EXPECT_FALSE(voice->calls.empty()) << "the game was not spoken by the system voice";
    EXPECT_TRUE(ui.errors.empty()) << Dump(ui.errors);
}

}  // namespace
