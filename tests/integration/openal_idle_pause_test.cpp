// The one OpenAL output, shared by the wave bank and the voice, pauses once
// nothing has sounded for a moment and resumes for the next sound, which is
// heard whole; a sound that starts after silence or stops alone throws the
// buffered audio away without cutting any other sound short. It plays to the
// private PulseAudio null sink of the speech-dispatcher fixture
// (PULSE_SERVER), and the sink's monitor is recorded with parec.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_libraries.h"
#include "sink_recorder.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_audio.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/voice_engine.h"
#include "threaded_test_pump.h"

namespace {

using std::chrono::milliseconds;

const std::string kShippedBank = std::string(TAV_DATA_DIR) + "/sounds.dat";
using tavtest::kRate;
using tavtest::Runs;
using tavtest::SinkRecorder;
using tavtest::SoundRun;
// Set up as main does, before any thread: the stream of our own and no
// PulseAudio backend in OpenAL Soft.
class AudioLibraries : public ::testing::Environment {
public:
    void SetUp() override { tavtest::PrepareAudioLibraries(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioLibraries);

// Comfortably past the pauser's delay.
constexpr auto kIdle = tav::IdlePause::kDefaultDelay + milliseconds(500);

class OpenAlIdlePause : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the private PulseAudio of the speechd fixture";
        device.LoadWaveBank(kShippedBank);
        device.Initialize();
        ASSERT_EQ(device.AudioError(), std::nullopt) << "no audio output";
    }
    tav::OpenAlSoundDevice device;
};

TEST_F(OpenAlIdlePause, IdleWaveOutputPausesAndTheNextWaveIsHeardWhole) {
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";
    // Waited and unwaited plays both end in a pause, and the wave after each
    // pause is heard whole.
    device.Find("beep").Play(true);
    EXPECT_FALSE(device.Paused()) << "the output paused right after a wave";
    std::this_thread::sleep_for(kIdle);
    EXPECT_TRUE(device.Paused()) << "the output still runs after the wave ended";

    device.Find("beep").Play(false);
    EXPECT_FALSE(device.Paused()) << "a wave started on a paused output";
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_FALSE(device.Paused()) << "the output paused while the wave played";
    std::this_thread::sleep_for(kIdle);
    EXPECT_TRUE(device.Paused());

    device.Find("beep").Play(true);
    const std::vector<SoundRun> runs = Runs(recorder.Stop(), 0.01);
    ASSERT_EQ(runs.size(), 3u) << "three beeps, each heard once";
    for (const SoundRun& run : runs) {
        EXPECT_NEAR(run.Seconds(), 0.100, 0.010) << "a beep was cut";
    }
}

TEST_F(OpenAlIdlePause, LoopedWaveKeepsTheOutputRunningUntilStopped) {
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(true);
    note.SetFrequency(64 * 400);
    note.Play(false);
    std::this_thread::sleep_for(kIdle);
    EXPECT_FALSE(device.Paused()) << "a sustained note was paused";

    // Letting go of the loop lets its round finish, then the output pauses.
    note.SetLooped(false);
    std::this_thread::sleep_for(kIdle);
    EXPECT_TRUE(device.Paused());

    note.SetLooped(true);
    note.Play(false);
    std::this_thread::sleep_for(milliseconds(200));
    note.Stop();
    EXPECT_FALSE(device.Paused());
    std::this_thread::sleep_for(kIdle);
    EXPECT_TRUE(device.Paused()) << "a stopped note left the output running";

    // The note after the pause sounded its 200 ms, not shortened by the resume.
    const std::vector<int16_t> rec = recorder.Stop();
    const std::vector<SoundRun> runs = Runs(rec, 0.01);
    std::string heard;
    for (const SoundRun& run : runs)
        heard += " " + std::to_string(static_cast<double>(run.first) / kRate) + " s (" + std::to_string(run.Seconds()) + " s)";
    ASSERT_EQ(runs.size(), 2u) << "heard:" << heard;
    EXPECT_GT(runs[0].Seconds(), kIdle.count() / 1000.0 - 0.1) << "the sustained note broke off";
    EXPECT_NEAR(runs[1].Seconds(), 0.200, 0.020);
}

TEST_F(OpenAlIdlePause, OutputReleasedWhilePausedPlaysWhenOpenedAgain) {
    device.Find("beep").Play(true);
    std::this_thread::sleep_for(kIdle);
    ASSERT_TRUE(device.Paused());
    device.Release();
    EXPECT_FALSE(device.Paused());
    device.Initialize();
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";
    device.Find("beep").Play(true);
    const std::vector<int16_t> rec = recorder.Stop();
    const std::vector<SoundRun> runs = Runs(rec, 0.01);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].Seconds(), 0.100, 0.010);
}

