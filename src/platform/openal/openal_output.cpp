#include "platform/openal/openal_output.h"

#include <AL/alext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tav {

namespace {

using SetThreadContextFn = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
using GetThreadContextFn = ALCcontext*(ALC_APIENTRY*)();

struct ThreadContextApi {
    SetThreadContextFn set = nullptr;
    GetThreadContextFn get = nullptr;
};

const ThreadContextApi& ThreadContext() {
    static const ThreadContextApi api = [] {
        ThreadContextApi a;
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
            a.set = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            a.get = reinterpret_cast<GetThreadContextFn>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
            if (!a.set || !a.get) a = ThreadContextApi{};
        }
        return a;
    }();
    return api;
}

// OpenAL Soft 1.19 takes its mixing period from configuration files only, and
// reads them once per process at its first call. When nobody forces a file
// through ALSOFT_CONF, a private one carries the period for that moment and
// is gone again once the device is open.
class PeriodConfig {
public:
    PeriodConfig() {
        if (std::getenv("ALSOFT_CONF") != nullptr) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tav-openal-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        int fd = ::mkstemp(path.data());
        if (fd < 0) return;
        char text[96];
        int length = std::snprintf(text, sizeof text, "[general]\nperiod_size=%d\nperiods=%d\n", kOpenAlPeriodSize,
                                   kOpenAlPeriods);
        bool written = ::write(fd, text, length) == length;
        ::close(fd);
        path_ = path.data();
        if (written) ::setenv("ALSOFT_CONF", path_.c_str(), 1);
    }
    ~PeriodConfig() {
        if (path_.empty()) return;
        ::unsetenv("ALSOFT_CONF");
        ::unlink(path_.c_str());
    }
    PeriodConfig(const PeriodConfig&) = delete;
    PeriodConfig& operator=(const PeriodConfig&) = delete;

private:
    std::string path_;
};


// OpenAL Soft sets up all its backends at its first device, once per
// process; its PulseAudio backend then waits for the server without a bound,
// so a stopped server would hold start-up for as long as it hangs. With a
// stream of our own that backend is never used: it is left out for that
// moment (the other backends stay, should OpenAL Soft's own output be needed
// later). Nothing forced it here: OpenFed runs only without ALSOFT_DRIVERS.
class NoPulseBackendProbe {
public:
    NoPulseBackendProbe() { ::setenv("ALSOFT_DRIVERS", "-pulse,", 1); }
    ~NoPulseBackendProbe() { ::unsetenv("ALSOFT_DRIVERS"); }
    NoPulseBackendProbe(const NoPulseBackendProbe&) = delete;
    NoPulseBackendProbe& operator=(const NoPulseBackendProbe&) = delete;
};

// OpenAL Soft's loopback device: the mixer renders when asked.
struct Loopback {
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};

const Loopback& LoopbackApi() {
    static const Loopback api = [] {
        Loopback a;
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return a;
        a.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        a.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!a.open || !a.render) a = Loopback{};
        return a;
    }();
    return api;
}

// A loopback device and its context on a stream of our own, or null when
// there is no sound server to take it (OpenAL Soft's own output then plays).
std::shared_ptr<OpenAlOutput> OpenFed(const std::function<std::shared_ptr<OpenAlOutput>(
                                          ALCdevice*, ALCcontext*, std::unique_ptr<PulseFeed>)>& make) {
    // A driver named by the user (or a test's wave-file writer) is obeyed.
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (drivers && *drivers) return nullptr;
    const Loopback& api = LoopbackApi();
    if (!api.open) return nullptr;
    std::string why;
    std::unique_ptr<PulseFeed> feed = PulseFeed::Open(kOpenAlPeriodSize, kOpenAlPeriods, why);
    if (!feed) return nullptr;
    ALCdevice* device = nullptr;
    {
        NoPulseBackendProbe noProbe;
        device = api.open(nullptr);
    }
    if (!device) return nullptr;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, feed->Rate(), 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    feed->Start([device, render = api.render](void* out, int frames) { render(device, out, frames); });
    return make(device, context, std::move(feed));
}

}  // namespace

