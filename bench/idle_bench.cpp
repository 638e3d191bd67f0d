// Measures the shared OpenAL output (wave bank and in-process voice) against
// a PulseAudio null sink, as the program runs it (its own stream; OpenAL
// Soft's own output with ALSOFT_DRIVERS=pulse):
//   idle cost      CPU of this process (all threads), its context switches,
//                  and the sound server's CPU, while the output sits idle;
//   start latency  from Play / Speak to the first sound at the sink's monitor
//                  (recorded with parec), on an output still running from the
//                  sound before and on one paused by idleness.
// Needs PULSE_SERVER pointing at a server with a sink named nullsink, e.g.
// the one scripts/speechd-server.sh starts:
//   idle_bench [--idle SECONDS] [--pulse-pid PID]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parec.h"
#include "platform/cp1250.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/voice_engine.h"
#include "threaded_test_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long Switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// utime + stime of another process, in seconds.
double OtherCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads the null sink's monitor and notes when sound first comes after Arm().
class Monitor {
public:
    Monitor() {
        const tavtest::Parec parec = tavtest::StartParec(2);
        pid_ = parec.pid;
        fd_ = parec.fd;
        if (pid_ < 0) return;
        reader_ = std::thread([this] { Read(); });
    }
    ~Monitor() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return pid_ > 0; }

    void Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        heard_.reset();
    }
    // When sound came after Arm, waiting up to a second for it.
    std::optional<Clock::time_point> Heard() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return heard_.has_value(); });
        armed_ = false;
        return heard_;
    }

private:
    void Read() {
        int16_t buffer[48];  // 1 ms
        for (;;) {
            ssize_t bytes = ::read(fd_, buffer, sizeof buffer);
            if (bytes <= 0) return;
            size_t n = static_cast<size_t>(bytes) / sizeof(int16_t);
            Clock::time_point at = Clock::now();
            bool loud = std::any_of(buffer, buffer + n, [](int16_t s) { return std::abs(s) > 300; });
            std::lock_guard lock(mutex_);
            if (armed_ && loud && !heard_) {
                heard_ = at;
                changed_.notify_all();
            }
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    std::optional<Clock::time_point> heard_;
};

void Print(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-44s no sound heard\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %6.1f ms  min %6.1f  max %6.1f  (n=%zu)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

class StopSink : public tav::VoiceNotifySink {
public:
    void AudioStart() override {}
    void AudioStop() override { ++stops; }
    std::atomic<int> stops{0};
};

}  // namespace

int main(int argc, char** argv) {
    int idleSeconds = 30;
    int pulsePid = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--idle") idleSeconds = std::atoi(argv[i + 1]);
        if (flag == "--pulse-pid") pulsePid = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER is not set: start scripts/speechd-server.sh and point it there\n");
        return 2;
    }
    // As main does, before any thread.
    tav::PrepareEspeak();
    tav::PrepareOpenAl();
    tavtest::ThreadedTestPump pump;
    tav::OpenAlSoundDevice sounds;
    sounds.LoadWaveBank(TAV_DATA_DIR "/sounds.dat");
    sounds.Initialize();
    tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
    if (sounds.AudioError() || voices.AudioError()) {
        std::fprintf(stderr, "no audio\n");
        return 1;
    }
    std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
    StopSink sink;
    engine->Register(&sink);
    auto monitor = std::make_unique<Monitor>();
    if (!monitor->Ok()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto quiet = tav::IdlePause::kDefaultDelay + std::chrono::milliseconds(500);
    std::vector<double> waveRunning, wavePaused, speechRunning, speechPaused;
    for (int round = 0; round < 10; ++round) {
        for (bool paused : {false, true}) {
            // A running output has just played a sound of its own.
            if (!paused) sounds.Find("beep").Play(true);
            std::this_thread::sleep_for(paused ? quiet : std::chrono::milliseconds(150));
            if (paused != sounds.Paused()) std::fprintf(stderr, "wave output paused=%d unexpectedly\n", !paused);
            monitor->Arm();
            Clock::time_point asked = Clock::now();
            sounds.Find("beep").Play(false);
            if (auto heard = monitor->Heard()) (paused ? wavePaused : waveRunning).push_back(Ms(*heard - asked));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        for (bool paused : {false, true}) {
            int stops = sink.stops;
            if (!paused) {
                engine->Speak("a");
                pump.RunUntil([&] { return sink.stops > stops; }, std::chrono::seconds(5));
                stops = sink.stops;
            }
            pump.RunFor(paused ? quiet : std::chrono::milliseconds(150));
            monitor->Arm();
            Clock::time_point asked = Clock::now();
            engine->Speak("a");
            if (auto heard = monitor->Heard()) (paused ? speechPaused : speechRunning).push_back(Ms(*heard - asked));
            pump.RunUntil([&] { return sink.stops > stops; }, std::chrono::seconds(5));
        }
    }
    Print("wave: Play to sound, output running", waveRunning);
    Print("wave: Play to sound, output paused", wavePaused);
    Print("voice: Speak to sound, output running", speechRunning);
    Print("voice: Speak to sound, output paused", speechPaused);

    monitor.reset();  // its reader would count as this process's wake-ups
    pump.RunFor(quiet);
    const double cpu0 = ProcessCpuSeconds(), pulse0 = pulsePid ? OtherCpuSeconds(pulsePid) : 0.0;
    const long switches0 = Switches();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::printf("idle %.1f s: process CPU %.3f s (%.2f %%), %.0f context switches/s, wave output paused=%d\n", wall,
                cpu, 100 * cpu / wall, (Switches() - switches0) / wall, sounds.Paused());
    if (pulsePid) {
        const double pulse = OtherCpuSeconds(pulsePid) - pulse0;
        std::printf("sound server CPU %.2f s (%.2f %%)\n", pulse, 100 * pulse / wall);
    }
    return 0;
}
