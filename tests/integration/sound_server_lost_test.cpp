// The sound server dies while the voice speaks and a wave plays: nothing is
// heard any more, but every utterance and every waited wave still ends, so
// the program goes on instead of waiting for ever. The test runs a
// PulseAudio of its own (the fixture's is shared with other tests) and kills
// it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/voice_engine.h"
#include "threaded_test_pump.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// pulseaudio with a null sink in a folder of its own, in its own process group.
class PrivatePulse {
public:
    PrivatePulse() {
        char pattern[] = "/tmp/tav-pulse-lost-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        fs::create_directories(dir_ / "runtime");
        fs::create_directories(dir_ / "home");
        ::chmod((dir_ / "runtime").c_str(), 0700);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
            ::setenv("HOME", (dir_ / "home").c_str(), 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                     "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const fs::path socket = dir_ / "runtime" / "pulse" / "native";
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(milliseconds(10));
        if (fs::exists(socket)) server_ = "unix:" + socket.string();
    }
    ~PrivatePulse() {
        Kill();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    const std::string& Server() const { return server_; }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::string server_;
};

class StopCounter : public tav::VoiceNotifySink {
public:
    void AudioStart() override {}
    void AudioStop() override { ++stops; }
    int stops = 0;
};

TEST(SoundServerLost, SpeechAndWavesStillEndWhenTheServerDies) {
    PrivatePulse pulse;
    ASSERT_FALSE(pulse.Server().empty()) << "pulseaudio did not start";
    ::setenv("PULSE_SERVER", pulse.Server().c_str(), 1);
    ::unsetenv("ALSOFT_DRIVERS");

    tav::OpenAlSoundDevice device;
    device.LoadWaveBank(std::string(TAV_DATA_DIR) + "/sounds.dat");
    device.Initialize();
    ASSERT_TRUE(device.HasAudio()) << device.AudioError();
    tavtest::ThreadedTestPump pump;
    StopCounter sink;
    tav::EspeakVoices voices(pump);
    ASSERT_EQ(voices.AudioError(), "");
    std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
    engine->Register(&sink);

    engine->Speak(tav::Utf8ToCp1250("jedna dva tři čtyři pět šest sedm osm devět deset"));
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(false);
    note.Play(false);
    pump.RunFor(milliseconds(400));
    pulse.Kill();

    // The utterance ends no later than it would have been heard to.
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, std::chrono::seconds(10)))
        << "the utterance never ended once the sound server was gone";
    engine->Speak(tav::Utf8ToCp1250("jedna"));
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 2; }, std::chrono::seconds(10)))
        << "speech after the server died never ended";

    // A waited wave returns after its length, as on a silent output.
    const Clock::time_point before = Clock::now();
    device.Find("beep").Play(true);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5)) << "a waited wave hung without the sound server";
}

}  // namespace