std::shared_ptr<OpenAlOutput> OpenAlOutput::Acquire(Failure& failure) {
    static std::mutex mutex;
    static std::weak_ptr<OpenAlOutput> shared;
    std::lock_guard lock(mutex);
    failure = Failure::kNone;
    if (auto output = shared.lock()) return output;
    auto make = [](ALCdevice* device, ALCcontext* context, std::unique_ptr<PulseFeed> feed) {
        if (!ThreadContext().set) alcMakeContextCurrent(context);
        return std::shared_ptr<OpenAlOutput>(new OpenAlOutput(device, context, std::move(feed)));
    };
    if (std::shared_ptr<OpenAlOutput> fed = OpenFed(make)) {
        shared = fed;
        return fed;
    }
    ALCdevice* device = nullptr;
    {
        PeriodConfig period;
        device = alcOpenDevice(nullptr);
    }
    if (device == nullptr) {
        failure = Failure::kNoDevice;
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        failure = Failure::kNoContext;
        return nullptr;
    }
    // Without per-thread contexts the one context is simply current everywhere.
    std::shared_ptr<OpenAlOutput> output = make(device, context, nullptr);
    shared = output;
    return output;
}

OpenAlOutput::OpenAlOutput(ALCdevice* device, ALCcontext* context, std::unique_ptr<PulseFeed> feed)
    : device_(device), context_(context), feed_(std::move(feed)) {
    if (!feed_) {
        pause_ = std::make_unique<IdlePause>(device);
        return;
    }
    PulseFeed* fed = feed_.get();
    pause_ = std::make_unique<IdlePause>([fed] { fed->Pause(); }, [fed] { fed->Resume(); });
    ledger_.SetHeardAfter(feed_->Latency());
}

void OpenAlOutput::Start(const void* client, const std::function<void()>& play) {
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        const bool silent = ledger_.Sounding(client);
        // Only a stream of our own can be started with the sound in it.
        const bool restarts = pause_->Wake(feed_ != nullptr);
        cut = feed_ && (silent || restarts);
    }
    if (!cut) {
        play();
        return;
    }
    if (feed_->CutAround(play)) {
        std::lock_guard lock(mutex_);
        ledger_.NoteCut();
    }
}

void OpenAlOutput::Stop(const void* client, const std::function<void()>& stop) {
    stop();
    if (!feed_) return;
    {
        std::lock_guard lock(mutex_);
        if (!ledger_.Silent(client)) return;
    }
    if (feed_->CutAround([] {})) {
        std::lock_guard lock(mutex_);
        ledger_.NoteCut();
    }
}

void OpenAlOutput::Sounding(const void* client) {
    std::lock_guard lock(mutex_);
    ledger_.Sounding(client);
    pause_->Wake();
}

void OpenAlOutput::QuietFrom(const void* client, std::chrono::steady_clock::time_point last) {
    std::lock_guard lock(mutex_);
    ledger_.QuietFrom(client, last);
    pause_->QuietFrom(ledger_.AllQuietFrom());
}

void OpenAlOutput::Forget(const void* client) {
    std::lock_guard lock(mutex_);
    ledger_.Forget(client);
    pause_->QuietFrom(ledger_.AllQuietFrom());
}

std::chrono::nanoseconds OpenAlOutput::FeedLatency() const {
    return feed_ ? feed_->Latency() : std::chrono::nanoseconds{};
}

OpenAlOutput::~OpenAlOutput() {
    pause_.reset();
    feed_.reset();
    const ThreadContextApi& api = ThreadContext();
    if (api.set && api.get() == context_) api.set(nullptr);
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
}

ContextScope::ContextScope(ALCcontext* context) {
    const ThreadContextApi& api = ThreadContext();
    if (!api.set) return;
    previous_ = api.get();
    if (previous_ != context) {
        api.set(context);
        switched_ = true;
    }
}

ContextScope::~ContextScope() {
    if (switched_) ThreadContext().set(previous_);
}

}  // namespace tav
