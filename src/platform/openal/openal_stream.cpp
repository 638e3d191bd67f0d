/*
 * Plays 16-bit mono chunks through one OpenAL source and reports how far they have been played.
 * Each chunk goes into a buffer that is queued on the source and noted in a matching list with its
 * channel; finished buffers come off the front of both and are reused. Nothing here runs by
 * itself: the caller has to keep calling Update, which retires buffers, lets channels expire and
 * tells the shared output when the stream has gone quiet.
 */
#include "platform/openal/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "platform/openal/openal_output.h"

namespace tav {

namespace {

// Channels are only labels on chunks: all share the one source and play in the order queued.
// Between calls handed_ equals played_ plus unplayed_.
class OpenAlStream : public PcmOutput {
public:
    OpenAlStream(int sampleRate, std::shared_ptr<OpenAlOutput> output)
        : rate_(sampleRate), output_(std::move(output)), device_(output_->Device()), context_(output_->Context()) {
        ContextScope scope(context_);
        alGenSources(1, &source_);
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        // Both extensions are optional. Without them Position falls back to the plain sample
        // offset and does not fill in the device clock.
        if (alIsExtensionPresent("AL_SOFT_source_latency"))
            offsetLatency_ = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
        if (alcIsExtensionPresent(device_, "ALC_SOFT_device_clock")) {
            deviceInteger64_ =
                reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device_, "alcGetInteger64vSOFT"));
        }
        if (deviceInteger64_) {
            ALCint64SOFT latency = 0;
            deviceInteger64_(device_, ALC_DEVICE_LATENCY_SOFT, 1, &latency);
            deviceLatency_ = std::chrono::nanoseconds(std::max<ALCint64SOFT>(latency, 0));
        }
        // A loopback device knows nothing of the stream it feeds.
        deviceLatency_ += output_->FeedLatency();
        output_->QuietFrom(this, Clock::now());
    }

    ~OpenAlStream() override {
        output_->Forget(this);
        {
            ContextScope scope(context_);
            alSourceStop(source_);
            // Takes the whole queue off the source, since OpenAL refuses to delete buffers that
            // are still queued.
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
            for (const Piece& piece : queued_) spare_.push_back(piece.buffer);
            if (!spare_.empty()) alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
        }
    }

    void Queue(int channel, const int16_t* samples, size_t count) override {
        sounding_ = true;
        ContextScope scope(context_);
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
        if (state == AL_PLAYING) return;
        if (state == AL_STOPPED) {
            // The source ran dry just before this chunk came: everything ahead
            // of it has played, and playing from the queue's start would
            // repeat it.
            Unqueue(queued_.size() - 1);
        }
        // Reached for the first chunk and whenever the source had stopped. A source still playing
        // runs on into the new chunk by itself.
        output_->Start(this, [&] { alSourcePlay(source_); });
    }

    void Update() override {
        ContextScope scope(context_);
        Recycle();
        // HoldsAny only checks whether tails_ is empty, so it stays true until expired entries are
        // removed here, and NoteQuiet depends on it. Holds compares the time itself.
        std::erase_if(tails_, [now = Clock::now()](const auto& tail) { return tail.second <= now; });
        NoteQuiet();
    }

    bool Holds(int channel) const override {
        if (std::any_of(queued_.begin(), queued_.end(), [&](const Piece& p) { return p.channel == channel; }))
            return true;
        auto tail = tails_.find(channel);
        return tail != tails_.end() && tail->second > Clock::now();
    }

    bool HoldsAny() const override { return !queued_.empty() || !tails_.empty(); }

    size_t Unplayed() const override { return unplayed_; }

