// The sound device when no audio output can be opened, and the loading of wave
// banks, which works the same with or without audio.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_libraries.h"
#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/openal/wave_decoder.h"
#include "platform/speech_log.h"
#include "platform/wave_bank.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kShippedBank = std::string(TAV_DATA_DIR) + "/sounds.dat";

fs::path TempRoot() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("tav_silent_device_" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

// OpenAL reads its configuration once, at the first device it opens: a
// backend list naming no real backend makes every open fail, as on a machine
// without a sound card.
class NoAudioOutput : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path conf = TempRoot() / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers=no-such-backend\n";
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
        ::unsetenv("ALSOFT_DRIVERS");
        tavtest::PrepareAudioLibraries();
    }
    void TearDown() override { fs::remove_all(TempRoot()); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoAudioOutput);

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string WaveOf(const std::string& name) {
    for (const tav::WaveBankEntry& e : tav::ReadWaveBank(kShippedBank)) {
        if (e.name == name) return e.data;
    }
    ADD_FAILURE() << name << " is not in the shipped bank";
    return "";
}

void PutLe(std::string& out, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file of a quiet square wave.
std::string MakeWav(int channels, int rate, int frames) {
    std::string data;
    for (int i = 0; i < frames * channels; ++i) PutLe(data, (i / channels) % 20 < 10 ? 1000 : 0xFC18, 2);
    std::string out = "RIFF";
    PutLe(out, static_cast<uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * channels * 2, 4);
    PutLe(out, channels * 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

double SecondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename F>
double Timed(F f) {
    auto start = Clock::now();
    f();
    return SecondsOf(Clock::now() - start);
}

TEST(SilentSoundDevice, InitialisesWithoutAudioAndSaysWhyInTheInterfacesLanguage) {
    tav::OpenAlSoundDevice device;
    EXPECT_EQ(device.AudioError(), std::nullopt);
    EXPECT_NO_THROW(device.Initialize());
    ASSERT_EQ(device.AudioError(), tav::TextId::AudioOutputMissing);
    // The report as the application tells it (a tav::Error of that text).
    const tav::Error report(*device.AudioError(), {});
    const struct {
        const char* language;
        int base;
        const char* said;
    } cases[] = {
        {"Czech", 1000, "Nelze otevřít žádné zvukové zařízení; zvuky nebudou slyšet."},
        {"English", 2000, "No audio device could be opened; sounds are silent."},
        {"Slovak", 3000, "Nie je možné otvoriť žiadne zvukové zariadenie; zvuky nebude počuť."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report.ShownUtf8(c.base), c.said) << c.language;
        EXPECT_EQ(report.Spoken(c.base), tav::Utf8ToCp1250(c.said)) << c.language;
    }
}

TEST(SilentSoundDevice, FindsTheShippedWavesIgnoringCase) {
    tav::OpenAlSoundDevice device;
    device.Initialize();
    device.LoadWaveBank(kShippedBank);
    EXPECT_EQ(device.Find("beep").Name(), "beep");
    EXPECT_EQ(device.Find("BEEP").Name(), "beep");
    EXPECT_EQ(device.Find("Click16").Name(), "click16");
    EXPECT_EQ(device.Find("snd49").Name(), "snd49");
    for (const char* missing : {"snd50", "click17", "snd123", "", "beep "}) {
        try {
            device.Find(missing);
            ADD_FAILURE() << "found '" << missing << "'";
        } catch (const tav::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Wave '") + missing + "' not found");
        }
    }
}

// Without audio the waves keep the timing of real playing: a waiting play
// takes the wave's length at its frequency, other plays return at once. The
// beep is slowed to a tenth so that a wait is told apart from no wait.
TEST(SilentSoundDevice, PlaysKeepTheTimingOfTheWave) {
    tav::OpenAlSoundDevice device;
    device.Initialize();
    device.LoadWaveBank(kShippedBank);
    tav::Wave& beep = device.Find("beep");  // 4410 samples at 44100 per second
    beep.SetFrequency(4410);                // now one second long

    double waited = Timed([&] { beep.Play(true); });
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 3.0);
    EXPECT_LT(Timed([&] { beep.Play(false); }), 0.5);

    beep.SetFrequency(44100);
    EXPECT_GE(Timed([&] { beep.Play(true); }), 0.1);

    // A looped wave has no end to wait for.
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(true);
    note.SetFrequency(25600);
    EXPECT_LT(Timed([&] { note.Play(true); }), 0.5);
    note.Stop();
}

TEST(SilentSoundDevice, ReleasedDeviceStillKeepsTheTiming) {
    tav::OpenAlSoundDevice device;
    device.Initialize();
    device.LoadWaveBank(kShippedBank);
    device.Release();
    EXPECT_GE(Timed([&] { device.Find("beep").Play(true); }), 0.1);
}

TEST(SilentSoundDevice, SpeechLogRecordsEveryWavePlayed) {
    const fs::path logPath = TempRoot() / "speech.log";
    tav::SpeechLog log;
    log.Open(logPath.string());
    tav::OpenAlSoundDevice device(&log);
    device.Initialize();
    device.LoadWaveBank(kShippedBank);

    tav::Wave& beep = device.Find("beep");
    beep.SetVolume(-2500);
    beep.Play(true);
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(true);
    note.SetFrequency(25600);
    note.Play(false);
    note.Stop();
    device.Find("click2").Play(true);

    std::vector<std::string> lines;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('\t') + 1));
    const std::vector<std::string> expected = {
        "sound\tplay-wait\tfreq=44100 vol=-2500\tbeep",
        "sound\tplay\tfreq=25600 vol=0\tsnd13",
        "sound\tplay-wait\tfreq=44100 vol=0\tclick2",
    };
    EXPECT_EQ(lines, expected);
}

