// The sound device playing through OpenAL Soft's wave-file backend, which
// writes what would be heard, in real time, to a WAV file that the tests then
// measure: pitch, length and level.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_libraries.h"
#include "platform/openal/openal_sound_device.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kShippedBank = std::string(TAV_DATA_DIR) + "/sounds.dat";

fs::path TempRoot() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("tav_openal_sound_" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

fs::path OutputFile() { return TempRoot() / "out.wav"; }

// OpenAL reads its configuration once, when the first device opens; every
// device the tests open then writes OutputFile() afresh. A small mixing period
// keeps starts and stops close to when they were asked for.
class WaveFileOutput : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path conf = TempRoot() / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers=wave\nfrequency=44100\nperiod_size=256\nhrtf=false\n"
                            << "[wave]\nfile=" << OutputFile().string() << "\n";
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
        ::unsetenv("ALSOFT_DRIVERS");
        tavtest::PrepareAudioLibraries();
    }
    void TearDown() override { fs::remove_all(TempRoot()); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WaveFileOutput);

// What the device wrote, as the first channel in floats.
struct Recording {
    int rate = 0;
    std::vector<float> samples;

    // The part from the first to the last sample above the noise floor.
    std::pair<size_t, size_t> Sounding(float threshold = 0.002f) const {
        size_t first = samples.size();
        size_t last = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (std::fabs(samples[i]) > threshold) {
                first = std::min(first, i);
                last = i;
            }
        }
        return {first, first < samples.size() ? last + 1 : first};
    }

    double SoundingSeconds() const {
        auto [first, end] = Sounding();
        return static_cast<double>(end - first) / rate;
    }

    double Rms(size_t first, size_t end) const {
        double sum = 0.0;
        for (size_t i = first; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        return end > first ? std::sqrt(sum / static_cast<double>(end - first)) : 0.0;
    }

    // The power at one frequency of the Hann-windowed sounding part (Goertzel).
    double PowerAt(double hz) const {
        const std::vector<double>& x = Windowed();
        const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / rate);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            double s0 = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }

    const std::vector<double>& Windowed() const {
        if (windowed_.empty()) {
            auto [first, end] = Sounding();
            const size_t n = end - first;
            for (size_t i = 0; i < n; ++i) {
                double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
                windowed_.push_back(samples[first + i] * window);
            }
        }
        return windowed_;
    }
    mutable std::vector<double> windowed_;

    // The strongest frequency between 20 Hz and 10 kHz, to half a hertz.
    double DominantHz() const {
        double best = 0.0, bestPower = -1.0;
        auto consider = [&](double hz) {
            double p = PowerAt(hz);
            if (p > bestPower) bestPower = p, best = hz;
        };
        for (double hz = 20.0; hz <= 10000.0; hz += 8.0) consider(hz);
        const double coarse = best;
        for (double hz = coarse - 8.0; hz <= coarse + 8.0; hz += 0.5) consider(hz);
        return best;
    }
};

