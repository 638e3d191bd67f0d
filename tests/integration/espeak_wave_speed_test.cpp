// Speed set by tag, as the voice dialog sends it, heard in OpenAL's wave-file output.
#include <gtest/gtest.h>

#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;

TEST(EspeakWaveSpeed, HigherSpeedGivesAShorterUtterance) {
    // Comes before the voices are created, so that the output they open is the wave file.
    const std::string wav = UseWaveFileOutput("espeak-speed");
    const std::string sentence = tav::Utf8ToCp1250("mysli si číslo od jedné do sta");
    ThreadedTestPump pump;
    RecordingSink sink;
    // The stretch of the wave file, in seconds, that holds one utterance.
    struct Window {
        double from, to;
    };
    std::vector<Window> windows;
    {
        tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
        ASSERT_EQ(voices.AudioError(), std::nullopt);
        std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
        engine->Register(&sink);
        for (const char* tag : {"\\Spd=175\\", "\\Spd=350\\"}) {
            engine->Inject(tag);
            pump.RunFor(std::chrono::milliseconds(150));
            double from = FileSeconds();
            engine->Speak(sentence);
            // The sink counts stops over both rounds, so each round waits for one more than it
            // began with: from 0 to 1, then from 1 to 2.
            int stops = sink.Count("stop");
            ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") > stops; }, std::chrono::seconds(10)));
            // Together with the wait before Speak, this leaves silence between the two windows, so
            // neither catches the other's speech.
            pump.RunFor(std::chrono::milliseconds(150));
            windows.push_back({from, FileSeconds()});
        }
    }
    std::optional<Audible> normal = FindSound(wav, windows[0].from, windows[0].to);
    std::optional<Audible> fast = FindSound(wav, windows[1].from, windows[1].to);
    ASSERT_TRUE(normal && fast) << wav;
    EXPECT_GT(normal->Span(), 1.2);
    // Doubling the speed from 175 to 350 should roughly halve the span; the limits of 0.3 and 0.7
    // leave room on both sides of 0.5.
    EXPECT_LT(fast->Span(), 0.7 * normal->Span()) << "normal " << normal->Span() << " s, fast " << fast->Span() << " s";
    EXPECT_GT(fast->Span(), 0.3 * normal->Span());
    RemoveWaveFilesUnlessFailed(wav);
}

}  // namespace