// Every note loop repeats exactly with its period of 512 / 2^octave samples
// (two samples from octave 8 up), which makes 64 x note samples per second
// sound at note x 2^(octave-3) Hz, and it joins its own start without a step.
TEST(ShippedWaveBank, NoteLoopsHaveTheScalePeriodAndLoopSeamlessly) {
    for (int voice = 1; voice <= 4; ++voice) {
        for (int octave = 0; octave <= 9; ++octave) {
            const std::string name = "snd" + std::to_string(voice) + std::to_string(octave);
            SCOPED_TRACE(name);
            tav::DecodedWave wave = tav::DecodeWav(WaveOf(name));
            ASSERT_EQ(wave.channels, 1);
            const size_t period = octave >= 8 ? 2 : 512u >> octave;
            const size_t n = wave.frames;
            ASSERT_EQ(n % period, 0u) << "the loop does not hold whole periods";
            int worstRepeat = 0;
            int largestStep = 0;
            for (size_t i = 0; i < n; ++i) {
                worstRepeat = std::max(worstRepeat, std::abs(wave.samples[i] - wave.samples[(i + period) % n]));
                if (i + 1 < n) largestStep = std::max(largestStep, std::abs(wave.samples[i + 1] - wave.samples[i]));
            }
            EXPECT_LE(worstRepeat, 1);
            EXPECT_LE(std::abs(wave.samples[0] - wave.samples[n - 1]), largestStep) << "the loop joins with a step";
            EXPECT_GT(largestStep, 0) << "the loop is silent";
        }
    }
}

