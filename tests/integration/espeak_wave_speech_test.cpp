// The Czech sentence of the game, spoken by the real engine into OpenAL's
// wave-file output and measured with sox.
#include <gtest/gtest.h>

#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;

TEST(EspeakWaveSpeech, CzechSentenceIsHeardForAPlausibleLength) {
    const std::string wav = UseWaveFileOutput("espeak-speech");
    ThreadedTestPump pump;
    RecordingSink sink;
    double spokenAt = 0;
    double handedSeconds = 0;
    {
        tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
        ASSERT_EQ(voices.AudioError(), std::nullopt);
        sink.fileClock = [&] { return FileSeconds(); };
        std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
        engine->Register(&sink);
        HandOffCounter handed(voices.Audio());

        pump.RunFor(std::chrono::milliseconds(300));  // some silence ahead of the speech
        spokenAt = FileSeconds();
        engine->Speak(tav::Utf8ToCp1250("mysli si číslo od jedné do sta"));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") == 1; }, std::chrono::seconds(10))) << sink.Kinds();
        handedSeconds = handed.Seconds();
        pump.RunFor(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(sink.Kinds(), "start stop");
    const double stopAt = sink.events[1].fileSeconds;

    // Fourteen syllables at 175 words a minute: well over a second, under three.
    EXPECT_GT(handedSeconds, 1.2);
    EXPECT_LT(handedSeconds, 3.0);

    std::optional<Audible> sound = FindSound(wav, 0.0, WaveSeconds(wav));
    ASSERT_TRUE(sound) << "the wave file holds no sound: " << wav;
    EXPECT_GT(sound->first, spokenAt);
    EXPECT_LT(sound->first, spokenAt + 0.05);
    EXPECT_GT(sound->Span(), 0.8 * handedSeconds);
    EXPECT_LE(sound->Span(), handedSeconds + 0.01);
    // AudioStop comes once the last sample has gone out, and soon after.
    const double end = spokenAt + handedSeconds;
    EXPECT_GT(stopAt, end);
    EXPECT_LT(stopAt, end + 0.1);
    RemoveWaveFilesUnlessFailed(wav);
}

}  // namespace
