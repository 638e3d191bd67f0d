// The sound server goes away or stops answering under speech and waves, with
// a PulseAudio of the test's own (the fixture's is shared with other tests):
//  - killed: nothing is heard, but every utterance and every waited wave
//    still ends; started again on the same socket, the output joins it by
//    itself and is heard again;
//  - stopped (SIGSTOP) before the output opens, or while it speaks: nothing
//    that a user's key or the window waits for is held up, a waited wave takes
//    its own length, speech goes on once the server has not answered for the
//    bound, and sound comes back when the server runs again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "audio_libraries.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/openal/pulse_feed.h"
#include "platform/voice_engine.h"
#include "sink_recorder.h"
#include "threaded_test_pump.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = tav::PulseFeed::kAnswerBound;

// pulseaudio with a null sink in a folder of its own, in its own process
// group; it can be killed, started again on the same socket, stopped and
// continued.
class PrivatePulse {
public:
    PrivatePulse() {
        char pattern[] = "/tmp/tav-pulse-lost-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        fs::create_directories(dir_ / "runtime");
        fs::create_directories(dir_ / "home");
        ::chmod((dir_ / "runtime").c_str(), 0700);
        socket_ = dir_ / "runtime" / "pulse" / "native";
        if (Start()) server_ = "unix:" + socket_.string();
    }
    ~PrivatePulse() {
        Kill();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    const std::string& Server() const { return server_; }

    // Starts the server and waits until its socket takes connections.
    bool Start() {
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
        // Here too, so that the group exists before the first signal to it.
        ::setpgid(pid_, pid_);
        for (int i = 0; i < 500; ++i) {
            if (Listening()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    // The whole group: a server made of several processes (PipeWire's) goes
    // away, stops and runs again as one.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGCONT);
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void Stop() { ::kill(-pid_, SIGSTOP); }
    void Continue() { ::kill(-pid_, SIGCONT); }

    // Whether our stream is one of the server's sink inputs.
    bool HasOurStream() const {
        const std::string command = "pactl --server=" + server_ + " list sink-inputs 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return false;
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        ::pclose(out);
        return text.find("speech and sounds") != std::string::npos;
    }

private:
    bool Listening() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    fs::path dir_;
    fs::path socket_;
    pid_t pid_ = -1;
    std::string server_;
};

class StopCounter : public tav::VoiceNotifySink {
public:
    void AudioStart() override {}
    void AudioStop() override { ++stops; }
    int stops = 0;
};

template <typename F>
Clock::duration Timed(F&& f) {
    const Clock::time_point before = Clock::now();
    f();
    return Clock::now() - before;
}

// Set up as main does, before any thread and before any server runs: neither
// library waits for the server then or later.
class AudioLibraries : public ::testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("ALSOFT_DRIVERS");
        tavtest::PrepareAudioLibraries();
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioLibraries);

const std::string kCounting = "jedna dva tři čtyři pět šest sedm osm devět deset";

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pulse.Server().empty()) << "pulseaudio did not start";
        ::setenv("PULSE_SERVER", pulse.Server().c_str(), 1);
        ::unsetenv("ALSOFT_DRIVERS");
    }

    // Opens the wave bank's output and the Czech voice, as start-up does.
    void OpenOutput() {
        device.LoadWaveBank(std::string(TAV_DATA_DIR) + "/sounds.dat");
        device.Initialize();
        ASSERT_EQ(device.AudioError(), std::nullopt) << "no audio output";
        voices = std::make_unique<tav::EspeakVoices>(pump, tav::OpenOpenAlOutput);
        ASSERT_EQ(voices->AudioError(), std::nullopt);
        engine = voices->Select("zlw/cs");
        engine->Register(&sink);
    }

