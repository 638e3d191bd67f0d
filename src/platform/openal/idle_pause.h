#pragma once
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace tav {

// Pauses an OpenAL Soft device once nothing has sounded on it for a while, so
// an idle program keeps no audio stream running (an open device otherwise
// mixes silence to the sound server without pause), and resumes it before the
// next sound. Several clients share the device (the wave bank and the voice's
// stream): it pauses only once every one of them has been quiet for the
// delay. One thread sleeps on a condition variable until the single pending
// deadline, or for ever when none is pending: no polling.
//
// Without ALC_SOFT_pause_device (or on the wave-file writer) the device simply
// stays running.
//
// Threads: any; Wake and QuietFrom may come from different threads.
class IdlePause {
public:
    using Clock = std::chrono::steady_clock;

    // How long a device stays running after its last sound: long enough that
    // a burst of keys never pauses in between, short enough to be idle at once.
    static constexpr std::chrono::milliseconds kDefaultDelay{700};

    explicit IdlePause(ALCdevice* device, Clock::duration delay = kDefaultDelay) : device_(device), delay_(delay) {
        if (!device_ || !alcIsExtensionPresent(device_, "ALC_SOFT_pause_device")) return;
        // OpenAL Soft 1.19's wave-file writer patches the file's header when
        // paused and then writes the resumed audio over it: the file would be
        // ruined, so that output keeps running.
        const ALCchar* name = alcGetString(device_, ALC_DEVICE_SPECIFIER);
        if (name && std::string_view(name) == "Wave File Writer") return;
        pause_ = reinterpret_cast<PauseFn>(alcGetProcAddress(device_, "alcDevicePauseSOFT"));
        resume_ = reinterpret_cast<PauseFn>(alcGetProcAddress(device_, "alcDeviceResumeSOFT"));
        if (!pause_ || !resume_) {
            pause_ = resume_ = nullptr;
            return;
        }
        thread_ = std::thread([this] { Loop(); });
    }

    // Leaves the device running, as the caller found it before the pauser.
    ~IdlePause() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            deadline_.reset();
            if (paused_) resume_(device_);
            paused_ = resumeWanted_ = false;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    IdlePause(const IdlePause&) = delete;
    IdlePause& operator=(const IdlePause&) = delete;

    bool Available() const { return pause_ != nullptr; }

    // The client is about to sound: no pause is pending, and a paused device
    // is being started again. The start itself runs on the pauser's thread
    // (it takes a few milliseconds): a source played meanwhile sounds as soon
    // as the device runs.
    void Wake(const void* client) {
        if (!Available()) return;
        {
            std::lock_guard lock(mutex_);
            quietFrom_[client] = Clock::time_point::max();
            deadline_.reset();
            if (!paused_ || resumeWanted_) return;
            resumeWanted_ = true;
        }
        changed_.notify_all();
    }

    // Nothing of the client sounds after `last`: the device pauses the delay
    // after the latest such time of all clients, unless one wakes first.
    void QuietFrom(const void* client, Clock::time_point last) {
        if (!Available()) return;
        {
            std::lock_guard lock(mutex_);
            quietFrom_[client] = last;
            Reschedule();
        }
        changed_.notify_all();
    }

    // The client is gone: it no longer keeps the device running.
    void Forget(const void* client) {
        if (!Available()) return;
        {
            std::lock_guard lock(mutex_);
            quietFrom_.erase(client);
            Reschedule();
        }
        changed_.notify_all();
    }

    // Paused, and not asked to run again.
    bool Paused() const {
        std::lock_guard lock(mutex_);
        return paused_ && !resumeWanted_;
    }

private:
    using PauseFn = void(ALC_APIENTRY*)(ALCdevice*);

    // With the lock held.
    void Reschedule() {
        deadline_.reset();
        if (paused_ || stopping_) return;
        Clock::time_point last = Clock::time_point::min();
        for (const auto& [client, from] : quietFrom_) {
            if (from == Clock::time_point::max()) return;
            last = std::max(last, from);
        }
        deadline_ = last + delay_;
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (resumeWanted_) {
                resumeWanted_ = false;
                resume_(device_);
                paused_ = false;
                Reschedule();
                continue;
            }
            if (!deadline_) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point deadline = *deadline_;
            if (Clock::now() < deadline) {
                changed_.wait_until(lock, deadline);
                continue;
            }
            deadline_.reset();
            pause_(device_);
            paused_ = true;
        }
    }

    ALCdevice* device_;
    Clock::duration delay_;
    PauseFn pause_ = nullptr;
    PauseFn resume_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const void*, Clock::time_point> quietFrom_;
    std::optional<Clock::time_point> deadline_;
    bool paused_ = false;
    bool resumeWanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tav
