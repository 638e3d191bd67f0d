/*
 * Plays mono 16-bit speech through OpenAL, or only keeps its timing when there is no device to
 * play it. Both outputs hold a queue of pieces, each tagged with its channel, so the caller can
 * ask whether a channel is still sounding or drop it from the middle. Queue adds at the back, and
 * Update retires what has played. Both keep the same balance: samples handed over equal samples
 * played plus samples unplayed, with dropped ones counted as played. Neither locks its state, so
 * calls on one output must not overlap.
 */
#include "platform/espeak/pcm_output.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "platform/openal/idle_pause.h"

namespace tav {

namespace {

using SetThreadContextFn = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
using GetThreadContextFn = ALCcontext*(ALC_APIENTRY*)();

// The voice's context is made current per thread and per call, so it never
// disturbs the process-wide context of the wave bank's device.
class ContextScope {
public:
    ContextScope(SetThreadContextFn set, GetThreadContextFn get, ALCcontext* context) : set_(set) {
        previous_ = get();
        // Switches only when another context is current, so a scope nested in one for the same
        // context changes nothing and restores nothing.
        if (previous_ != context) {
            set_(context);
            switched_ = true;
        }
    }
    ~ContextScope() {
        // previous_ may be null, which gives the thread back the process-wide context.
        if (switched_) set_(previous_);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    SetThreadContextFn set_;
    ALCcontext* previous_ = nullptr;
    bool switched_ = false;
};

// OpenAL Soft 1.19 takes its mixing period from configuration files only, and
// reads them once per process at its first call. When nobody forces a file
// through ALSOFT_CONF, a private one carries the period for that moment and
// is gone again once the device is open.
class PeriodConfig {
public:
    PeriodConfig() {
        // With the variable already set, path_ stays empty and the destructor leaves the
        // environment alone.
        if (std::getenv("ALSOFT_CONF") != nullptr) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tav-openal-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        // mkstemp replaces the X's in place, so it needs a writable, null-terminated buffer.
        path.push_back('\0');
        int fd = ::mkstemp(path.data());
        if (fd < 0) return;
        char text[96];
        int length = std::snprintf(text, sizeof text, "[general]\nperiod_size=%d\nperiods=%d\n", kOpenAlPeriodSize,
                                   kOpenAlPeriods);
        bool written = ::write(fd, text, length) == length;
        ::close(fd);
        // Kept even after a short write so that the destructor deletes the file; only a complete
        // file is named to the library.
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

class OpenAlOutput : public PcmOutput {
public:
    OpenAlOutput(int sampleRate, ALCdevice* device, ALCcontext* context, SetThreadContextFn set,
                 GetThreadContextFn get)
        : rate_(sampleRate), device_(device), context_(context), set_(set), get_(get),
          pause_(std::make_unique<IdlePause>(device)) {
        ContextScope scope(set_, get_, context_);
        alGenSources(1, &source_);
        // Fixed at the listener with no rolloff, so position and distance never change the volume
        // of the voice.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        // Optional: without it Position reads the plain sample offset.
        if (alIsExtensionPresent("AL_SOFT_source_latency"))
            offsetLatency_ = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
        if (alcIsExtensionPresent(device_, "ALC_SOFT_device_clock")) {
            deviceInteger64_ =
                reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device_, "alcGetInteger64vSOFT"));
        }
        // Read once and used from then on as the delay between a sample being mixed and being
        // heard. It stays zero without the extension.
        if (deviceInteger64_) {
            ALCint64SOFT latency = 0;
            deviceInteger64_(device_, ALC_DEVICE_LATENCY_SOFT, 1, &latency);
            deviceLatency_ = std::chrono::nanoseconds(std::max<ALCint64SOFT>(latency, 0));
        }
        // Nothing is queued yet, so a device that never gets any speech pauses too.
        pause_->QuietFrom(Clock::now());
    }

