#include "platform/openal/pulse_feed.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tav {

namespace {

// Holds the stream's lock for a scope.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Operations are never waited for: a server that stopped answering would
// hold the caller for as long as it hangs.
void Forget(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

// A local server takes the connection and tells its rate within a few
// milliseconds; one that has not after this is left to answer in the
// background.
constexpr auto kReachBound = std::chrono::milliseconds(200);

// How much the keeper renders at a time while it throws the audio away.
constexpr auto kDiscardPeriod = std::chrono::milliseconds(10);

}  // namespace

std::unique_ptr<PulseFeed> PulseFeed::Open(int periodFrames, int periods, std::string& why) {
    std::unique_ptr<PulseFeed> feed(new PulseFeed);
    feed->periodFrames_ = periodFrames;
    feed->periods_ = periods;
    feed->bufferBytes_ = static_cast<size_t>(periodFrames) * static_cast<size_t>(periods) * feed->frameBytes_;
    feed->loop_ = pa_threaded_mainloop_new();
    if (!feed->loop_) {
        why = "no PulseAudio main loop";
        return nullptr;
    }
    if (pa_threaded_mainloop_start(feed->loop_) < 0) {
        why = "no PulseAudio main loop thread";
        return nullptr;
    }
    const Clock::time_point deadline = Clock::now() + kReachBound;
    {
        Locked lock(feed->loop_);
        if (!feed->Connect()) {
            why = feed->context_ ? pa_strerror(pa_context_errno(feed->context_)) : "no PulseAudio context";
            return nullptr;
        }
    }
    // Whether a server is there, and its rate if it tells it at once. A
    // stopped server takes the connection too; it is then waited for in the
    // background, and the mixer runs at kRate.
    for (;;) {
        {
            Locked lock(feed->loop_);
            const pa_context_state_t state = pa_context_get_state(feed->context_);
            if (!PA_CONTEXT_IS_GOOD(state)) {
                why = pa_strerror(pa_context_errno(feed->context_));
                return nullptr;
            }
            if (feed->rate_ > 0) break;
            if (Clock::now() >= deadline) {
                feed->rate_ = kRate;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    feed->latency_ = std::chrono::nanoseconds(static_cast<uint64_t>(periodFrames) * static_cast<uint64_t>(periods) *
                                              1000000000ULL / static_cast<uint64_t>(feed->rate_));
    feed->owedSince_ = Clock::now();
    feed->keeper_ = std::thread([f = feed.get()] { f->KeeperLoop(); });
    return feed;
}

PulseFeed::~PulseFeed() {
    {
        std::lock_guard lock(keeperMutex_);
        stopping_ = true;
    }
    keeperWake_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    // No callback runs once the loop is stopped.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    DropConnection();
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseFeed::Connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "accessibility");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "tavela", props);
    pa_proplist_free(props);
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseFeed::OnContextState, this);
    // Never start a server: a desktop without one gets OpenAL Soft's own
    // choice of output instead of a second-long stall.
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseFeed::OpenStream() {
    pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(rate_), kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(context_, "speech and sounds", &spec, &map);
    if (!stream_) {
        LoseServer();
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseFeed::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseFeed::OnWrite, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(static_cast<size_t>(periodFrames_) * frameBytes_);
    attr.tlength = attr.minreq * static_cast<uint32_t>(periods_);
    // Play whatever is there: a stream that waits to fill again after running
    // dry would turn a short gap into a long one.
    attr.prebuf = 0;
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) LoseServer();
}

void PulseFeed::DropConnection() {
    ready_ = false;
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

void PulseFeed::Start(Render render) {
    Locked lock(loop_);
    render_ = std::move(render);
    paused_ = false;
    Restart();
}

void PulseFeed::Pause() {
    Locked lock(loop_);
    if (paused_) return;
    paused_ = true;
    if (!ready_) return;
    // Corked and empty: the server asks for nothing, and the next sound does
    // not wait behind the silence mixed before the pause.
    Forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    Flush();
}

void PulseFeed::Resume() {
    Locked lock(loop_);
    if (!paused_) return;
    paused_ = false;
    Restart();
}

void PulseFeed::Restart() {
    // The server owes an answer from now, unless it still owes one from an
    // earlier start: a hang is timed from its beginning.
    const Clock::time_point now = Clock::now();
    if (lastAnswer_ >= owedSince_) owedSince_ = now;
    if (ready_) {
        // Started empty, the stream would underrun at once and the sink would
        // play a block of silence before the first sound; filled from the
        // mixer first, it plays what the mixer has.
        Write(bufferBytes_);
        Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    Poke();
}

bool PulseFeed::CutAround(const std::function<void()>& change) {
    // The lock keeps the write callback out until the change is made: a
    // refill in between would hold the old state, or the start of a new
    // sound that the flush would then throw away.
    Locked lock(loop_);
    const bool heard = ready_ && !discarding_;
    if (paused_) {
        // Paused, the stream is already empty: fill it from the mixer as it
        // is now and start it here, rather than wait for another thread and
        // then for the server to ask.
        change();
        paused_ = false;
        Restart();
        return heard;
    }
    if (heard) Flush();
    change();
    return heard;
}

void PulseFeed::Flush() {
    // The server answers the flush by asking for a full buffer, which the
    // write callback renders from the mixer as it is now.
    Forget(pa_stream_flush(stream_, nullptr, nullptr));
}

void PulseFeed::Write(size_t bytes) {
    if (paused_ || !ready_ || discarding_ || !render_) return;
    bytes -= bytes % frameBytes_;
    while (bytes > 0) {
        void* data = nullptr;
        size_t chunk = bytes;
        if (pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data) return;
        chunk -= chunk % frameBytes_;
        if (chunk == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        render_(data, static_cast<int>(chunk / frameBytes_));
        if (pa_stream_write(stream_, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= chunk;
    }
}

void PulseFeed::Answered() {
    lastAnswer_ = Clock::now();
    // A server that hung and runs again is fed from here on.
    if (!lost_) discarding_ = false;
}

void PulseFeed::LoseServer() {
    if (lost_) return;
    lost_ = true;
    ready_ = false;
    discarding_ = true;
    retryAt_ = Clock::now() + retryAfter_;
    Poke();
}

void PulseFeed::Poke() {
    {
        std::lock_guard lock(keeperMutex_);
        poked_ = true;
    }
    keeperWake_.notify_all();
}

void PulseFeed::KeeperLoop() {
    const int frames = rate_ / 100;
    std::vector<int16_t> scratch(static_cast<size_t>(frames) * kChannels);
    Clock::time_point nextRender{};
    bool rendering = false;
    for (;;) {
        Clock::time_point wake = Clock::time_point::max();
        {
            Locked lock(loop_);
            const Clock::time_point now = Clock::now();
            if (lost_ && now >= retryAt_) {
                // A try still under way (a stopped server took the socket) is
                // left to finish; a failed one is made again.
                const bool trying = context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
                                    (!stream_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
                if (!trying) {
                    DropConnection();
                    Connect();
                }
                retryAt_ = now + retryAfter_;
                retryAfter_ = std::min<Clock::duration>(retryAfter_ * 2, kRetryMost);
            }
            const bool running = !paused_ && render_;
            if (running && !discarding_) {
                const Clock::time_point since = std::max(lastAnswer_, owedSince_);
                if (now - since >= kAnswerBound) discarding_ = true;
                else wake = since + kAnswerBound;
            }
            if (running && discarding_) {
                // At the pace the audio would have been heard, so sounds
                // still reach their ends and whoever waits for them goes on.
                if (!rendering || nextRender < now - 10 * kDiscardPeriod) nextRender = now;
                rendering = true;
                if (now >= nextRender) {
                    render_(scratch.data(), frames);
                    nextRender += kDiscardPeriod;
                }
                wake = std::min(wake, nextRender);
            } else {
                rendering = false;
            }
            if (lost_) wake = std::min(wake, retryAt_);
        }
        std::unique_lock lock(keeperMutex_);
        if (!poked_ && !stopping_) {
            if (wake == Clock::time_point::max()) keeperWake_.wait(lock, [&] { return poked_ || stopping_; });
            else keeperWake_.wait_until(lock, wake, [&] { return poked_ || stopping_; });
        }
        poked_ = false;
        if (stopping_) return;
    }
}

void PulseFeed::OnContextState(pa_context* context, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        if (feed->rate_ > 0) {
            if (!feed->stream_) feed->OpenStream();
        } else {
            Forget(pa_context_get_server_info(context, &PulseFeed::OnServerInfo, feed));
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        feed->LoseServer();
    }
}

void PulseFeed::OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    // The server's own rate, so it has nothing to convert; kRate when it
    // told nothing in time.
    if (feed->rate_ == 0) {
        const bool told = info && info->sample_spec.rate > 0;
        feed->rate_ = told ? static_cast<int>(info->sample_spec.rate) : kRate;
    }
    if (!feed->stream_ && !feed->lost_) feed->OpenStream();
}

void PulseFeed::OnStreamState(pa_stream* stream, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        feed->ready_ = true;
        feed->lost_ = false;
        feed->retryAfter_ = kRetryFirst;
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream)) feed->bufferBytes_ = granted->tlength;
        feed->Answered();
        if (!feed->paused_) feed->Restart();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        feed->LoseServer();
    }
}

void PulseFeed::OnWrite(pa_stream*, size_t bytes, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    feed->Answered();
    feed->Write(bytes);
}

}  // namespace tav
