/*
 * Opens the one OpenAL output the process shares, and starts and stops its clients' sounds on it.
 * The library's setup is decided once, by whichever of PrepareOpenAl and Acquire runs first.
 * Acquire prefers a loopback device rendered into a PulseFeed stream and falls back to the
 * library's own output. Clients then report sound and silence to a ledger guarded by mutex_, and
 * from it the pauser learns when the stream or device may rest.
 */
#include "platform/openal/openal_output.h"

#include <AL/alext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_environment.h"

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
            // Both functions or neither, so callers need to test only set.
            if (!a.set || !a.get) a = ThreadContextApi{};
        }
        return a;
    }();
    return api;
}

// A private configuration file with the mixing period, removed again once
// OpenAL Soft has read it.
class PeriodFile {
public:
    PeriodFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tav-openal-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        int fd = ::mkstemp(path.data());
        if (fd < 0) return;
        char text[96];
        int length = std::snprintf(text, sizeof text, "[general]\nperiod_size=%d\nperiods=%d\n", kOpenAlPeriodSize,
                                   kOpenAlPeriods);
        const bool written = ::write(fd, text, length) == length;
        ::close(fd);
        path_ = path.data();
        // A partly written file is removed at once, and the empty path tells the caller that there
        // is none.
        if (!written) {
            ::unlink(path_.c_str());
            path_.clear();
        }
    }
    ~PeriodFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    PeriodFile(const PeriodFile&) = delete;
    PeriodFile& operator=(const PeriodFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Whether the configuration file the user names in ALSOFT_CONF chooses the
// drivers itself.
bool ConfigNamesDrivers(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    // A file that cannot be opened counts as naming no drivers.
    if (file == nullptr) return false;
    bool named = false;
    char line[512];
    while (!named && std::fgets(line, sizeof line, file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (std::strncmp(p, "drivers", 7) != 0) continue;
        p += 7;
        while (*p == ' ' || *p == '\t') ++p;
        // Only an equals sign after the word and any blanks counts: "drivers = alsa" matches,
        // while a longer key that begins with the same letters does not.
        named = *p == '=';
    }
    std::fclose(file);
    return named;
}

// What OpenAL Soft was set up with, decided once per process as the library
// reads its configuration once.
struct LibrarySetup {
    // A driver named by the user (or a test's null or wave-file output) in
    // ALSOFT_DRIVERS is obeyed: no stream of our own.
    bool driversForced = false;
    // Set up by PrepareOpenAl, with the environment it chose.
    bool prepared = false;
};

// Shared by PrepareOpenAl and Acquire. If Acquire comes first, a later PrepareOpenAl changes
// nothing and returns false.
std::once_flag setupOnce;
LibrarySetup setup;

void DecideSetup() {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    // An empty variable counts as not set.
    setup.driversForced = drivers != nullptr && *drivers != 0;
}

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
        // Both or neither, so a non-null open means that render can be called too.
        if (!a.open || !a.render) a = Loopback{};
        return a;
    }();
    return api;
}

// A loopback device and its context on a stream of our own, or null when
// there is no sound server to take it (OpenAL Soft's own output then plays).
std::shared_ptr<OpenAlOutput> OpenFed(const std::function<std::shared_ptr<OpenAlOutput>(
                                          ALCdevice*, ALCcontext*, std::unique_ptr<PulseFeed>)>& make) {
    if (setup.driversForced) return nullptr;
    const Loopback& api = LoopbackApi();
    if (!api.open) return nullptr;
    std::string why;
    // The feed comes before the device because the context has to mix at the feed's rate. On the
    // failures below it is released on return.
    std::unique_ptr<PulseFeed> feed = PulseFeed::Open(kOpenAlPeriodSize, kOpenAlPeriods, why);
    if (!feed) return nullptr;
    ALCdevice* device = api.open(nullptr);
    if (!device) return nullptr;
    // The loopback device renders in exactly this format: interleaved stereo, 16-bit, at the
    // feed's rate.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, feed->Rate(), 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    // Started only once the context exists, since its attributes set the format render writes. The
    // callback holds the bare device pointer, so the feed must be gone before the device is
    // closed.
    feed->Start([device, render = api.render](void* out, int frames) { render(device, out, frames); });
    return make(device, context, std::move(feed));
}

}  // namespace

