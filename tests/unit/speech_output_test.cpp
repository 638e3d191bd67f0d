#include <gtest/gtest.h>

#include "fake_event_pump.h"
#include "speech/speech_output.h"
#include "test_engines.h"

namespace {

using tavtest::Finish;
using tav::Speaker;
using tav::Utterance;

// The choice of voice as the voice session makes it, reduced to its answers:
// texts, and echoes and stops. A failure of the system voice hands over to
// the in-process voice, as the session's fall-back does.
struct TestRoute : tav::VoiceRoute {
    Speaker Route(Utterance utterance) const override { return utterance == Utterance::Text ? text : keys; }
    Speaker SystemVoiceFailed(Utterance utterance, tav::SystemVoiceProblem problem, const std::string&) override {
        failures.push_back(problem);
        text = keys = Speaker::InProcessVoice;
        if (onFailure) onFailure();
        return Route(utterance);
    }
    Speaker text = Speaker::None, keys = Speaker::None;
    std::vector<tav::SystemVoiceProblem> failures;
    std::function<void()> onFailure;
};

struct Fixture {
    explicit Fixture(Finish finish = Finish::AtOnce, int delayMs = 0)
        : engine(pump, "Jakub", &heard, finish, delayMs), voice5(pump, &heard, finish), speech(pump) {
        speech.SetKeyText(
            [](unsigned char c) -> std::optional<std::string> {
                if (c == 'A' || c == 'a') return std::string("a");
                if (c == 'b') return std::string("be");
                if (c == 'Q') return std::string();
                return std::nullopt;
            },
            [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
        speech.SetCapitalTone([this] { heard.push_back("<capital tone>"); });
        speech.SetSystemVoice(&voice5);
        speech.SetRoute(&route);
        voice5.Connect(&speech);
    }
    void UseSapi4WithEngine() {
        route.text = route.keys = Speaker::InProcessVoice;
        speech.SetSapi4Engine(&engine);
        engine.Register(&speech);
    }
    void UseSapi5() { route.text = route.keys = Speaker::SystemVoice; }
    // The program's own voice switched off: its texts are not said.
    void VoiceOff() { route.text = Speaker::None; }

    tavtest::FakeEventPump pump;
    std::vector<std::string> heard;
    tavtest::TestVoiceEngine engine;
    tavtest::TestSystemVoice voice5;
    TestRoute route;
    tav::SpeechOutput speech;
};

TEST(SpeechOutput, EmptyTextReturnsAtOnceOnBothEngines) {
    Fixture f;
    f.UseSapi4WithEngine();
    f.speech.speakAndWait("");
    f.UseSapi5();
    f.speech.speakAndWait("");
    EXPECT_TRUE(f.heard.empty());
    EXPECT_TRUE(f.voice5.calls.empty());
    EXPECT_EQ(f.pump.waits, 0);
}

TEST(SpeechOutput, Sapi4WaitEndsWithTheEnginesAudioStop) {
    Fixture f(Finish::AfterDelay, 200);
    f.UseSapi4WithEngine();
    f.speech.speakAndWait("je to");
    EXPECT_EQ(f.heard, std::vector<std::string>{"je to"});
    EXPECT_FALSE(f.speech.Sapi4AudioActive());
    EXPECT_EQ(f.pump.clockMs, 200);  // returned only when the utterance had played
}

TEST(SpeechOutput, VoiceSwitchGovernsOnlyTheSapi4Path) {
    Fixture f;
    f.UseSapi4WithEngine();
    f.VoiceOff();
    f.speech.speakAndWait("ticho");
    f.speech.speakText("ticho");
    EXPECT_TRUE(f.heard.empty());

    f.UseSapi5();
    f.speech.speakAndWait("mluv");
    f.speech.speakText("dal");
    EXPECT_EQ(f.heard, (std::vector<std::string>{"mluv", "dal"}));
    EXPECT_EQ(f.voice5.calls[0].flags, tav::kSpeakAsync);
    EXPECT_FALSE(f.speech.Sapi5Speaking());
}

TEST(SpeechOutput, StopDuringAWaitReleasesIt) {
    for (bool sapi5 : {false, true}) {
        SCOPED_TRACE(sapi5 ? "system voice" : "in-process engine");
        Fixture f(Finish::OnlyWhenStopped);
        if (sapi5) f.UseSapi5(); else f.UseSapi4WithEngine();
        // A key pressed while the program speaks: its handler runs inside the wait.
        f.pump.PostDelayed(50, [&] { f.speech.stopSpeech(); });
        f.speech.speakAndWait("dlouhá věta");
        EXPECT_EQ(f.pump.clockMs, 50);
        EXPECT_FALSE(f.speech.Sapi4AudioActive());
        EXPECT_FALSE(f.speech.Sapi5Speaking());
    }
}

// An answer typed while its echo still sounds: the key's stop ends the echo,
// and that end, posted, arrives while the next question is being waited for.
TEST(SpeechOutput, SystemVoiceWaitEndsOnlyWithItsOwnUtterance) {
    struct Case {
        const char* name;
        int echoes;  // still sounding when the answer's key cuts them
    } cases[] = {
        {"one echo", 1},
        {"three echoes", 3},
        {"no echo at all", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(Finish::OnlyWhenStopped);
        f.UseSapi5();
        for (int i = 0; i < c.echoes; ++i) f.speech.speakKey("a");
        f.speech.stopSpeech();
        // The question's own end comes with the next key, 300 ms on.
        f.pump.PostDelayed(300, [&] { f.speech.stopSpeech(); });
        f.speech.speakAndWait("je to");
        EXPECT_EQ(f.pump.clockMs, 300) << "the wait ended with another utterance's end";
        EXPECT_FALSE(f.speech.Sapi5Speaking());
    }
}

TEST(SpeechOutput, SystemVoiceWaitStillEndsWhenTheVoiceGoes) {
    // Lost with an echo and the question outstanding: both end, and so does the wait.
    Fixture f(Finish::OnlyWhenStopped);
    f.UseSapi5();
    f.speech.speakKey("a");
    f.pump.PostDelayed(200, [&] { f.voice5.Lose(); });
    f.speech.speakAndWait("je to");
    EXPECT_EQ(f.pump.clockMs, 200);
    EXPECT_FALSE(f.speech.Sapi5Speaking());

    // A voice replaced while its echo was outstanding: that end never comes,
    // and the next wait does not wait for it.
    Fixture g(Finish::OnlyWhenStopped);
    g.UseSapi5();
    g.speech.speakKey("a");
    tavtest::TestSystemVoice other(g.pump, &g.heard, Finish::AtOnce);
    other.Connect(&g.speech);
    g.speech.SetSystemVoice(&other);
    g.speech.speakAndWait("je to");
    EXPECT_EQ(g.pump.clockMs, 0);
    EXPECT_FALSE(g.speech.Sapi5Speaking());
}

TEST(SpeechOutput, KeyEchoCases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> heard;
    } cases[] = {
        {"capital letter gets the tone, then its key text", "A", {"<capital tone>", "a"}},
        {"lower-case letter has no tone", "a", {"a"}},
        {"two characters: no tone, first character's text", "Ab", {"a"}},
        {"empty key text still plays the tone", "Q", {"<capital tone>"}},
        {"code 0 counts as empty", std::string(1, '\0'), {}},
        {"empty text", "", {}},
        {"character without an entry says nothing", "%", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.UseSapi4WithEngine();
        f.speech.speakKey(c.text);
        EXPECT_EQ(f.heard, c.heard);
    }
}

TEST(SpeechOutput, KeyEchoNeedsAReadyEngineButNotTheVoiceSwitch) {
    Fixture f;
    f.route.text = Speaker::InProcessVoice;
    f.speech.speakKey("A");  // no engine created yet: not even the tone
    EXPECT_TRUE(f.heard.empty());

    f.UseSapi4WithEngine();
    f.VoiceOff();
    f.speech.speakKey("b");
    EXPECT_EQ(f.heard, std::vector<std::string>{"be"});
}

TEST(SpeechOutput, Sapi5KeyEchoIsMarkupAndDoesNotWait) {
    Fixture f(Finish::OnlyWhenStopped);
    f.UseSapi5();
    f.speech.speakKey("b");
    ASSERT_EQ(f.voice5.calls.size(), 1u);
    EXPECT_EQ(f.voice5.calls[0].text, "be");
    EXPECT_EQ(f.voice5.calls[0].flags, tav::kSpeakAsync | tav::kSpeakIsXml);
    EXPECT_EQ(f.pump.waits, 0);
}

TEST(SpeechOutput, StopSendsNothingWhenTheEngineIsQuiet) {
    Fixture f;
    f.UseSapi4WithEngine();
    f.speech.stopSpeech();
    EXPECT_EQ(f.engine.resets, 0);

    f.UseSapi5();
    f.speech.stopSpeech();  // the system voice is always purged
    ASSERT_EQ(f.voice5.calls.size(), 1u);
    EXPECT_EQ(f.voice5.calls[0].flags, tav::kSpeakPurgeBeforeSpeak);
    EXPECT_EQ(f.voice5.calls[0].text, "");
}

TEST(SpeechOutput, SystemVoiceMissingIsSilentNotAnError) {
    tavtest::FakeEventPump pump;
    tav::SpeechOutput speech(pump);
    TestRoute route;
    route.text = route.keys = Speaker::SystemVoice;
    speech.SetRoute(&route);
    EXPECT_NO_THROW(speech.speakAndWait("nic"));
    EXPECT_NO_THROW(speech.stopSpeech());
    EXPECT_NO_THROW(speech.speakKey("a"));
}

// A system voice found gone during a call: what was to be said goes to the
// voice the route names instead, at once, and a stop is no error.
TEST(SpeechOutput, WhatTheLostSystemVoiceWasToSayGoesToTheVoiceNamedInstead) {
    struct Case {
        const char* name;
        std::function<void(tav::SpeechOutput&)> call;
        std::vector<std::string> heard;
        int resets;
    } cases[] = {
        {"a text", [](tav::SpeechOutput& s) { s.speakText("dál"); }, {"dál"}, 0},
        {"a text waited for", [](tav::SpeechOutput& s) { s.speakAndWait("je to"); }, {"je to"}, 0},
        {"a key echo", [](tav::SpeechOutput& s) { s.speakKey("b"); }, {"be"}, 0},
        {"a stop", [](tav::SpeechOutput& s) { s.stopSpeech(); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.speech.SetSapi4Engine(&f.engine);
        f.engine.Register(&f.speech);
        f.UseSapi5();
        f.voice5.Lose();
        EXPECT_NO_THROW(c.call(f.speech));
        EXPECT_EQ(f.route.failures, std::vector<tav::SystemVoiceProblem>{tav::SystemVoiceProblem::Lost});
        EXPECT_EQ(f.heard, c.heard);
        EXPECT_EQ(f.engine.resets, c.resets) << "a stop of a quiet engine sends nothing";
        EXPECT_FALSE(f.speech.Sapi5Speaking());
    }
}

// A voice still in use after the failure (a refusal) hands nothing over: the
// caller gets the failure.
TEST(SpeechOutput, ASystemVoiceStillInUseAfterItsFailureThrowsToTheCaller) {
    Fixture f;
    f.UseSapi5();
    f.voice5.Lose();
    f.route.onFailure = [&] { f.route.text = f.route.keys = Speaker::SystemVoice; };
    EXPECT_THROW(f.speech.speakText("x"), tav::SystemVoiceFailure);
    EXPECT_TRUE(f.heard.empty());
}

// A report of a failure found inside a speech call is told only once the
// call has returned: not inside the call's own wait, nor inside a call made
// by a handler that the wait ran.
TEST(SpeechOutput, AReportFromInsideACallIsToldOnceTheOutermostCallReturns) {
    Fixture f(Finish::AfterDelay, 100);
    f.UseSapi4WithEngine();
    std::vector<std::string> order;
    bool insideCall = false;
    auto report = [&](const char* name) {
        f.speech.AfterCalls([&, name] {
            EXPECT_FALSE(insideCall) << name << " was told inside a speech call";
            order.push_back(name);
        });
    };
    // Posted before the call: the call's own wait reaches it first.
    report("queued before");
    // A key handled inside the wait: it finds a failure and speaks itself.
    f.pump.PostDelayed(50, [&] {
        report("first");
        f.speech.speakKey("b");
        report("second");
    });
    insideCall = true;
    f.speech.speakAndWait("dlouhá věta");
    insideCall = false;
    EXPECT_TRUE(order.empty()) << "told before the outermost call returned";
    f.pump.RunAll();
    EXPECT_EQ(order, (std::vector<std::string>{"queued before", "first", "second"}));

    // Outside any call the report is posted and told by the event loop.
    report("idle");
    EXPECT_EQ(order.size(), 3u);
    f.pump.RunAll();
    EXPECT_EQ(order.back(), "idle");
}

}  // namespace