    ~OpenAlOutput() override {
        // The pauser goes first: its destructor resumes a paused device and joins the thread that
        // calls into it, so the device must still be open.
        pause_.reset();
        {
            ContextScope scope(set_, get_, context_);
            alSourceStop(source_);
            // Detaches the whole queue from the stopped source; OpenAL refuses to delete a buffer
            // that is still attached.
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
            for (const Piece& piece : queued_) spare_.push_back(piece.buffer);
            if (!spare_.empty()) alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
        }
        alcDestroyContext(context_);
        // The context is destroyed before this, as a device that still has contexts cannot be
        // closed.
        alcCloseDevice(device_);
    }

    void Queue(int channel, const int16_t* samples, size_t count) override {
        // Cancels a pending pause. A paused device resumes on the pauser's thread, and the source
        // may be played meanwhile.
        pause_->Wake();
        sounding_ = true;
        ContextScope scope(set_, get_, context_);
        // Done before a buffer is chosen, so one that has just finished can be reused instead of
        // generating another.
        Recycle();
        ALuint buffer = 0;
        if (spare_.empty()) {
            alGenBuffers(1, &buffer);
        } else {
            buffer = spare_.back();
            spare_.pop_back();
        }
        alBufferData(buffer, AL_FORMAT_MONO16, samples, static_cast<ALsizei>(count * sizeof(int16_t)), rate_);
        alSourceQueueBuffers(source_, 1, &buffer);
        queued_.push_back({buffer, channel, count});
        handed_ += count;
        unplayed_ += count;

        ALint state = AL_INITIAL;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        // A playing source runs on into the new buffer by itself; playing it again would restart
        // the queue.
        if (state == AL_PLAYING) return;
        // Recycle usually leaves only the new piece, so Unqueue(0) does nothing. If one older
        // piece ended after Recycle, the size is 2 and Unqueue(1) removes it.
        if (state == AL_STOPPED) {
            // The source ran dry just before this chunk came: everything ahead
            // of it has played, and playing from the queue's start would
            // repeat it.
            Unqueue(queued_.size() - 1);
        }
        alSourcePlay(source_);
    }

    void Update() override {
        ContextScope scope(set_, get_, context_);
        // The order matters: Recycle may add tails, the expired ones are then erased, and only
        // after that can NoteQuiet tell whether anything is left.
        Recycle();
        std::erase_if(tails_, [now = Clock::now()](const auto& tail) { return tail.second <= now; });
        NoteQuiet();
    }

    bool Holds(int channel) const override {
        if (std::any_of(queued_.begin(), queued_.end(), [&](const Piece& p) { return p.channel == channel; }))
            return true;
        // A channel with nothing queued is still held while its last samples travel through the
        // device. The clock is compared here because Update may not have run since the tail ended.
        auto tail = tails_.find(channel);
        return tail != tails_.end() && tail->second > Clock::now();
    }

    // A tail counts here until Update or Drop erases it, even when its time has passed.
    bool HoldsAny() const override { return !queued_.empty() || !tails_.empty(); }

    size_t Unplayed() const override { return unplayed_; }

    void Drop(int channel) override {
        ContextScope scope(set_, get_, context_);
        Recycle();
        tails_.erase(channel);
        // The channel's tail is already gone, so this is true only if one of its pieces is still
        // queued.
        if (!Holds(channel)) return;
        // Buffers leave a source only from the front and only once processed. Stopping marks them
        // all processed, so the whole queue can be taken off and rebuilt without the channel.
        alSourceStop(source_);
        std::deque<Piece> all;
        all.swap(queued_);
        std::vector<ALuint> buffers(all.size());
        // The returned names are not used: `all` holds the same buffers in the same order.
        alSourceUnqueueBuffers(source_, static_cast<ALsizei>(buffers.size()), buffers.data());
        for (const Piece& piece : all) {
            if (piece.channel == channel) {
                // Dropped samples count as played, which keeps the balance. With 100 samples of
                // this channel and 200 of another, unplayed_ falls from 300 to 200 and played_
                // grows by 100.
                played_ += piece.count;
                unplayed_ -= piece.count;
                spare_.push_back(piece.buffer);
            } else {
                alSourceQueueBuffers(source_, 1, &piece.buffer);
                queued_.push_back(piece);
            }
        }
        if (!queued_.empty()) alSourcePlay(source_);
        NoteQuiet();
    }

