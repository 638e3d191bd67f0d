// The speech service dies under the voice. Each test starts a server of its
// own with scripts/speechd-server.sh, since it kills it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/speechd/speechd_voice.h"
#include "speechd_test_support.h"
#include "app/voice_session.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

using namespace std::chrono_literals;

const char kLongText[] =
    "Myslete si číslo od jedné do sta a já je budu hádat. Odpovídejte a pro ano, p pro více a u pro méně.";

using tavtest::PrivateServer;

TEST(SpeechdLost, ServerKilledDuringAWaitEndsTheWaitWithOneErrorReport) {
    PrivateServer server;
    tavtest::ConnectedVoice v;
    v.voice.Connect(&v.events);
    v.voice.Speak(tav::Utf8ToCp1250(kLongText), tav::kSpeakAsync);
    ASSERT_TRUE(v.pump.RunUntil([&] { return v.events.starts == 1; }, 30s));
    v.events.speaking = true;
    v.voice.Speak(tav::Utf8ToCp1250("druhá věta"), tav::kSpeakAsync);

    v.pump.PostDelayed(200, [&] { server.KillServer(); });
    ASSERT_TRUE(v.pump.RunUntil([&] { return !v.events.speaking; }, 10s)) << "the wait hangs on the dead server";
    ASSERT_TRUE(v.pump.RunUntil([&] { return !v.errors.empty(); }, 5s));
    v.pump.RunFor(300ms);

    EXPECT_EQ(v.events.sequence, "SEE") << "both accepted utterances end once";
    ASSERT_EQ(v.errors.size(), 1u);
    EXPECT_NE(v.errors[0].find("was lost"), std::string::npos) << v.errors[0];
    EXPECT_FALSE(v.voice.Connected());

    // Later calls fail as calls; the loss itself was reported once.
    EXPECT_THROW(v.voice.Speak("a", tav::kSpeakAsync), tav::Error);
    EXPECT_THROW(v.voice.Speak("", tav::kSpeakPurgeBeforeSpeak), tav::Error);
    v.pump.RunFor(100ms);
    EXPECT_EQ(v.errors.size(), 1u);
    EXPECT_EQ(v.events.sequence, "SEE");

    // Connecting again reaches a server that has come back.
    server.Start();
    v.voice.Connect(&v.events);
    EXPECT_TRUE(v.voice.Connected());
    ASSERT_TRUE(v.SpeakAndWait(tav::Utf8ToCp1250("zase tady")));
    EXPECT_EQ(v.events.sequence, "SEESE");
}

TEST(SpeechdLost, ServerGoneBeforeSpeakFailsThatCallAndReportsNothingElse) {
    PrivateServer server;
    tavtest::ConnectedVoice v;
    v.voice.Connect(&v.events);
    ASSERT_TRUE(v.SpeakAndWait("a"));

    server.KillServer();
    try {
        v.voice.Speak("b", tav::kSpeakAsync);
        FAIL() << "spoke to a dead server";
    } catch (const tav::Error& e) {
        EXPECT_NE(std::string(e.what()).find("was lost"), std::string::npos) << e.what();
    }
    v.pump.RunFor(300ms);
    EXPECT_TRUE(v.errors.empty()) << "the exception already tells the user";
    EXPECT_EQ(v.events.sequence, "SE");
    EXPECT_FALSE(v.voice.Connected());
}

TEST(SpeechdLost, ServerKilledWhileIdleIsReportedOnce) {
    PrivateServer server;
    tavtest::ConnectedVoice v;
    v.voice.Connect(&v.events);
    ASSERT_TRUE(v.SpeakAndWait("a"));

    server.KillServer();
    ASSERT_TRUE(v.pump.RunUntil([&] { return !v.errors.empty(); }, 5s));
    v.pump.RunFor(300ms);
    EXPECT_EQ(v.errors.size(), 1u);
    EXPECT_EQ(v.events.sequence, "SE");
    EXPECT_FALSE(v.voice.Connected());
}

}  // namespace

namespace {

// The program as a user has it: the game spoken by the system voice, and the
// server killed while the game waits for an answer.
TEST(SpeechdLost, ServerKilledDuringAGameIsToldOnceAndTheGameEndsInTheInProcessVoice) {
    PrivateServer server;
    tavtest::UiAppOptions options;
    options.settingsText = "[Voice]\r\nsapi5=1\r\n";
    options.systemVoice = [](tav::EventPump& pump) -> std::unique_ptr<tav::SystemVoice> {
        return std::make_unique<tav::SpeechdVoice>(pump, nullptr, false);
    };
    tavtest::UiApp ui(options);
    ui.Start();
    ASSERT_TRUE(ui.app->voice->SystemVoiceInUse());
    bool killed = false;
    tavtest::WhenModalActive(ui.windows->form2.get(), [&] {
        server.KillServer();
        killed = true;
    });
    tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
    ui.windows->form1->Startsubmenu->trigger();

    ASSERT_TRUE(killed);
    EXPECT_EQ(answerer.Left(), 0u);
    ASSERT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
    EXPECT_FALSE(ui.app->voice->SystemVoiceInUse());
    ASSERT_NE(ui.enumerator, nullptr);
    EXPECT_FALSE(ui.enumerator->created.empty());
    // The test voice hears only what the in-process voice was given: the
    // report once, then the rest of the game.
    const auto heard = ui.Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), ui.errors[0]), 1) << tavtest::Dump(heard);
    EXPECT_EQ(heard.back(), "hotovo") << tavtest::Dump(heard);
    EXPECT_TRUE(ui.windows->form1->Startsubmenu->isEnabled());
}

}  // namespace
