#include "platform/openal/openal_output.h"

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

}  // namespace

std::shared_ptr<OpenAlOutput> OpenAlOutput::Acquire(Failure& failure) {
    static std::mutex mutex;
    static std::weak_ptr<OpenAlOutput> shared;
    std::lock_guard lock(mutex);
    failure = Failure::kNone;
    if (auto output = shared.lock()) return output;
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
    if (!ThreadContext().set) alcMakeContextCurrent(context);
    std::shared_ptr<OpenAlOutput> output(new OpenAlOutput(device, context));
    shared = output;
    return output;
}

OpenAlOutput::OpenAlOutput(ALCdevice* device, ALCcontext* context)
    : device_(device), context_(context), pause_(std::make_unique<IdlePause>(device)) {}

OpenAlOutput::~OpenAlOutput() {
    pause_.reset();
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
