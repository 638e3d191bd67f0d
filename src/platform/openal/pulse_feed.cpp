#include "platform/openal/pulse_feed.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Waits, the lock held, for an operation the server answers.
void Await(pa_threaded_mainloop* loop, pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

void Signal(pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

}  // namespace

// After the server is lost, renders at the pace audio would have been heard,
// so sounds still reach their ends and whoever waits for them goes on.
struct PulseFeed::Discarder {
    std::atomic<bool> stop{false};
    std::thread thread;
};

std::unique_ptr<PulseFeed> PulseFeed::Open(int periodFrames, int periods, std::string& why) {
    std::unique_ptr<PulseFeed> feed(new PulseFeed);
    feed->loop_ = pa_threaded_mainloop_new();
    if (!feed->loop_) {
        why = "no PulseAudio main loop";
        return nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "accessibility");
    feed->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(feed->loop_), "tavela", props);
    pa_proplist_free(props);
    if (!feed->context_ || pa_threaded_mainloop_start(feed->loop_) < 0) {
        why = "no PulseAudio context";
        return nullptr;
    }
    Locked lock(feed->loop_);
    pa_context_set_state_callback(feed->context_, &PulseFeed::OnContextState, feed.get());
    // Never start a server: a desktop without one gets OpenAL Soft's own
    // choice of output instead of a second-long stall.
    if (pa_context_connect(feed->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = pa_strerror(pa_context_errno(feed->context_));
        return nullptr;
    }
    for (;;) {
        pa_context_state_t state = pa_context_get_state(feed->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            why = pa_strerror(pa_context_errno(feed->context_));
            return nullptr;
        }
        pa_threaded_mainloop_wait(feed->loop_);
    }

    // The server's own rate, so it has nothing to resample.
    pa_sample_spec spec{PA_SAMPLE_S16NE, 48000, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    feed->stream_ = pa_stream_new(feed->context_, "speech and sounds", &spec, &map);
    if (!feed->stream_) {
        why = pa_strerror(pa_context_errno(feed->context_));
        return nullptr;
    }
    pa_stream_set_state_callback(feed->stream_, &PulseFeed::OnStreamState, feed.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(periodFrames * feed->frameBytes_);
    attr.tlength = attr.minreq * static_cast<uint32_t>(periods);
    // Play whatever is there: a stream that waits to fill again after running
    // dry would turn a short gap into a long one.
    attr.prebuf = 0;
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_FIX_RATE |
                                                PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(feed->stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        why = pa_strerror(pa_context_errno(feed->context_));
        return nullptr;
    }
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(feed->stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            why = pa_strerror(pa_context_errno(feed->context_));
            return nullptr;
        }
        pa_threaded_mainloop_wait(feed->loop_);
    }
    feed->rate_ = static_cast<int>(pa_stream_get_sample_spec(feed->stream_)->rate);
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(feed->stream_);
    feed->bufferBytes_ = granted ? granted->tlength : attr.tlength;
    const uint64_t frames = feed->bufferBytes_ / feed->frameBytes_;
    feed->latency_ = std::chrono::nanoseconds(frames * 1000000000ULL / static_cast<uint64_t>(feed->rate_));
    return feed;
}

PulseFeed::~PulseFeed() {
    // No callback runs once the loop is stopped, so no discarder can start
    // behind this one's back; its lock stays usable until the loop is freed.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (discarder_) {
        discarder_->stop = true;
        if (discarder_->thread.joinable()) discarder_->thread.join();
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseFeed::Start(Render render) {
    Locked lock(loop_);
    render_ = std::move(render);
    pa_stream_set_write_callback(stream_, &PulseFeed::OnWrite, this);
    paused_ = false;
    if (lost_) return;
    // Like every start: filled first, never running empty.
    Write(bufferBytes_);
    Await(loop_, pa_stream_cork(stream_, 0, &Signal, loop_));
}

void PulseFeed::Pause() {
    Locked lock(loop_);
    if (paused_) return;
    paused_ = true;
    if (lost_) return;
    // Corked and empty: the server asks for nothing, and the next sound does
    // not wait behind the silence mixed before the pause.
    pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (cork) pa_operation_unref(cork);
    Flush();
}

void PulseFeed::Resume() {
    Locked lock(loop_);
    if (!paused_) return;
    paused_ = false;
    if (!lost_) Restart();
}

void PulseFeed::Restart() {
    // Started empty, the stream would underrun at once and the sink would
    // play a block of silence before the first sound; filled from the mixer
    // first, it plays what the mixer has.
    Write(bufferBytes_);
    pa_operation* uncork = pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (uncork) pa_operation_unref(uncork);
}

bool PulseFeed::CutAround(const std::function<void()>& change) {
    // The lock keeps the write callback out until the change is made: a
    // refill in between would hold the old state, or the start of a new
    // sound that the flush would then throw away.
    Locked lock(loop_);
    if (lost_) {
        change();
        return false;
    }
    if (paused_) {
        // Paused, the stream is already empty: fill it from the mixer as it
        // is now and start it here, rather than wait for the pauser's thread
        // and then for the server to ask.
        change();
        paused_ = false;
        Restart();
        return true;
    }
    Flush();
    change();
    return true;
}

void PulseFeed::Flush() {
    // The server answers the flush by asking for a full buffer, which the
    // write callback renders from the mixer as it is now.
    pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr);
    if (flush) pa_operation_unref(flush);
}

void PulseFeed::Write(size_t bytes) {
    if (paused_ || lost_ || !render_) return;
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

void PulseFeed::LoseServer() {
    if (lost_) return;
    lost_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
    discarder_ = std::make_unique<Discarder>();
    discarder_->thread = std::thread([this] { Discard(); });
}

void PulseFeed::Discard() {
    const int frames = rate_ > 0 ? rate_ / 100 : 480;
    const auto period = std::chrono::milliseconds(10);
    std::vector<int16_t> scratch(static_cast<size_t>(frames) * kChannels);
    auto next = std::chrono::steady_clock::now();
    while (!discarder_->stop) {
        bool rendered = false;
        {
            Locked lock(loop_);
            if (!paused_ && render_) {
                render_(scratch.data(), frames);
                rendered = true;
            }
        }
        // Paused, nothing moves: look again only now and then.
        next = rendered ? next + period : std::chrono::steady_clock::now() + 10 * period;
        std::this_thread::sleep_until(next);
    }
}

void PulseFeed::OnContextState(pa_context* context, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && feed->stream_) feed->LoseServer();
    pa_threaded_mainloop_signal(feed->loop_, 0);
}

void PulseFeed::OnStreamState(pa_stream* stream, void* self) {
    auto* feed = static_cast<PulseFeed*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && feed->rate_ > 0) feed->LoseServer();
    pa_threaded_mainloop_signal(feed->loop_, 0);
}

void PulseFeed::OnWrite(pa_stream*, size_t bytes, void* self) { static_cast<PulseFeed*>(self)->Write(bytes); }

}  // namespace tav
