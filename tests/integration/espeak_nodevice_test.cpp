// With no audio device the engine reports it once and goes on as if it
// played: the notifications keep the audio's timing and still obey Reset.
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

class EspeakNoDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::unsetenv("ALSOFT_CONF");
        ::setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
        tavtest::PrepareAudioLibraries();
    }

    void SetUp() override {
        engine = voices.Select("zlw/cs");
        engine->Register(&sink);
    }

    ThreadedTestPump pump;
    tav::EspeakVoices voices{pump, tav::OpenOpenAlOutput};
    HandOffCounter handed{voices.Audio()};
    RecordingSink sink;
    std::unique_ptr<tav::VoiceEngine> engine;
};

TEST_F(EspeakNoDeviceTest, SaysSoOnceAndKeepsTheAudiosTiming) {
    EXPECT_EQ(voices.AudioError(), tav::TextId::VoiceOutputMissing);

    // Timed from the request: the start notification is only seen once the UI
    // thread gets to it, which on a loaded machine is after the audio's clock began.
    const Clock::time_point asked = Clock::now();
    engine->Speak(tav::Utf8ToCp1250("mysli si číslo"));
    engine->Speak(tav::Utf8ToCp1250("od jedné do sta"));
    pump.ProcessPending();
    ASSERT_EQ(sink.Kinds(), "start");
    ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") == 1; }, seconds(10)));
    pump.RunFor(milliseconds(100));
    EXPECT_EQ(sink.Kinds(), "start stop");
    for (const SinkEvent& e : sink.events) EXPECT_EQ(e.thread, pump.UiThread()) << e.kind;
    const double took = SecondsBetween(asked, sink.events[1].at);
    EXPECT_GT(handed.Seconds(), 1.0);
    EXPECT_GT(took, handed.Seconds());
    // The end comes when the audio would have ended, not seconds later; the
    // margin allows for a loaded machine's scheduling, not for a lost timing.
    EXPECT_LT(took, handed.Seconds() + 1.0);
}

TEST_F(EspeakNoDeviceTest, ResetEndsTheSilentPlaybackAtOnce) {
    engine->Speak(tav::Utf8ToCp1250("mysli si číslo od jedné do sta"));
    pump.RunFor(milliseconds(300));
    engine->Reset();
    pump.ProcessPending();
    EXPECT_EQ(sink.Kinds(), "start stop");
    pump.RunFor(milliseconds(1800));
    EXPECT_EQ(sink.Kinds(), "start stop") << "the cut text's end is not reported again";

    engine->Speak(tav::Utf8ToCp1250("konec"));
    ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") == 2; }, seconds(10)));
    EXPECT_EQ(sink.Kinds(), "start stop start stop");
}

}  // namespace
