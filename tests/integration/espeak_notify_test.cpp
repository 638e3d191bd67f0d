// AudioStart and AudioStop of the espeak-ng engine, with real threads and
// OpenAL's null output (real time, nothing heard).
#include <gtest/gtest.h>

#include "audio_libraries.h"
#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks the start and stop notifications of an espeak-ng engine against the audio actually handed
// to the output. Each test speaks through the engine, runs the pump so that queued notifications
// reach a RecordingSink on the UI thread, then compares the recorded order and times with the
// HandOffCounter's sample count. The common rule is balance: a start is followed by exactly one
// stop, whether the text ends, is reset, loses its sink or loses its engine. Nothing is recorded
// until the pump runs, so checks come after ProcessPending, RunFor or RunUntil.
class EspeakNotifyTest : public ::testing::Test {
protected:
    // OpenAL Soft reads its settings once per process, so the driver must be chosen here, before
    // the fixture's members open the output.
    static void SetUpTestSuite() {
        ::unsetenv("ALSOFT_CONF");
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        tavtest::PrepareAudioLibraries();
    }

    void SetUp() override {
        // A failed assertion here also skips the test body, which would otherwise use a null
        // engine.
        ASSERT_EQ(voices.AudioError(), std::nullopt);
        engine = voices.Select("zlw/cs");
        engine->Register(&sink);
    }

    // Runs the pump while waiting, so notifications are delivered meanwhile. False means ten
    // seconds passed with fewer stops than asked for.
    bool WaitForStops(int count) {
        return pump.RunUntil([&] { return sink.Count("stop") >= count; }, seconds(10));
    }

    static std::string LongText() {
        std::string text;
        for (int i = 0; i < 3; ++i) text += tav::Utf8ToCp1250("Myslím si číslo od jedné do sta a ty ho hádáš. ");
        return text;
    }

    // Destruction runs upwards from the last member: the engine goes while its sink still exists,
    // and the counter detaches its observer while the audio it refers to is still alive.
    ThreadedTestPump pump;
    tav::EspeakVoices voices{pump, tav::OpenOpenAlOutput};
    HandOffCounter handed{voices.Audio()};
    RecordingSink sink;
    std::unique_ptr<tav::VoiceEngine> engine;
};

// OpenAL Soft's default period buffers some 47 ms; the engine asks for about
// 6 ms periods through a passing configuration file and takes it back.
TEST_F(EspeakNotifyTest, OpenAlRunsWithAShortPeriodAndTheEnvironmentIsRestored) {
    const long long latency = tavtest::OutputDeviceValue(ALC_DEVICE_LATENCY_SOFT);
    EXPECT_GT(latency, 0) << "OpenAL Soft tells no latency: the period cannot be checked";
    // The latency is in nanoseconds, so the limit is 20 ms: the default buffering of some 47 ms
    // would fail.
    EXPECT_LT(latency, 20'000'000);
    EXPECT_EQ(std::getenv("ALSOFT_CONF"), nullptr);
}

TEST_F(EspeakNotifyTest, StartComesBeforeSpeakReturnsAndStopAfterTheAudio) {
    engine->Speak(tav::Utf8ToCp1250("dobrý den"));
    pump.ProcessPending();
    ASSERT_EQ(sink.Kinds(), "start");
    ASSERT_TRUE(WaitForStops(1));
    EXPECT_EQ(sink.Kinds(), "start stop");
    for (const SinkEvent& e : sink.events) EXPECT_EQ(e.thread, pump.UiThread()) << e.kind;
    const double heard = SecondsBetween(sink.events[0].at, sink.events[1].at);
    // The stop may not come before the handed samples have had time to play, nor more than 0.2 s
    // after that: 0.8 s of audio allows 0.8 to 1.0 s.
    EXPECT_GT(heard, handed.Seconds());
    EXPECT_LT(heard, handed.Seconds() + 0.2);
}

TEST_F(EspeakNotifyTest, EmptyTextStillStartsAndStops) {
    engine->Speak("");
    ASSERT_TRUE(WaitForStops(1));
    EXPECT_EQ(sink.Kinds(), "start stop");
    EXPECT_LT(handed.Seconds(), 0.1);
    // Some samples may still be handed over, but each must be zero.
    EXPECT_EQ(handed.Peak(), 0) << "nothing to hear";
}

TEST_F(EspeakNotifyTest, ResetStopsAtOnceAndOnlyOnce) {
    engine->Speak(LongText());
    pump.RunFor(milliseconds(300));
    const size_t handedAtReset = handed.Samples();
    engine->Reset();
    pump.ProcessPending();
    EXPECT_EQ(sink.Kinds(), "start stop");
    // Long past where the cut text would have ended: no second stop.
    pump.RunFor(milliseconds(500));
    EXPECT_EQ(sink.Kinds(), "start stop");
    EXPECT_EQ(handed.Samples(), handedAtReset);
}

TEST_F(EspeakNotifyTest, ResetWhileIdleSaysNothing) {
    engine->Reset();
    pump.RunFor(milliseconds(100));
    EXPECT_EQ(sink.Kinds(), "");
}

