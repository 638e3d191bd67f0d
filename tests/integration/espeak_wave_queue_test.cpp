// Three texts queued at once play in order, back to back, with one
// AudioStart and one AudioStop on the UI thread around them.
#include <gtest/gtest.h>

#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;

TEST(EspeakWaveQueue, ThreeQueuedTextsPlayInOrderBetweenOneStartAndOneStop) {
    const std::string wav = UseWaveFileOutput("espeak-queue");
    ThreadedTestPump pump;
    RecordingSink sink;
    double spokenAt = 0;
    std::vector<double> handedAfter;  // seconds handed once each text was synthesised alone
    double handedSeconds = 0;
    {
        tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
        ASSERT_EQ(voices.AudioError(), std::nullopt);
        sink.fileClock = [&] { return FileSeconds(); };
        std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
        engine->Register(&sink);
        HandOffCounter handed(voices.Audio());
        pump.RunFor(std::chrono::milliseconds(200));

        spokenAt = FileSeconds();
        engine->Speak(tav::Utf8ToCp1250("je to"));
        pump.ProcessPending();
        EXPECT_EQ(sink.Kinds(), "start") << "AudioStart is posted before Speak returns";
        engine->Speak(tav::Utf8ToCp1250("padesát"));
        engine->Speak(tav::Utf8ToCp1250("otazník"));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") == 1; }, std::chrono::seconds(10))) << sink.Kinds();
        handedSeconds = handed.Seconds();
        pump.RunFor(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(sink.Kinds(), "start stop");
    for (const SinkEvent& e : sink.events) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.kind;

    std::optional<Audible> sound = FindSound(wav, spokenAt, WaveSeconds(wav));
    ASSERT_TRUE(sound) << wav;
    // Back to back: the three texts fill their combined length without gaps.
    EXPECT_GT(sound->Span(), 0.85 * handedSeconds);
    EXPECT_LE(sound->Span(), handedSeconds + 0.01);
    // The stop waited for the last sample of the three, and came soon after it.
    const double end = spokenAt + handedSeconds;
    EXPECT_GT(sink.events[1].fileSeconds, end);
    EXPECT_LT(sink.events[1].fileSeconds, end + 0.1);
    RemoveWaveFilesUnlessFailed(wav);
}

}  // namespace