class StopCounter : public tav::VoiceNotifySink {
public:
    void AudioStart() override {}
    void AudioStop() override { ++stops; }
    int stops = 0;
};

// The in-process Czech voice on a pump of its own, its stops counted.
struct CzechVoice {
    tavtest::ThreadedTestPump pump;
    StopCounter sink;
    tav::EspeakVoices voices{pump, tav::OpenOpenAlOutput};
    std::unique_ptr<tav::VoiceEngine> engine = Registered(voices.Select("zlw/cs"), sink);

    static std::unique_ptr<tav::VoiceEngine> Registered(std::unique_ptr<tav::VoiceEngine> engine,
                                                        StopCounter& sink) {
        engine->Register(&sink);
        return engine;
    }
};

// What the voice hands to the output while attached, as samples at the
// voice's rate.
class Handed {
public:
    explicit Handed(tav::EspeakVoices& voices) : voices_(voices) {
        voices_.Audio().SetHandOffObserver(
            [this](const int16_t* samples, size_t count, std::chrono::steady_clock::time_point) {
                std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), samples, samples + count);
            });
    }
    ~Handed() { voices_.Audio().SetHandOffObserver(nullptr); }
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;

    size_t Size() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    std::vector<int16_t> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // How long the sound handed from `from` on lasts, split where the silence
    // lasts more than `gap` seconds: one span when it is one utterance.
    std::vector<double> Spans(double gap, size_t from = 0) {
        std::lock_guard lock(mutex_);
        const int rate = voices_.Audio().SampleRate();
        std::vector<double> spans;
        for (const SoundRun& run : Runs(samples_, gap, from, SIZE_MAX, rate))
            spans.push_back(static_cast<double>(run.end - run.first) / rate);
        return spans;
    }

private:
    tav::EspeakVoices& voices_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
};

// The voice's device clock counts the audio mixed: it stands still while the
// output is paused.
TEST(EspeakIdlePause, VoiceOutputPausesWhenIdleAndSpeechAfterItIsHeardWhole) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the private PulseAudio of the speechd fixture";
    CzechVoice voice;
    auto& [pump, sink, voices, engine] = voice;
    ASSERT_EQ(voices.AudioError(), std::nullopt);
    Handed handed(voices);
    auto clock = [&] { return tavtest::OutputClockSeconds(); };

    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";
    const char* texts[] = {"mysli si číslo", "čárka", "jedna dva tři"};
    std::vector<size_t> marks;
    // How long each utterance sounds in what was handed to the output.
    std::vector<double> handedSeconds;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i]);
        const double before = clock();
        pump.RunFor(milliseconds(2000));
        const double idle = clock() - before;
        std::printf("2 s idle advanced the device clock %.3f s\n", idle);
        EXPECT_LT(idle, 1.2) << "the output kept running while idle";

        const size_t handedBefore = handed.Size();
        marks.push_back(recorder.Mark());
        engine->Speak(tav::Utf8ToCp1250(texts[i]));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == i + 1; }, std::chrono::seconds(10)));
        const std::vector<double> sounding = handed.Spans(1.0, handedBefore);
        ASSERT_EQ(sounding.size(), 1u);
        handedSeconds.push_back(sounding[0]);
    }
    const std::vector<int16_t> samples = recorder.Stop();
    for (size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // One span from the first to the last sound after the request.
        const std::vector<SoundRun> runs =
            Runs(samples, 1.0, marks[i], i + 1 < marks.size() ? marks[i + 1] : samples.size());
        ASSERT_EQ(runs.size(), 1u) << "nothing heard, or heard in pieces";
        std::printf("handed %.3f s, heard %.3f s\n", handedSeconds[i], runs[0].Seconds());
        EXPECT_GT(handedSeconds[i], 0.2);
        EXPECT_NEAR(runs[0].Seconds(), handedSeconds[i], 0.015) << "speech after the pause was cut";
    }
}

