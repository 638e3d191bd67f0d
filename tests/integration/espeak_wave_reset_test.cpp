// A reset half-way through a sentence, heard in OpenAL's wave-file output.
#include <gtest/gtest.h>

#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;

TEST(EspeakWaveReset, ResetHalfWayLeavesSilenceAndTheEngineSpeaksOn) {
    const std::string wav = UseWaveFileOutput("espeak-reset");
    ThreadedTestPump pump;
    RecordingSink sink;
    double spokenAt = 0, resetAt = 0, againAt = 0;
    size_t handedAtReset = 0, handedAfterReset = 0;
    {
        tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
        ASSERT_EQ(voices.AudioError(), std::nullopt);
        std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
        engine->Register(&sink);
        HandOffCounter handed(voices.Audio());

        pump.RunFor(std::chrono::milliseconds(200));
        spokenAt = FileSeconds();
        engine->Speak(tav::Utf8ToCp1250("Myslím si číslo od jedné do sta a ty ho budeš hádat, dokud ho neuhodneš."));
        pump.RunFor(std::chrono::milliseconds(1200));
        ASSERT_EQ(sink.Kinds(), "start") << "the sentence should still be playing";
        handedAtReset = handed.Samples();
        resetAt = FileSeconds();
        engine->Reset();
        pump.ProcessPending();
        EXPECT_EQ(sink.Kinds(), "start stop") << "Reset posts AudioStop at once";
        pump.RunFor(std::chrono::milliseconds(600));
        handedAfterReset = handed.Samples();

        againAt = FileSeconds();
        engine->Speak(tav::Utf8ToCp1250("konec"));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.Count("stop") == 2; }, std::chrono::seconds(5))) << sink.Kinds();
        pump.RunFor(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(sink.Kinds(), "start stop start stop");
    // The sentence lasts over four seconds: at the reset part of it was
    // queued on the source and the rest still to be synthesised.
    EXPECT_EQ(handedAfterReset, handedAtReset) << "nothing was synthesised for the cut sentence after the reset";

    std::optional<Audible> before = FindSound(wav, spokenAt, resetAt);
    ASSERT_TRUE(before) << "no speech before the reset in " << wav;
    EXPECT_GT(before->Span(), 0.9);
    // One chunk of mixing may follow the reset; after that the file is silent.
    std::optional<Audible> after = FindSound(wav, resetAt + 0.03, againAt);
    EXPECT_FALSE(after) << "sound from " << after->first << " to " << after->last << " s after the reset at "
                        << resetAt << " s";
    std::optional<Audible> again = FindSound(wav, againAt, WaveSeconds(wav));
    ASSERT_TRUE(again) << "the engine said nothing after the reset";
    EXPECT_LT(again->first, againAt + 0.1);
    RemoveWaveFilesUnlessFailed(wav);
}

}  // namespace
