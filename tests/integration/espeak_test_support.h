#pragma once
// Shared by the espeak-ng integration tests: a sink that records what reaches
// it, counters on the PCM handed to OpenAL, and OpenAL's wave-file output read
// back with sox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_libraries.h"
#include "platform/espeak/espeak_audio.h"
#include "platform/openal/openal_output.h"
#include "platform/voice_engine.h"
#include "threaded_test_pump.h"

namespace tavtest {

using Clock = std::chrono::steady_clock;

inline double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct SinkEvent {
    std::string kind;  // "start" or "stop"
    std::thread::id thread;
    Clock::time_point at;
    double fileSeconds;  // where the output stood then, when a file clock is given
};

class RecordingSink : public tav::VoiceNotifySink {
public:
    void AudioStart() override { Record("start"); }
    void AudioStop() override { Record("stop"); }

    std::string Kinds() const {
        std::string kinds;
        for (const SinkEvent& e : events) kinds += (kinds.empty() ? "" : " ") + e.kind;
        return kinds;
    }
    int Count(const std::string& kind) const {
        int n = 0;
        for (const SinkEvent& e : events) n += e.kind == kind;
        return n;
    }

    std::vector<SinkEvent> events;
    std::function<double()> fileClock;

private:
    void Record(const std::string& kind) {
        events.push_back({kind, std::this_thread::get_id(), Clock::now(), fileClock ? fileClock() : 0.0});
    }
};

// Seconds of audio the device has mixed since it opened: with the wave-file
// output, the position in the file being written.
inline double FileSeconds() { return OutputClockSeconds(); }

// Counts the samples handed to the output, from the synthesis thread.
class HandOffCounter {
public:
    explicit HandOffCounter(tav::EspeakAudio& audio) : audio_(audio), rate_(audio.SampleRate()) {
        audio_.SetHandOffObserver([this](const int16_t* samples, size_t count, Clock::time_point at) {
            std::lock_guard lock(mutex_);
            samples_ += count;
            last_ = at;
            for (size_t i = 0; i < count; ++i) peak_ = std::max(peak_, std::abs(static_cast<int>(samples[i])));
        });
    }
    ~HandOffCounter() { audio_.SetHandOffObserver(nullptr); }

    size_t Samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    double Seconds() const { return static_cast<double>(Samples()) / rate_; }
    Clock::time_point Last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    int Peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    tav::EspeakAudio& audio_;
    int rate_;
    mutable std::mutex mutex_;
    size_t samples_ = 0;
    Clock::time_point last_{};
    int peak_ = 0;
};

// OpenAL Soft reads its configuration once, at its first call: this must run
// before anything in the process opens OpenAL. The period matches the one the
// engine asks for when nothing is configured.
inline std::string UseWaveFileOutput(const std::string& name) {
    std::string dir = ::testing::TempDir();
    std::string wav = dir + name + "-" + std::to_string(::getpid()) + ".wav";
    std::string conf = dir + name + "-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\nperiod_size=" << tav::kOpenAlPeriodSize
                        << "\nperiods=" << tav::kOpenAlPeriods << "\n[wave]\nfile=" << wav << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::unsetenv("ALSOFT_DRIVERS");
    PrepareAudioLibraries();
    return wav;
}

// Keeps the files of a failed test for a look, removes them otherwise.
inline void RemoveWaveFilesUnlessFailed(const std::string& wav) {
    if (::testing::Test::HasFailure()) {
        std::printf("wave output kept: %s\n", wav.c_str());
        return;
    }
    std::remove(wav.c_str());
    std::remove((wav.substr(0, wav.size() - 4) + ".conf").c_str());
}

inline std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// "Length (seconds):" of sox's stat over the effects given; nullopt when sox
// produced no statistics (nothing left after the effects).
inline std::optional<double> SoxLength(const std::string& wav, const std::string& effects) {
    std::string out = RunCommand("sox '" + wav + "' -n " + effects + " stat");
    size_t at = out.find("Length (seconds):");
    if (at == std::string::npos) return std::nullopt;
    return std::atof(out.c_str() + at + 17);
}

inline double WaveSeconds(const std::string& wav) { return SoxLength(wav, "").value_or(0.0); }

// First and last moment of sound (above 1% of full scale for 5 ms) within
// [from, to] seconds of the file, as seconds from the file's start.
struct Audible {
    double first;
    double last;
    double Span() const { return last - first; }
};

inline std::optional<Audible> FindSound(const std::string& wav, double from, double to) {
    char trim[64];
    std::snprintf(trim, sizeof trim, "trim %.3f =%.3f", from, to);
    const std::string silence = " silence 1 0.005 1%";
    std::optional<double> fromFirst = SoxLength(wav, trim + silence);
    std::optional<double> toLast = SoxLength(wav, std::string(trim) + " reverse" + silence);
    if (!fromFirst || !toLast || *fromFirst <= 0.0 || *toLast <= 0.0) return std::nullopt;
    return Audible{to - *fromFirst, from + *toLast};
}

}  // namespace tavtest