Recording ReadOutput() {
    SF_INFO info{};
    SNDFILE* file = sf_open(OutputFile().c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << OutputFile() << ": " << sf_strerror(nullptr);
        return {};
    }
    std::vector<float> all(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    Recording r;
    r.rate = info.samplerate;
    for (size_t i = 0; i < all.size(); i += info.channels) r.samples.push_back(all[i]);
    return r;
}

// Opens the output, lets play() make its sounds, closes the output so that
// the file is complete, and returns what was written.
template <typename F>
Recording Record(tav::OpenAlSoundDevice& device, F play) {
    device.Initialize();
    EXPECT_EQ(device.AudioError(), std::nullopt) << "no audio output";
    std::this_thread::sleep_for(milliseconds(30));
    play();
    std::this_thread::sleep_for(milliseconds(60));
    device.Release();
    return ReadOutput();
}

// Plays a note as SOUND does: looped at 64 x note samples per second.
void PlayNote(tav::OpenAlSoundDevice& device, const std::string& wave, int note, int volume, milliseconds length) {
    tav::Wave& w = device.Find(wave);
    w.SetLooped(true);
    w.SetFrequency(64 * note);
    w.SetVolume(volume);
    w.Play(false);
    std::this_thread::sleep_for(length);
    w.Stop();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class OpenAlSound : public ::testing::Test {
protected:
    void SetUp() override { device.LoadWaveBank(kShippedBank); }
    tav::OpenAlSoundDevice device;
};

// The documented scale: note x 2^(octave-3) Hz, for every voice.
TEST_F(OpenAlSound, NotesSoundAtTheDocumentedPitch) {
    struct Case {
        const char* wave;
        int note;
        double hz;
    } cases[] = {
        {"snd13", 400, 400.0},   // braille keyboard switched on, first note
        {"snd13", 600, 600.0},   // and the second
        {"snd11", 2000, 500.0},  // capital tone
        {"snd11", 1000, 250.0},  // volume test
        {"snd15", 300, 1200.0},  // virtual screen, voice 1
        {"snd25", 450, 1800.0},  // and voice 2
        {"snd30", 1000, 125.0},
        {"snd42", 700, 350.0},
        {"snd37", 300, 4800.0},
        {"snd18", 100, 3200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wave) + " note " + std::to_string(c.note));
        Recording r = Record(device, [&] { PlayNote(device, c.wave, c.note, 0, milliseconds(200)); });
        std::printf("%s %d: %.1f Hz\n", c.wave, c.note, r.DominantHz());
        EXPECT_NEAR(r.DominantHz(), c.hz, c.hz * 0.02);
    }
}

TEST_F(OpenAlSound, Note400Octave3For50MillisecondsIsA400HzToneOf50Milliseconds) {
    Recording r = Record(device, [&] { PlayNote(device, "snd13", 400, 0, milliseconds(50)); });
    std::printf("sounding %.1f ms at %.1f Hz\n", r.SoundingSeconds() * 1000, r.DominantHz());
    EXPECT_NEAR(r.SoundingSeconds(), 0.050, 0.020);
    EXPECT_NEAR(r.DominantHz(), 400.0, 12.0);
}

TEST_F(OpenAlSound, VolumeIsInHundredthsOfADecibel) {
    // The level of the middle half of what sounded, away from the start and stop.
    auto levelAt = [&](int volume) {
        Recording r = Record(device, [&] { PlayNote(device, "snd13", 400, volume, milliseconds(300)); });
        auto [first, end] = r.Sounding();
        size_t quarter = (end - first) / 4;
        return r.Rms(first + quarter, end - quarter);
    };
    const double full = levelAt(0);
    ASSERT_GT(full, 0.1);
    const double quieter = levelAt(-2500);
    std::printf("full %.4f, -2500: %.5f (%.2f dB)\n", full, quieter, 20 * std::log10(quieter / full));
    EXPECT_NEAR(20 * std::log10(quieter / full), -25.0, 0.5);
    EXPECT_NEAR(20 * std::log10(levelAt(-600) / full), -6.0, 0.5);
    EXPECT_NEAR(levelAt(100), full, full * 0.01) << "volumes above 0 are played at full";
    EXPECT_EQ(levelAt(-10000), 0.0);
}

TEST_F(OpenAlSound, BeepReturnsOnlyAfterItHasPlayedToTheEnd) {
    double waited = 0.0;
    Recording r = Record(device, [&] {
        auto start = Clock::now();
        device.Find("beep").Play(true);
        waited = Seconds(Clock::now() - start);
    });
    std::printf("beep waited %.1f ms, sounded %.1f ms\n", waited * 1000, r.SoundingSeconds() * 1000);
    EXPECT_GE(waited, 0.100);
    EXPECT_NEAR(r.SoundingSeconds(), 0.100, 0.010) << "the beep was not heard whole";
    EXPECT_NEAR(r.DominantHz(), 880.0, 10.0);
}

TEST_F(OpenAlSound, ClickWaitsForItsLength) {
    double waited = 0.0;
    Recording r = Record(device, [&] {
        auto start = Clock::now();
        device.Find("click16").Play(true);
        waited = Seconds(Clock::now() - start);
    });
    EXPECT_GE(waited, 0.012);
    EXPECT_GT(r.SoundingSeconds(), 0.005);
    EXPECT_LT(r.SoundingSeconds(), 0.013);
}

TEST_F(OpenAlSound, WavePlayedAgainWhilePlayingStartsOver) {
    Recording r = Record(device, [&] {
        tav::Wave& beep = device.Find("beep");
        beep.Play(false);
        std::this_thread::sleep_for(milliseconds(50));
        beep.Play(true);
    });
    EXPECT_NEAR(r.SoundingSeconds(), 0.150, 0.020);
}

TEST_F(OpenAlSound, StopCutsAWaveShort) {
    Recording r = Record(device, [&] {
        tav::Wave& beep = device.Find("beep");
        beep.SetFrequency(22050);  // two hundred milliseconds long
        beep.Play(false);
        std::this_thread::sleep_for(milliseconds(60));
        beep.Stop();
    });
    EXPECT_NEAR(r.SoundingSeconds(), 0.060, 0.020);
}

TEST_F(OpenAlSound, LoopedWaveIsNotWaitedFor) {
    double waited = 0.0;
    Recording r = Record(device, [&] {
        tav::Wave& note = device.Find("snd13");
        note.SetLooped(true);
        note.SetFrequency(25600);
        auto start = Clock::now();
        note.Play(true);
        waited = Seconds(Clock::now() - start);
        std::this_thread::sleep_for(milliseconds(100));
        note.Stop();
    });
    EXPECT_LT(waited, 0.05);
    EXPECT_NEAR(r.SoundingSeconds(), 0.100, 0.020);
}

// Voices 1 and 2 in octave 5 sound together, as the virtual screen plays them.
TEST_F(OpenAlSound, TwoVoicesSoundTogether) {
    Recording r = Record(device, [&] {
        tav::Wave& low = device.Find("snd15");
        tav::Wave& high = device.Find("snd25");
        for (auto [wave, note] : {std::pair{&low, 300}, std::pair{&high, 450}}) {
            wave->SetLooped(true);
            wave->SetFrequency(64 * note);
            wave->Play(false);
        }
        std::this_thread::sleep_for(milliseconds(200));
        low.Stop();
        high.Stop();
    });
    EXPECT_NEAR(r.SoundingSeconds(), 0.200, 0.020);
    const double between = r.PowerAt(1500.0);
    EXPECT_GT(r.PowerAt(1200.0), 100 * between);
    EXPECT_GT(r.PowerAt(1800.0), 100 * between);
}

}  // namespace