    Clock::time_point NextCheck() const override {
        // Often enough to end an utterance within a few milliseconds of its
        // last sample, rarely enough to cost nothing.
        return Clock::now() + std::chrono::milliseconds(4);
    }

    StreamPosition Position() override {
        ContextScope scope(set_, get_, context_);
        // Brings played_ up to the front of the source's queue, which is where the sample offset
        // read below starts counting.
        Recycle();
        StreamPosition position;
        position.handed = handed_;
        position.played = played_;
        if (deviceInteger64_) {
            ALCint64SOFT clock = 0;
            deviceInteger64_(device_, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
            position.deviceClockNs = clock;
        }
        ALint state = AL_INITIAL;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING && offsetLatency_ != nullptr) {
            ALint64SOFT values[2] = {0, 0};
            offsetLatency_(source_, AL_SAMPLE_OFFSET_LATENCY_SOFT, values);
            // The offset is 32.32 fixed point and the shift drops the fraction: 480.5 samples
            // count as 480. The second value is the latency in nanoseconds.
            position.played += static_cast<uint64_t>(values[0] >> 32);
            position.latencyNs = values[1];
        } else if (state == AL_PLAYING) {
            ALint offset = 0;
            alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
            position.played += static_cast<uint64_t>(offset);
        }
        // When the source gave no latency, as when it is not playing, the one measured at
        // construction is used.
        if (position.latencyNs == 0) position.latencyNs = std::chrono::nanoseconds(deviceLatency_).count();
        return position;
    }

private:
    // One buffer on the source. queued_ mirrors the source's own queue in the same order, which is
    // what lets Unqueue pair each buffer with its channel and count.
    struct Piece {
        ALuint buffer;
        int channel;
        size_t count;
    };

    // The stream ran dry and its last sample has been heard: the device may
    // pause a moment later, unless more speech comes first.
    void NoteQuiet() {
        // sounding_ lets this through once per stretch of speech. Reporting quiet on every Update
        // would keep moving the pause's deadline forward, and the device would never pause.
        if (!sounding_ || HoldsAny()) return;
        sounding_ = false;
        pause_->QuietFrom(Clock::now());
    }

    // Takes the played buffers off the front of the source's queue.
    void Recycle() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        // Clamped to what queued_ holds, so Unqueue never pops an empty queue.
        Unqueue(std::min(static_cast<size_t>(std::max(processed, 0)), queued_.size()));
    }

    void Unqueue(size_t count) {
        // A processed buffer has been mixed but not yet heard. With a latency of 40 ms its channel
        // stays held for another 40 ms; a later piece of the same channel overwrites that time.
        const Clock::time_point heard = Clock::now() + deviceLatency_;
        for (; count > 0; --count) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source_, 1, &buffer);
            tails_[queued_.front().channel] = heard;
            played_ += queued_.front().count;
            unplayed_ -= queued_.front().count;
            spare_.push_back(buffer);
            queued_.pop_front();
        }
    }

    int rate_;
    ALCdevice* device_;
    ALCcontext* context_;
    SetThreadContextFn set_;
    GetThreadContextFn get_;
    LPALGETSOURCEI64VSOFT offsetLatency_ = nullptr;
    LPALCGETINTEGER64VSOFT deviceInteger64_ = nullptr;
    Clock::duration deviceLatency_{};
    // Per channel, when its last mixed sample leaves the device's buffers.
    std::map<int, Clock::time_point> tails_;
    ALuint source_ = 0;
    std::deque<Piece> queued_;
    // Buffers detached from the source, waiting for Queue to reuse them or the destructor to
    // delete them.
    std::vector<ALuint> spare_;
    // handed_ equals played_ plus unplayed_ after every call.
    uint64_t handed_ = 0;
    uint64_t played_ = 0;
    size_t unplayed_ = 0;
    bool sounding_ = false;
    std::unique_ptr<IdlePause> pause_;
};

// Discards the samples and lets the steady clock consume the pieces at the sample rate, so speech
// without a device takes as long as it would with one.
class ClockOutput : public PcmOutput {
public:
    explicit ClockOutput(int sampleRate) : rate_(sampleRate) {}