    void Drop(int channel) override {
        ContextScope scope(context_);
        Recycle();
        // Comes after Recycle, which may just have given this channel a new tail. With the tail
        // gone, Holds is true only if a chunk of the channel is still queued.
        tails_.erase(channel);
        if (!Holds(channel)) return;
        output_->Stop(this, [&] {
            // Stopping marks all queued buffers as processed, which lets even the unplayed ones be
            // unqueued in one call.
            alSourceStop(source_);
            std::deque<Piece> all;
            all.swap(queued_);
            std::vector<ALuint> buffers(all.size());
            alSourceUnqueueBuffers(source_, static_cast<ALsizei>(buffers.size()), buffers.data());
            for (const Piece& piece : all) {
                if (piece.channel == channel) {
                    // Dropped samples count as played, so the position can still reach handed_.
                    // With 3000 handed, 1000 played and a chunk of 500 dropped, played_ becomes
                    // 1500 and unplayed_ 1500.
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
        });
    }

    Clock::time_point NextCheck() const override {
        // Often enough to end an utterance within a few milliseconds of its
        // last sample, rarely enough to cost nothing.
        return Clock::now() + std::chrono::milliseconds(4);
    }

    StreamPosition Position() override {
        ContextScope scope(context_);
        // The source's offset counts from the front of its queue, so finished buffers go first.
        // One that finishes after this is still queued and is counted once, through the offset.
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
            // The offset is 32.32 fixed point: 480.5 samples carry 480 in the upper half, and the
            // shift drops the fraction.
            position.played += static_cast<uint64_t>(values[0] >> 32);
            position.latencyNs = values[1] > 0 ? values[1] + output_->FeedLatency().count() : 0;
        } else if (state == AL_PLAYING) {
            ALint offset = 0;
            alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
            position.played += static_cast<uint64_t>(offset);
        }
        // When the source gave no latency, the figure taken at construction serves; it already
        // includes the feed's share.
        if (position.latencyNs == 0) position.latencyNs = std::chrono::nanoseconds(deviceLatency_).count();
        return position;
    }

private:
    // Mirrors one entry of the source's own queue. queued_ must keep the same order, because
    // channel and count are matched to a buffer by position alone.
    struct Piece {
        ALuint buffer;
        int channel;
        size_t count;
    };

    // The stream ran dry and its last sample has been heard: the device may
    // pause a moment later, unless more speech comes first.
    void NoteQuiet() {
        if (!sounding_ || HoldsAny()) return;
        sounding_ = false;
        output_->QuietFrom(this, Clock::now());
    }

    // Takes the played buffers off the front of the source's queue.
    void Recycle() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        // A negative count would turn into a huge size_t, and the list must not be popped past its
        // end.
        Unqueue(std::min(static_cast<size_t>(std::max(processed, 0)), queued_.size()));
    }

    // Takes count finished buffers, no more than are queued. Their samples have been mixed but are
    // still on the way to the listener, so the channel's tail ends one latency from now: with 20
    // ms, a chunk retired at 100 ms holds its channel until 120 ms.
    void Unqueue(size_t count) {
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
    std::shared_ptr<OpenAlOutput> output_;
    ALCdevice* device_;
    ALCcontext* context_;
    LPALGETSOURCEI64VSOFT offsetLatency_ = nullptr;
    LPALCGETINTEGER64VSOFT deviceInteger64_ = nullptr;
    Clock::duration deviceLatency_{};
    // Per channel, when its last mixed sample leaves the device's buffers.
    std::map<int, Clock::time_point> tails_;
    ALuint source_ = 0;
    std::deque<Piece> queued_;
    std::vector<ALuint> spare_;
    uint64_t handed_ = 0;
    uint64_t played_ = 0;
    size_t unplayed_ = 0;
    // True from a Queue until the quiet after it has been reported, so each quiet spell is
    // reported once.
    bool sounding_ = false;
};

}  // namespace

// Sets error only when it returns null; on success error is left as it was.
std::unique_ptr<PcmOutput> OpenOpenAlOutput(int sampleRate, std::optional<TextId>& error) {
    OpenAlOutput::Failure failure;
    std::shared_ptr<OpenAlOutput> output = OpenAlOutput::Acquire(failure);
    if (!output) {
        error = failure == OpenAlOutput::Failure::kNoDevice ? TextId::VoiceOutputMissing : TextId::VoiceOutputNotSetUp;
        return nullptr;
    }
    return std::make_unique<OpenAlStream>(sampleRate, std::move(output));
}

}  // namespace tav
