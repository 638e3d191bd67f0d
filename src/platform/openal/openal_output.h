#pragma once
#include <AL/alc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/openal/idle_pause.h"
#include "platform/openal/pulse_feed.h"
#include "platform/openal/silence_ledger.h"

namespace tav {

// The mixing period: period_size samples at the device rate, periods of them
// buffered. OpenAL Soft's own output takes it when no configuration is forced
// by ALSOFT_CONF; the stream of our own always does.
inline constexpr int kOpenAlPeriodSize = 256;
inline constexpr int kOpenAlPeriods = 3;

// OpenAL Soft reads its configuration and sets up its backends once per
// process, at the first device, reading the environment then. Two things are
// wanted from that moment: the mixing period above (a private configuration
// file, unless the user names one in ALSOFT_CONF), and no PulseAudio backend
// unless the user names the drivers (ALSOFT_DRIVERS, or drivers= in the
// ALSOFT_CONF file): that backend connects and waits for the server without a
// bound, and the stream of our own takes its place. So main calls this before
// any thread runs (the environment may change only then,
// platform/process_environment.h); it opens and closes a loopback device,
// which plays nothing. False, with nothing changed, when other threads
// already run or the output was opened first: OpenAL Soft then takes the
// environment as it is.
bool PrepareOpenAl();

// The process's one OpenAL output: one device and one context, shared by the
// wave bank and the voice's stream. A second device would be a second stream
// to the sound server, and its context alone costs tens of milliseconds and
// about 8 MB at start-up. The output stays open while anyone holds it.
//
// With a PulseAudio server and no OpenAL Soft driver forced
// by ALSOFT_DRIVERS, the mixer is a loopback device feeding a stream of our
// own (PulseFeed): a sound that starts after silence, or stops while nothing
// else sounds, throws the buffered audio away (Change) and is heard at once.
// Otherwise OpenAL Soft's own output plays, and a change waits behind its
// buffer.
//
// The output pauses once none of its clients has sounded for a moment
// (IdlePause). Each client tells it through the verbs below when it starts
// and stops sounding; the output alone keeps the ledger of who fell quiet
// when (SilenceLedger), decides from it whether a change cuts the buffer,
// and tells the pauser when everyone fell quiet.
//
// Threads: any. OpenAL calls go through ContextScope.
class OpenAlOutput {
public:
    enum class Failure { kNone, kNoDevice, kNoContext };

    // The open output, opening it if nobody holds it. Null, with the reason,
    // when no device or context can be had.
    static std::shared_ptr<OpenAlOutput> Acquire(Failure& failure);

    ~OpenAlOutput();
    OpenAlOutput(const OpenAlOutput&) = delete;
    OpenAlOutput& operator=(const OpenAlOutput&) = delete;

    ALCdevice* Device() const { return device_; }
    ALCcontext* Context() const { return context_; }
    bool Paused() const { return pause_->Paused(); }

    // The one place that decides whether what is buffered for the listener is
    // thrown away (with a stream of our own; OpenAL Soft's own output plays
    // everything behind its buffer).
    //
    // The client starts sounding through `play` (a source played on the
    // mixer): after silence the buffered silence goes and the sound is heard
    // at once; a paused output is started again here, with the sound in it.
    // `play` may run under the stream's lock, the last of the audio path's
    // (EspeakAudio, this output, IdlePause, the stream): it never calls this
    // output's verbs.
    void Start(const void* client, const std::function<void()>& play);
    // The client stops a sound through `stop`, which also tells from when the
    // client is quiet (QuietFrom or Sounding): unless another sound would be
    // cut short, what of it is buffered goes too.
    void Stop(const void* client, const std::function<void()>& stop);

    // The client goes on sounding until it says otherwise (a looping wave).
    void Sounding(const void* client);
    // Nothing of the client sounds after `last`.
    void QuietFrom(const void* client, std::chrono::steady_clock::time_point last);
    // The client is gone: it no longer keeps the output running.
    void Forget(const void* client);

    // Between the mixer and the listener: zero when the device tells its own.
    std::chrono::nanoseconds FeedLatency() const;

private:
    OpenAlOutput(ALCdevice* device, ALCcontext* context, std::unique_ptr<PulseFeed> feed);

    ALCdevice* device_;
    ALCcontext* context_;
    std::unique_ptr<PulseFeed> feed_;
    std::unique_ptr<IdlePause> pause_;
    // Guards the ledger, and keeps what the pauser is told in the ledger's order.
    std::mutex mutex_;
    SilenceLedger ledger_;
};

// Makes the output's context current for this thread for the scope's
// lifetime (ALC_EXT_thread_local_context) and puts back what was current, so
// no thread's context is disturbed. Without the extension the one context is
// current for the whole process and the scope does nothing.
class ContextScope {
public:
    explicit ContextScope(ALCcontext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ALCcontext* previous_ = nullptr;
    bool switched_ = false;
};

}  // namespace tav
