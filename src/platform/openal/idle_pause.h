#pragma once
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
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

    // The client is about to sound: no pause is pending, and a paused device
    // is being started again. True when nothing at all was to be heard any
    // more (see Silent).
    //
    // With `startsItself`, a paused device is taken as running and the caller
    // starts it at once, with its sound in it (true is then returned): the
    // pauser's thread starting it at the same moment would race the sound
    // with a start of its own. Otherwise the start runs on the pauser's
    // thread (it takes a few milliseconds): a source played meanwhile sounds
    // as soon as the device runs.
    bool Wake(const void* client, bool startsItself = false) {
        if (!Available()) return false;
        bool silent = false;
        {
            std::lock_guard lock(mutex_);
            silent = SilentBesides(nullptr);
            quietFrom_[client] = Clock::time_point::max();
            deadline_.reset();
            if (!paused_ || resumeWanted_) return silent;
            if (startsItself) {
                paused_ = false;
                return true;
            }
            resumeWanted_ = true;
        }
        changed_.notify_all();
        return silent;
    }

    // Whether what is buffered for the listener can be thrown away without a
    // sound being cut short: every client other than `client` fell quiet at
    // least the buffer's length ago or before the last Cut, and `client`
    // itself has nothing more to sound. Always false before SetHeardAfter.
    bool Silent(const void* client) const {
        std::lock_guard lock(mutex_);
        if (!heardAfter_) return false;
        auto own = quietFrom_.find(client);
        if (own != quietFrom_.end() && own->second > Clock::now()) return false;
        return SilentBesides(client);
    }

    // Sounds end this long after their clients say they fell quiet: the
    // buffer between the mixer and the listener.
    void SetHeardAfter(Clock::duration latency) {
        std::lock_guard lock(mutex_);
        heardAfter_ = latency;
    }

    // What was buffered has been thrown away: whoever was quiet by now has
    // nothing left to be heard.
    void NoteCut() {
        std::lock_guard lock(mutex_);
        lastCut_ = Clock::now();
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
    // With the lock held.
    bool SilentBesides(const void* client) const {
        if (!heardAfter_) return false;
        const Clock::time_point heard = std::max(Clock::now() - *heardAfter_, lastCut_);
        return std::all_of(quietFrom_.begin(), quietFrom_.end(),
                           [&](const auto& entry) { return entry.first == client || entry.second <= heard; });
    }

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
    std::map<const void*, Clock::time_point> quietFrom_;
    std::optional<Clock::time_point> deadline_;
    bool paused_ = false;
    bool resumeWanted_ = false;
    bool stopping_ = false;
    std::optional<Clock::duration> heardAfter_;
    Clock::time_point lastCut_ = Clock::time_point::min();
    std::thread thread_;
};

}  // namespace tav