// A word after a pause is heard from its first sound on: the output, started
// again by the word, plays its first sample at once and goes on into the rest
// without a gap. espeak-ng ends its first chunk of a plosive one sample into
// the burst ("ká", "pé", "pět"); that sample alone once started the paused
// output, which ran dry and put a buffer of silence (17 ms) before the rest.
// Checked at sample positions in the sink's recording: nothing of the stream
// sounds there before the word (the stream is corked while paused, the sink
// digitally silent), so its first non-zero sample is the output's first.
TEST(EspeakIdlePause, WordAfterAPauseSoundsFromItsFirstSampleOn) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the private PulseAudio of the speechd fixture";
    CzechVoice voice;
    auto& [pump, sink, voices, engine] = voice;
    ASSERT_EQ(voices.AudioError(), std::nullopt);
    const struct {
        const char* text;
        const char* opens;
    } cases[] = {
        {"ká", "with a plosive"},
        {"pé", "with a plosive"},
        {"té", "with a plosive"},
        {"pět", "with a plosive"},
        {"čárka", "with an affricate"},
        {"bé", "voiced"},
        {"á", "with a vowel"},
        {"es", "with a vowel"},
    };
    constexpr int kLoud = 300;
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";
    const int rate = voices.Audio().SampleRate();
    std::vector<size_t> marks;
    std::vector<double> handedLead;  // from the first sample handed to the first loud one
    for (const auto& c : cases) {
        pump.RunFor(std::chrono::duration_cast<milliseconds>(kIdle));
        Handed handed(voices);
        marks.push_back(recorder.Mark());
        engine->Speak(tav::Utf8ToCp1250(c.text));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == static_cast<int>(marks.size()); },
                                  std::chrono::seconds(10)));
        const std::vector<int16_t> pcm = handed.Samples();
        auto loud = std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return std::abs(s) > kLoud; });
        ASSERT_NE(loud, pcm.end()) << c.text;
        EXPECT_NE(pcm.front(), 0) << c.text << ": the leading silence was handed on";
        handedLead.push_back(static_cast<double>(loud - pcm.begin()) / rate);
    }
    pump.RunFor(milliseconds(300));
    const std::vector<int16_t> samples = recorder.Stop();
    for (size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].text) + ", opening " + cases[i].opens);
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>(marks[i]);
        const auto to = i + 1 < marks.size() ? samples.begin() + static_cast<std::ptrdiff_t>(marks[i + 1])
                                             : samples.end();
        const auto first = std::find_if(from, to, [](int16_t s) { return s != 0; });
        const auto loud = std::find_if(first, to, [](int16_t s) { return std::abs(s) > kLoud; });
        ASSERT_NE(loud, to) << "nothing heard";
        const double heardLead = static_cast<double>(loud - first) / kRate;
        std::printf("%-6s first sample to first loud one: handed %.1f ms, heard %.1f ms\n", cases[i].text,
                    handedLead[i] * 1000, heardLead * 1000);
        // The sink's resampling and the mixer's pan soften the start by a sample or two.
        EXPECT_LT(heardLead, handedLead[i] + 0.003) << "silence went out ahead of the word's first sound";
    }
}

// The sound server's streams that belong to this process.
int OwnSinkInputs() {
    FILE* pipe = ::popen("pactl list sink-inputs", "r");
    if (!pipe) return -1;
    const std::string mark = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::string(line).find(mark) != std::string::npos) ++count;
    }
    ::pclose(pipe);
    return count;
}

// The wave bank and the Czech voice on the one output.
class SharedOpenAlOutput : public OpenAlIdlePause {
protected:
    void SetUp() override {
        OpenAlIdlePause::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(voice.voices.AudioError(), std::nullopt);
    }
    CzechVoice voice;
};

// The waves and the voice play on one output: one stream at the sound server,
// which pauses only once neither has sounded for a moment.
TEST_F(SharedOpenAlOutput, WavesAndVoiceShareOneStreamThatPausesOnlyWhenBothAreQuiet) {
    auto& [pump, sink, voices, engine] = voice;
    EXPECT_EQ(OwnSinkInputs(), 1) << "the waves and the voice opened separate streams";

    // A sustained note outlives the speech: the output keeps running.
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(true);
    note.SetFrequency(64 * 400);
    note.Play(false);
    engine->Speak(tav::Utf8ToCp1250("jedna"));
    ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, std::chrono::seconds(10)));
    pump.RunFor(kIdle);
    EXPECT_FALSE(device.Paused()) << "the voice's silence paused a sounding note";
    note.Stop();
    pump.RunFor(kIdle);
    EXPECT_TRUE(device.Paused()) << "both quiet, yet the output runs";

    // Speech wakes the shared output; the waves' silence does not pause it.
    engine->Speak(tav::Utf8ToCp1250("jedna dva tři čtyři pět šest"));
    pump.RunFor(milliseconds(100));
    EXPECT_FALSE(device.Paused()) << "speech did not wake the output";
    device.Find("beep").Play(true);
    pump.RunFor(milliseconds(100));
    EXPECT_FALSE(device.Paused()) << "the output paused under the voice";
    ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 2; }, std::chrono::seconds(10)));
    pump.RunFor(kIdle);
    EXPECT_TRUE(device.Paused());
}

