#pragma once
#include <AL/alc.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace tav {

// Pauses an OpenAL Soft device once nothing has sounded on it for a while, so
// an idle program keeps no audio stream running (an open device otherwise
// mixes silence to the sound server without pause), and resumes it before the
// next sound. It knows nothing of the device's clients: the output tells it
// when the last of them fell quiet (QuietFrom) and when one sounds again
// (Wake); the output's silence ledger keeps who fell quiet when. One thread
// sleeps on a condition variable until the single pending deadline, or for
// ever when none is pending: no polling.
//
// Without ALC_SOFT_pause_device (or on the wave-file writer) the device simply
// stays running.
//
// Threads: any.
class IdlePause {
public:
    using Clock = std::chrono::steady_clock;

    // How long a device stays running after its last sound: long enough that
    // a burst of keys never pauses in between, short enough to be idle at once.
    static constexpr std::chrono::milliseconds kDefaultDelay{700};

    explicit IdlePause(ALCdevice* device, Clock::duration delay = kDefaultDelay) : delay_(delay) {
        if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) return;
        // OpenAL Soft 1.19's wave-file writer patches the file's header when
        // paused and then writes the resumed audio over it: the file would be
        // ruined, so that output keeps running.
        const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
        if (name && std::string_view(name) == "Wave File Writer") return;
        using PauseFn = void(ALC_APIENTRY*)(ALCdevice*);
        auto pause = reinterpret_cast<PauseFn>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
        auto resume = reinterpret_cast<PauseFn>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
        if (!pause || !resume) return;
        pause_ = [pause, device] { pause(device); };
        resume_ = [resume, device] { resume(device); };
        thread_ = std::thread([this] { Loop(); });
    }

    // Pauses and resumes through the given calls, which run on the pauser's
    // thread.
    IdlePause(std::function<void()> pause, std::function<void()> resume, Clock::duration delay = kDefaultDelay)
        : delay_(delay), pause_(std::move(pause)), resume_(std::move(resume)) {
        thread_ = std::thread([this] { Loop(); });
    }

    // Leaves the device running, as the caller found it before the pauser.
    ~IdlePause() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            deadline_.reset();
            if (paused_) resume_();
            paused_ = resumeWanted_ = false;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    IdlePause(const IdlePause&) = delete;
    IdlePause& operator=(const IdlePause&) = delete;

    bool Available() const { return static_cast<bool>(pause_); }

    // Something is about to sound: no pause is pending, and a paused device
    // is being started again.
    //
    // With `startsItself`, a paused device is taken as running and the caller
    // starts it at once, with its sound in it (true is then returned): the
    // pauser's thread starting it at the same moment would race the sound
    // with a start of its own. Otherwise the start runs on the pauser's
    // thread (it takes a few milliseconds): a source played meanwhile sounds
    // as soon as the device runs.
    bool Wake(bool startsItself = false) {
        if (!Available()) return false;
        {
            std::lock_guard lock(mutex_);
            quietFrom_.reset();
            deadline_.reset();
            if (!paused_ || resumeWanted_) return false;
            if (startsItself) {
                paused_ = false;
                return true;
            }
            resumeWanted_ = true;
        }
        changed_.notify_all();
        return false;
    }

    // Nothing sounds after `from` (none: something still sounds): the device
    // pauses the delay after it, unless woken first.
    void QuietFrom(std::optional<Clock::time_point> from) {
        if (!Available()) return;
        {
            std::lock_guard lock(mutex_);
            quietFrom_ = from;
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
    // With the lock held.
    void Reschedule() {
        deadline_.reset();
        if (paused_ || stopping_ || !quietFrom_) return;
        deadline_ = *quietFrom_ + delay_;
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (resumeWanted_) {
                resumeWanted_ = false;
                resume_();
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
            pause_();
            paused_ = true;
        }
    }

    Clock::duration delay_;
    std::function<void()> pause_;
    std::function<void()> resume_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Nothing sounds from then on; none while something sounds (or before
    // anything was told).
    std::optional<Clock::time_point> quietFrom_;
    std::optional<Clock::time_point> deadline_;
    bool paused_ = false;
    bool resumeWanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tav