    // A beep and a word reach the sink whole.
    void ExpectHeard(const char* when) {
        tavtest::SinkRecorder recorder;
        ASSERT_TRUE(recorder.Recording()) << "parec records nothing " << when;
        device.Find("beep").Play(true);
        std::this_thread::sleep_for(milliseconds(300));
        const int stops = sink.stops;
        engine->Speak(tav::Utf8ToCp1250("jedna"));
        EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == stops + 1; }, seconds(10)));
        const std::vector<tavtest::SoundRun> runs = tavtest::Runs(recorder.Stop(), 0.1);
        std::string found;
        for (const tavtest::SoundRun& run : runs) {
            found += " " + std::to_string(static_cast<double>(run.first) / tavtest::kRate) + " s (" +
                     std::to_string(run.Seconds()) + " s)";
        }
        ASSERT_EQ(runs.size(), 2u) << "the beep and the word, " << when << "; heard:" << found;
        EXPECT_NEAR(runs[0].Seconds(), 0.100, 0.010) << "the beep was not heard whole " << when;
        EXPECT_GT(runs[1].Seconds(), 0.2) << "the word was not heard " << when;
    }

    PrivatePulse pulse;
    tav::OpenAlSoundDevice device;
    tavtest::ThreadedTestPump pump;
    StopCounter sink;
    std::unique_ptr<tav::EspeakVoices> voices;
    std::unique_ptr<tav::VoiceEngine> engine;
};

// First in the file, so that it runs first in its process: OpenAL Soft opens
// its first device and espeak-ng initialises here, where both used to wait
// for the server.
TEST_F(SoundServer, StoppedAtStartUpHoldsNothingUpAndIsHeardOnceItRuns) {
    pulse.Stop();
    // The output opens at once: the server is joined when it answers.
    const Clock::duration opening = Timed([&] { OpenOutput(); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(opening, seconds(1)) << "opening the output waited for the stopped server";

    // Speech waits for a slow server, but not past the bound.
    const Clock::time_point spoken = Clock::now();
    engine->Speak(tav::Utf8ToCp1250("jedna dva"));
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, kBound + seconds(5)))
        << "speech hung with the stopped server";
    EXPECT_GE(Clock::now() - spoken, kBound - milliseconds(100)) << "speech gave a merely slow server up too soon";
    EXPECT_LT(Timed([&] { device.Find("beep").Play(true); }), milliseconds(600))
        << "a waited wave was held up by the stopped server";

    pulse.Continue();
    std::this_thread::sleep_for(milliseconds(500));
    ExpectHeard("once the server ran");
}

TEST_F(SoundServer, KilledSpeechAndWavesStillEndThenTheServerIsJoinedAgain) {
    OpenOutput();
    engine->Speak(tav::Utf8ToCp1250(kCounting));
    tav::Wave& note = device.Find("snd13");
    note.SetLooped(false);
    note.Play(false);
    pump.RunFor(milliseconds(400));
    pulse.Kill();

    // The utterance ends no later than it would have been heard to.
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, seconds(10)))
        << "the utterance never ended once the sound server was gone";
    engine->Speak(tav::Utf8ToCp1250("jedna"));
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 2; }, seconds(10)))
        << "speech after the server died never ended";
    // A waited wave returns after its length, as on a silent output.
    EXPECT_LT(Timed([&] { device.Find("beep").Play(true); }), milliseconds(600))
        << "a waited wave was held up without the sound server";

    // Gone a while (the tries back off), then started again on the same
    // socket: the output is back at the server within a second, untouched.
    std::this_thread::sleep_for(seconds(3));
    ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start again";
    const Clock::time_point back = Clock::now();
    while (!pulse.HasOurStream() && Clock::now() - back < seconds(5)) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_LT(Clock::now() - back, seconds(1)) << "the output did not join the server again within a second";
    ExpectHeard("after the server came back");
}

TEST_F(SoundServer, StoppedInAGameHoldsNoKeyUpAndIsHeardOnceItRuns) {
    OpenOutput();
    engine->Speak(tav::Utf8ToCp1250(kCounting));
    pump.RunFor(milliseconds(300));
    pulse.Stop();

    // Keys go on: a stop of the speech and a waited click return at once.
    pump.RunFor(milliseconds(300));
    EXPECT_LT(Timed([&] { engine->Reset(); }), milliseconds(200)) << "stopping the speech waited for the server";
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 1; }, seconds(2)));
    EXPECT_LT(Timed([&] { device.Find("beep").Play(true); }), milliseconds(600))
        << "a waited click was held up by the stopped server";

    // The next prompt ends once the server has not answered for the bound.
    engine->Speak(tav::Utf8ToCp1250("jedna dva"));
    EXPECT_TRUE(pump.RunUntil([&] { return sink.stops == 2; }, kBound + seconds(5)))
        << "speech hung with the stopped server";

    pulse.Continue();
    std::this_thread::sleep_for(milliseconds(500));
    ExpectHeard("once the server ran again");
}

}  // namespace