// A bank that is foreign, or damaged before its first wave, is refused with a
// message naming the file and the wave, and the waves loaded before stay in
// place. A bank with waves that do not decode keeps every wave that does and
// names each one that does not; a bank damaged part way keeps the waves before.
TEST(SilentSoundDevice, BadBanksKeepEveryWaveThatDecodesAndNameTheRest) {
    const std::string beep = WaveOf("beep");
    const std::string click = WaveOf("click2");
    const std::string stereo = MakeWav(2, 22050, 2205);
    const std::string threeChannels = MakeWav(3, 22050, 2205);
    const std::string cutHeader = beep.substr(0, 30);
    const std::string twoGood = tav::SerializeWaveBank({{"beep", false, beep}, {"click2", false, click}});

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> messages;  // one line each, after the file's path or with $ for it
        std::vector<std::string> kept;      // empty: the earlier bank stays
    } cases[] = {
        {"truncated bank", tav::SerializeWaveBank({{"beep", false, beep}}).substr(0, 100),
         {" is truncated at wave 'beep'"}, {}},
        {"foreign file", beep, {" is not a wave bank"}, {}},
        {"wave that is text",
         tav::SerializeWaveBank({{"beep", false, beep}, {"click3", false, "not a sound at all"}}),
         {"The wave 'click3' in $ cannot be decoded: "}, {"beep"}},
        {"wave with a cut header", tav::SerializeWaveBank({{"click1", false, cutHeader}, {"click2", false, click}}),
         {"The wave 'click1' in $ cannot be decoded: "}, {"click2"}},
        {"two bad waves among good ones",
         tav::SerializeWaveBank({{"snd11", true, threeChannels}, {"beep", false, beep}, {"click1", false, cutHeader},
                                 {"click2", false, click}}),
         {"The wave 'snd11' in $ cannot be decoded: it has 3 channels; only mono and stereo play",
          "The wave 'click1' in $ cannot be decoded: "},
         {"beep", "click2"}},
        {"bank cut after two waves", twoGood.substr(0, twoGood.size() - 10) + std::string(1, '\0'),
         {" is truncated at wave 'click2'"}, {"beep"}},
    };

    tav::OpenAlSoundDevice device;
    device.Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.LoadWaveBank(kShippedBank);
        const fs::path path = TempRoot() / "bad.dat";
        WriteFile(path, c.bytes);
        std::vector<std::string> lines;
        try {
            device.LoadWaveBank(path.string());
            ADD_FAILURE() << "the bank was accepted";
        } catch (const tav::Error& e) {
            std::string message = e.what();
            for (size_t start = 0; start <= message.size();) {
                const size_t end = std::min(message.find('\n', start), message.size());
                lines.push_back(message.substr(start, end - start));
                start = end + 1;
            }
        }
        ASSERT_EQ(lines.size(), c.messages.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string expected = c.messages[i];
            if (expected.find('$') != std::string::npos) expected.replace(expected.find('$'), 1, path.string());
            else expected = path.string() + expected;
            EXPECT_EQ(lines[i].substr(0, expected.size()), expected) << lines[i];
        }
        if (c.kept.empty()) {
            EXPECT_EQ(device.Find("click16").Name(), "click16") << "the earlier bank was dropped";
        } else {
            EXPECT_THROW(device.Find("click16"), tav::Error) << "the earlier bank is still there";
            for (const std::string& name : c.kept) EXPECT_EQ(device.Find(name).Name(), name);
        }
    }

    // A stereo wave is fine; so is a bank replacing the waves loaded before.
    const fs::path path = TempRoot() / "good.dat";
    WriteFile(path, tav::SerializeWaveBank({{"Beep", false, stereo}, {"click2", false, click}}));
    device.LoadWaveBank(path.string());
    EXPECT_EQ(device.Find("beep").Name(), "Beep");
    EXPECT_THROW(device.Find("click16"), tav::Error);
    EXPECT_GE(Timed([&] { device.Find("beep").Play(true); }), 0.05);
}

TEST(SilentSoundDevice, MissingBankIsReportedWithItsPath) {
    tav::OpenAlSoundDevice device;
    device.Initialize();
    const std::string path = (TempRoot() / "none.dat").string();
    try {
        device.LoadWaveBank(path);
        ADD_FAILURE() << "a missing bank loaded";
    } catch (const tav::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read the wave bank " + path, 0), 0u) << e.what();
    }
}

}  // namespace
