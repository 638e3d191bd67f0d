// Gaps in a sustained note at the PulseAudio null sink, for one OpenAL mixing
// period, with the CPU loaded or not: what a shorter period (less latency)
// risks. The note (the wave bank's looped "snd13") plays for --seconds on the
// shared OpenAL output while --load busy processes compete for the cores; the
// sink's monitor is recorded with parec and every run of at least 1 ms of
// silence inside the note is a gap the user would hear as a click.
// Needs PULSE_SERVER pointing at a server with a sink named nullsink, e.g.
// the one scripts/speechd-server.sh starts:
//   underrun_bench --period 128 --periods 2 [--seconds 20] [--load 2] [--rt-prio 1]
// (--rt-prio asks OpenAL Soft to run its mixing thread at that real-time
// priority, which needs the right to it: root, or RLIMIT_RTPRIO.) --period,
// --periods and --rt-prio shape OpenAL Soft's own output, which plays only
// with ALSOFT_DRIVERS set (e.g. ALSOFT_DRIVERS=pulse); without it the output
// is the program's own stream with its fixed period.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "busy_load.h"
#include "platform/openal/openal_sound_device.h"

namespace {

constexpr int kRate = 48000;

struct Gaps {
    int count = 0;
    double longestMs = 0;
    double totalMs = 0;
    double soundingSeconds = 0;
};

// Silent runs of at least 1 ms between the first and the last sound.
Gaps FindGaps(const std::vector<int16_t>& samples) {
    size_t first = 0, last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 200) {
            if (!first) first = i;
            last = i;
        }
    }
    Gaps gaps;
    if (!last) return gaps;
    gaps.soundingSeconds = static_cast<double>(last - first) / kRate;
    size_t run = 0;
    auto close = [&] {
        if (run >= kRate / 1000) {
            double ms = 1000.0 * run / kRate;
            ++gaps.count;
            gaps.totalMs += ms;
            gaps.longestMs = std::max(gaps.longestMs, ms);
        }
        run = 0;
    };
    for (size_t i = first; i <= last; ++i) {
        if (std::abs(samples[i]) <= 30) ++run;
        else close();
    }
    return gaps;
}

}  // namespace

int main(int argc, char** argv) {
    int period = 128, periods = 2, load = 0, rtPrio = 0;
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--period")) period = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--periods")) periods = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--load")) load = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rt-prio")) rtPrio = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER must name the server with the null sink\n");
        return 2;
    }
    const std::string conf = "/tmp/tav-underrun-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(conf) << "[general]\nperiod_size=" << period << "\nperiods=" << periods << "\nrt-prio=" << rtPrio
                        << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    // As main does, before any thread.
    tav::PrepareOpenAl();

    auto busy = std::make_unique<BusyLoad>(load);

    FILE* rec = ::popen("exec parec -d nullsink.monitor --latency-msec=10 --raw --format=s16le --rate=48000 --channels=1",
                        "r");
    std::vector<int16_t> samples;
    std::thread reader([&] {
        int16_t buffer[480];
        size_t n;
        while ((n = std::fread(buffer, sizeof(int16_t), 480, rec)) > 0) samples.insert(samples.end(), buffer, buffer + n);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    {
        tav::OpenAlSoundDevice device;
        device.LoadWaveBank(TAV_DATA_DIR "/sounds.dat");
        device.Initialize();
        if (device.AudioError()) {
            std::fprintf(stderr, "%s\n", tav::LocalizedText(2000, *device.AudioError()).c_str());
            return 1;
        }
        tav::Wave& note = device.Find("snd13");
        note.SetLooped(true);
        note.SetFrequency(64 * 400);
        note.Play(false);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        note.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    busy.reset();
    // parec ends with SIGTERM; its pipe then closes and the reader ends.
    std::system("pkill -TERM -f 'parec -d nullsink.monitor --latency-msec=10 --raw --format=s16le --rate=48000'");
    reader.join();
    ::pclose(rec);
    ::unlink(conf.c_str());

    Gaps gaps = FindGaps(samples);
    std::printf("period %d x %d, rt-prio %d, load %d: %.1f s of note, %d gaps (%.1f ms in all, longest %.1f ms)\n", period,
                periods, rtPrio, load, gaps.soundingSeconds, gaps.count, gaps.totalMs, gaps.longestMs);
    return 0;
}