// Throwing the buffer away when a sound starts after silence, or stops alone,
// must never take a sound's beginning with it, nor a part of a sound that
// goes on.
TEST_F(SharedOpenAlOutput, ChangesAfterSilenceAreHeardWholeAndCutNoOtherSound) {
    auto& [pump, sink, voices, engine] = voice;
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "parec records nothing";

    // Beeps on a running, silent output: each one starts a fresh buffer.
    const size_t beepsFrom = recorder.Mark();
    for (int i = 0; i < 4; ++i) {
        device.Find("beep").Play(true);
        pump.RunFor(milliseconds(150));
        EXPECT_FALSE(device.Paused());
    }
    // Speech cut off mid-word, then a word a moment later.
    const size_t speechFrom = recorder.Mark();
    engine->Speak(tav::Utf8ToCp1250("jedna dva tři čtyři pět šest sedm"));
    pump.RunFor(milliseconds(300));
    engine->Reset();
    ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, std::chrono::seconds(10)));
    pump.RunFor(milliseconds(300));
    std::vector<double> word;
    {
        Handed handed(voices);
        engine->Speak(tav::Utf8ToCp1250("čárka"));
        ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 2; }, std::chrono::seconds(10)));
        word = handed.Spans(0.15);
    }
    ASSERT_EQ(word.size(), 1u);
    pump.RunFor(milliseconds(200));
    const size_t noteFrom = recorder.Mark();

    // A sustained note under speech that starts, is stopped, starts again and
    // ends, and a beep on top: the note never breaks.
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(true);
    note.SetFrequency(64 * 400);
    note.Play(false);
    pump.RunFor(milliseconds(200));
    engine->Speak(tav::Utf8ToCp1250("jedna dva tři čtyři pět"));
    pump.RunFor(milliseconds(250));
    engine->Reset();
    ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 3; }, std::chrono::seconds(10)));
    engine->Speak(tav::Utf8ToCp1250("dva"));
    ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 4; }, std::chrono::seconds(10)));
    device.Find("beep").Play(true);
    pump.RunFor(milliseconds(200));
    const size_t noteStop = recorder.Mark();
    note.Stop();
    pump.RunFor(milliseconds(300));

    // Beeps started and stopped under speech: the speech loses nothing, as
    // long as it was handed over.
    const size_t underFrom = recorder.Mark();
    std::vector<double> longSpeech;
    {
        Handed handed(voices);
        engine->Speak(tav::Utf8ToCp1250("jedna dva tři čtyři pět šest sedm osm devět deset"));
        pump.RunFor(milliseconds(200));
        for (int i = 0; i < 5; ++i) {
            device.Find("beep").Play(false);
            pump.RunFor(milliseconds(50));
            device.Find("beep").Stop();
            pump.RunFor(milliseconds(150));
        }
        ASSERT_TRUE(pump.RunUntil([&] { return sink.stops == 5; }, std::chrono::seconds(10)));
        longSpeech = handed.Spans(0.3);
    }
    ASSERT_EQ(longSpeech.size(), 1u);
    const std::vector<int16_t> samples = recorder.Stop();

    const std::vector<SoundRun> beeps = Runs(samples, 0.01, beepsFrom, speechFrom);
    ASSERT_EQ(beeps.size(), 4u) << "four beeps, each heard once";
    for (const SoundRun& beep : beeps) EXPECT_NEAR(beep.Seconds(), 0.100, 0.010) << "a beep was cut";

    // The stopped speech and the word after it: two spans, the word whole.
    const std::vector<SoundRun> speech = Runs(samples, 0.15, speechFrom, noteFrom);
    ASSERT_EQ(speech.size(), 2u) << "the stopped speech and the word after it";
    EXPECT_LT(speech[0].Seconds(), 0.35) << "speech went on after it was stopped";
    EXPECT_NEAR(speech[1].Seconds(), word[0], 0.015)
        << "the word after a stop was cut";

    // Gaps of a few ms come at rest on this kind of machine with any output
    // (bench/README.md, wakeup_bench); a flush under the note would drop a
    // whole buffer, which the speech check below also sees.
    const std::vector<SoundRun> held = Runs(samples, 0.01, noteFrom, noteStop);
    EXPECT_EQ(held.size(), 1u) << "the sustained note broke while speech started and stopped";

    const std::vector<SoundRun> under = Runs(samples, 0.3, underFrom);
    ASSERT_EQ(under.size(), 1u);
    EXPECT_NEAR(under[0].Seconds(), longSpeech[0], 0.015)
        << "beeps starting and stopping under speech cut pieces out of it";
}

}  // namespace
