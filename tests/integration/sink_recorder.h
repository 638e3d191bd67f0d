#pragma once
// What reaches the private PulseAudio's null sink (PULSE_SERVER), recorded
// with parec, and the runs of sound in it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "parec.h"

namespace tavtest {

constexpr int kRate = 48000;

// What reaches the null sink, as mono samples, from parec.
class SinkRecorder {
public:
    SinkRecorder() {
        const tavtest::Parec parec = tavtest::StartParec(10);
        pid_ = parec.pid;
        fd_ = parec.fd;
        if (pid_ < 0) return;
        reader_ = std::thread([this] {
            int16_t buffer[480];
            for (ssize_t bytes; (bytes = ::read(fd_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), buffer, buffer + bytes / 2);
            }
        });
        // parec takes up to a second to connect; sound before that would be lost.
        for (int i = 0; i < 500 && Mark() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SinkRecorder() { Stop(); }
    bool Recording() { return Mark() > 0; }

    // Where the recording stands now, in samples.
    size_t Mark() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    std::vector<int16_t> Stop() {
        if (pid_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what is still on its way
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
};

struct SoundRun {
    size_t first;
    size_t end;
    double Seconds() const { return static_cast<double>(end - first) / kRate; }
};

// Runs of sound in [from, to): samples above the noise floor, split where the
// silence lasts more than `gap` seconds (at `rate`).
inline std::vector<SoundRun> Runs(const std::vector<int16_t>& samples, double gap, size_t from = 0,
                           size_t to = SIZE_MAX, int rate = kRate) {
    std::vector<SoundRun> runs;
    const size_t gapSamples = static_cast<size_t>(gap * rate);
    for (size_t i = from; i < std::min(to, samples.size()); ++i) {
        if (std::abs(samples[i]) <= 100) continue;
        if (runs.empty() || i > runs.back().end + gapSamples) runs.push_back({i, i + 1});
        else runs.back().end = i + 1;
    }
    return runs;
}

}  // namespace tavtest