// Synthesis keeps only a little ahead of playback, so a long text is still
// being synthesised when the reset comes: it must be abandoned, or the next
// text would wait minutes behind it.
TEST_F(EspeakNotifyTest, ResetAbandonsATextStillBeingSynthesised) {
    std::string veryLong;
    for (int i = 0; i < 40; ++i) veryLong += LongText();  // some ten minutes of speech
    engine->Speak(veryLong);
    pump.RunFor(milliseconds(200));
    engine->Reset();
    // Read once Reset has returned, so hand-off must already have ended by then, not merely soon
    // after.
    const size_t atReset = handed.Samples();
    pump.RunFor(milliseconds(100));
    EXPECT_EQ(handed.Samples(), atReset) << "synthesis went on after the reset";

    engine->Speak(tav::Utf8ToCp1250("konec"));
    ASSERT_TRUE(WaitForStops(2)) << sink.Kinds();
    EXPECT_EQ(sink.Kinds(), "start stop start stop");
    // Events 2 and 3 are the second text's own pair. A stop held up by the rest of the long text
    // would exceed the second.
    EXPECT_LT(SecondsBetween(sink.events[2].at, sink.events[3].at), 1.0);
}

TEST_F(EspeakNotifyTest, TextSpokenAfterAResetIsHeardAloneWithItsOwnPair) {
    engine->Speak(tav::Utf8ToCp1250("konec"));
    ASSERT_TRUE(WaitForStops(1));
    // The counter never goes back to zero, so this first reading is the length of the word alone;
    // later lengths are differences.
    const size_t alone = handed.Samples();

    engine->Speak(LongText());
    pump.RunFor(milliseconds(200));
    engine->Reset();
    const size_t atReset = handed.Samples();
    engine->Speak(tav::Utf8ToCp1250("konec"));
    // The three stops are the first word's end, the reset and the second word's end.
    ASSERT_TRUE(WaitForStops(3));
    pump.RunFor(milliseconds(100));
    EXPECT_EQ(sink.Kinds(), "start stop start stop start stop");
    // Leftover samples of the cut text would raise the difference: with 20000 samples alone, only
    // 200 either way are allowed.
    EXPECT_NEAR(static_cast<double>(handed.Samples() - atReset), static_cast<double>(alone), 0.01 * alone);
}

TEST_F(EspeakNotifyTest, SwappingTheSinkWhileActiveKeepsEachSinkBalanced) {
    RecordingSink other;
    engine->Speak(tav::Utf8ToCp1250("dobrý den"));
    pump.ProcessPending();
    // The inner call replaces the sink in mid-speech and returns the key that the outer call needs
    // to remove the new one. The text itself plays on, which is why registering again below brings
    // another start.
    engine->Unregister(engine->Register(&other));
    pump.ProcessPending();
    EXPECT_EQ(sink.Kinds(), "start stop") << "the replaced sink gets the stop it was owed";
    EXPECT_EQ(other.Kinds(), "start stop") << "registered and unregistered while active";

    const int key = engine->Register(&other);
    engine->Unregister(key + 1);  // a stale key changes nothing
    pump.ProcessPending();
    EXPECT_EQ(other.Kinds(), "start stop start");
    ASSERT_TRUE(pump.RunUntil([&] { return other.Count("stop") == 2; }, seconds(10)));
    EXPECT_EQ(sink.Kinds(), "start stop");
}

TEST_F(EspeakNotifyTest, DestroyingASpeakingEngineStopsIt) {
    engine->Speak(LongText());
    pump.RunFor(milliseconds(100));
    // This destroys the engine through its pointer; it is not the engine's own Reset.
    engine.reset();
    pump.ProcessPending();
    EXPECT_EQ(sink.Kinds(), "start stop");
    pump.RunFor(milliseconds(300));
    EXPECT_EQ(sink.Kinds(), "start stop");
}

// Two engines on the one destination: resetting the first neither cuts nor
// loses the second's audio queued behind its own.
TEST_F(EspeakNotifyTest, ResetOfOneEngineLeavesAnotherPlaying) {
    std::unique_ptr<tav::VoiceEngine> second = voices.Select("zlw/sk");
    RecordingSink secondSink;
    second->Register(&secondSink);
    const std::string secondText = tav::Utf8ToCp1250("dobrý deň");
    second->Speak(secondText);
    ASSERT_TRUE(pump.RunUntil([&] { return secondSink.Count("stop") == 1; }, seconds(10)));
    // Only the second engine has spoken so far, so the total is the length of its text.
    const double secondAlone = handed.Seconds();

    engine->Speak(tav::Utf8ToCp1250("jedna"));
    second->Speak(secondText);
    pump.RunFor(milliseconds(50));
    const Clock::time_point reset = Clock::now();
    engine->Reset();
    pump.ProcessPending();
    EXPECT_EQ(sink.Kinds(), "start stop");
    EXPECT_EQ(secondSink.Kinds(), "start stop start");
    ASSERT_TRUE(pump.RunUntil([&] { return secondSink.Count("stop") == 2; }, seconds(10)));
    // If the text lasts 0.60 s alone, its stop must come more than 0.57 s after the reset; an
    // earlier one means lost audio.
    EXPECT_GT(SecondsBetween(reset, secondSink.events[3].at), secondAlone - 0.03)
        << "the second text was cut short";
}

}  // namespace