    void Queue(int channel, const int16_t*, size_t count) override {
        // Retires finished pieces first. After a gap the queue is then empty and the new piece
        // starts now, not at the end of the last one.
        Update();
        if (pieces_.empty()) headStart_ = Clock::now();
        pieces_.push_back({channel, count});
        handed_ += count;
        unplayed_ += count;
    }

    void Update() override {
        Clock::time_point now = Clock::now();
        while (!pieces_.empty() && now >= headStart_ + Length(pieces_.front().count)) {
            // Advances by the piece's length, not to the current time, so late calls cause no
            // drift. With two pieces of 100 ms and a call after 150 ms, the first is retired and
            // the second counts as started at 100 ms.
            headStart_ += Length(pieces_.front().count);
            played_ += pieces_.front().count;
            unplayed_ -= pieces_.front().count;
            pieces_.pop_front();
        }
    }

    bool Holds(int channel) const override {
        return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.channel == channel; });
    }

    bool HoldsAny() const override { return !pieces_.empty(); }

    size_t Unplayed() const override { return unplayed_; }

    void Drop(int channel) override {
        Update();
        if (!Holds(channel)) return;
        // Read before the queue changes. If the piece now playing goes, the next one kept starts
        // now; otherwise the head keeps its start time and runs on.
        bool headDropped = pieces_.front().channel == channel;
        std::deque<Piece> kept;
        for (const Piece& piece : pieces_) {
            if (piece.channel == channel) {
                played_ += piece.count;
                unplayed_ -= piece.count;
            } else {
                kept.push_back(piece);
            }
        }
        pieces_.swap(kept);
        if (headDropped) headStart_ = Clock::now();
    }

    Clock::time_point NextCheck() const override {
        // With nothing queued there is nothing to wait for.
        if (pieces_.empty()) return Clock::time_point::max();
        return headStart_ + Length(pieces_.front().count);
    }

    StreamPosition Position() override {
        Update();
        return {handed_, played_, 0};
    }

private:
    struct Piece {
        int channel;
        size_t count;
    };

    Clock::duration Length(size_t count) const {
        // Multiplies in 64 bits before dividing, to keep the precision: 2205 samples at 22050 Hz
        // give 100,000,000 ns, or 100 ms.
        return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(count * 1000000000ull / rate_));
    }

    int rate_;
    std::deque<Piece> pieces_;
    Clock::time_point headStart_;
    uint64_t handed_ = 0;
    uint64_t played_ = 0;
    size_t unplayed_ = 0;
};

}  // namespace

std::unique_ptr<PcmOutput> OpenOpenAlOutput(int sampleRate, std::string& error) {
    ALCdevice* device = nullptr;
    {
        PeriodConfig period;
        device = alcOpenDevice(nullptr);
    }
    if (device == nullptr) {
        error = "No audio device could be opened for the voice: speech goes on without sound.";
        return nullptr;
    }
    SetThreadContextFn set = nullptr;
    GetThreadContextFn get = nullptr;
    // Required, because without it the voice could only play by replacing the process-wide
    // context.
    if (alcIsExtensionPresent(device, "ALC_EXT_thread_local_context")) {
        set = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(device, "alcSetThreadContext"));
        get = reinterpret_cast<GetThreadContextFn>(alcGetProcAddress(device, "alcGetThreadContext"));
    }
    // Missing functions and a failed creation both give null and share one way out, which closes
    // the device.
    ALCcontext* context = set && get ? alcCreateContext(device, nullptr) : nullptr;
    if (context == nullptr) {
        alcCloseDevice(device);
        error = "The audio device could not be prepared for the voice: speech goes on without sound.";
        return nullptr;
    }
    // From here the output owns the device and the context, and its destructor releases them.
    return std::make_unique<OpenAlOutput>(sampleRate, device, context, set, get);
}

std::unique_ptr<PcmOutput> MakeClockOutput(int sampleRate) { return std::make_unique<ClockOutput>(sampleRate); }

}  // namespace tav