bool PrepareOpenAl() {
    std::call_once(setupOnce, [&] {
        DecideSetup();
        EnvironmentOverride environment;
        // Without an active override nothing is changed and prepared stays false.
        if (!environment.Active()) return;
        const char* conf = std::getenv("ALSOFT_CONF");
        const bool confNamed = conf != nullptr && *conf != 0;
        // The minus sign excludes the pulse driver, and the trailing comma leaves the other
        // drivers to be tried. A choice made by the user, in the variable or in a named file, is
        // left alone.
        if (!setup.driversForced && !(confNamed && ConfigNamesDrivers(conf)))
            environment.Set("ALSOFT_DRIVERS", "-pulse,");
        // Has to outlive the opening of the device below, which is when the file is read.
        PeriodFile period;
        if (!confNamed && !period.Path().empty()) environment.Set("ALSOFT_CONF", period.Path());
        // The first device reads the configuration and sets up the backends;
        // a loopback device opens none of them.
        if (const Loopback& api = LoopbackApi(); api.open) {
            if (ALCdevice* device = api.open(nullptr)) alcCloseDevice(device);
        }
        setup.prepared = true;
    });
    return setup.prepared;
}

std::shared_ptr<OpenAlOutput> OpenAlOutput::Acquire(Failure& failure) {
    std::call_once(setupOnce, DecideSetup);
    static std::mutex mutex;
    // Weak, so the output closes when its last client lets go and the next call opens a new one.
    static std::weak_ptr<OpenAlOutput> shared;
    // Held through the whole opening, so two threads calling at once cannot open two outputs.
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
    ALCdevice* device = alcOpenDevice(nullptr);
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
    // Without a stream of our own the pauser acts on the device itself; with one it pauses and
    // resumes the stream.
    if (!feed_) {
        pause_ = std::make_unique<IdlePause>(device);
        return;
    }
    // The bare pointer stays valid for the pauser's thread because the destructor ends the pauser
    // before the feed.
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
        // Wake returns true only for a paused stream that nobody is resuming yet, which this call
        // must then start. Without a feed it returns false and the sound is simply played.
        cut = feed_ && (silent || restarts);
    }
    if (!cut) {
        // Runs with mutex_ released, so a slow start does not hold up other clients and play may
        // call back into this output.
        play();
        return;
    }
    if (feed_->CutAround(play)) {
        std::lock_guard lock(mutex_);
        ledger_.NoteCut();
    }
}

void OpenAlOutput::Stop(const void* client, const std::function<void()>& stop) {
    // The sound stops first in either case; the ledger only decides whether the stream is cut as
    // well.
    stop();
    // Without a feed the ledger is not touched here; it learns of the silence through QuietFrom or
    // Forget.
    if (!feed_) return;
    {
        std::lock_guard lock(mutex_);
        if (!ledger_.Silent(client)) return;
    }
    // Nothing is to be started, so the cut is made around an empty action.
    if (feed_->CutAround([] {})) {
        std::lock_guard lock(mutex_);
        ledger_.NoteCut();
    }
}

void OpenAlOutput::Sounding(const void* client) {
    std::lock_guard lock(mutex_);
    ledger_.Sounding(client);
    // Cancels a pending pause; a paused output is started again on the pauser's thread.
    pause_->Wake();
}

void OpenAlOutput::QuietFrom(const void* client, std::chrono::steady_clock::time_point last) {
    std::lock_guard lock(mutex_);
    ledger_.QuietFrom(client, last);
    // The pause follows the quiet time of all clients together, not of this one alone.
    pause_->QuietFrom(ledger_.AllQuietFrom());
}

void OpenAlOutput::Forget(const void* client) {
    std::lock_guard lock(mutex_);
    ledger_.Forget(client);
    // Worked out again because the client leaving may have been the last one sounding, and the
    // output could otherwise keep running for it.
    pause_->QuietFrom(ledger_.AllQuietFrom());
}

std::chrono::nanoseconds OpenAlOutput::FeedLatency() const {
    return feed_ ? feed_->Latency() : std::chrono::nanoseconds{};
}

OpenAlOutput::~OpenAlOutput() {
    // The order matters: the pauser's thread calls into the feed or the device, and the feed's
    // callback renders from the device, so each goes before what it uses.
    pause_.reset();
    feed_.reset();
    const ThreadContextApi& api = ThreadContext();
    // A context should not be current when it is destroyed, so it is released both for this thread
    // and for the process.
    if (api.set && api.get() == context_) api.set(nullptr);
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
}

ContextScope::ContextScope(ALCcontext* context) {
    const ThreadContextApi& api = ThreadContext();
    // Without per-thread contexts the scope does nothing, as Acquire has made the context current
    // for the whole process.
    if (!api.set) return;
    previous_ = api.get();
    if (previous_ != context) {
        api.set(context);
        switched_ = true;
    }
}

ContextScope::~ContextScope() {
    // Restores only what this scope switched, so nested scopes for one context leave it current
    // until the outermost ends.
    if (switched_) ThreadContext().set(previous_);
}

}  // namespace tav
