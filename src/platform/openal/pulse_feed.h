#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tav {

// A playback stream of our own at the sound server, fed by a mixer that
// renders on demand (OpenAL Soft's loopback device). Owning the stream lets
// the output drop what it has buffered: a sound that starts after silence,
// and a sound that stops, are heard within a few milliseconds of the call
// instead of after the whole buffer, so the buffer can stay long enough
// never to run dry.
//
// Threads: any. The render function runs with the stream's lock held, on the
// stream's own thread (once the server is lost, on a thread of the feed's
// own), never twice at once.
class PulseFeed {
public:
    // Renders `frames` frames of interleaved 16-bit samples into `out`.
    using Render = std::function<void(void* out, int frames)>;

    static constexpr int kChannels = 2;

    // Connects to the sound server (never starting one) and opens a corked
    // stream of `periods` periods of `periodFrames` frames at the server's
    // rate. Null, with the reason, when there is no server or no stream.
    static std::unique_ptr<PulseFeed> Open(int periodFrames, int periods, std::string& why);

    ~PulseFeed();
    PulseFeed(const PulseFeed&) = delete;
    PulseFeed& operator=(const PulseFeed&) = delete;

    int Rate() const { return rate_; }

    // Starts feeding the stream from `render`; the stream runs until Pause.
    void Start(Render render);

    // Stops asking for audio and drops what is buffered: nothing runs at the
    // server or here until Resume.
    void Pause();
    void Resume();

    // Drops everything buffered but not yet heard, runs `change` (a sound
    // started or stopped on the mixer) before anything is rendered again, and
    // renders afresh: the change is heard at once. A paused stream is started
    // again with the change in it. False when the server is lost; `change`
    // runs all the same.
    bool CutAround(const std::function<void()>& change);

    // How long a rendered frame waits before it is heard, the stream full.
    std::chrono::nanoseconds Latency() const { return latency_; }

private:
    PulseFeed() = default;
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);

    // With the lock held.
    void Write(size_t bytes);
    void Flush();
    void Restart();
    // The sound server went away: from now on audio is rendered at its own
    // pace and thrown away, so every sound still ends.
    void LoseServer();
    void Discard();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Render render_;
    int rate_ = 0;
    size_t frameBytes_ = kChannels * sizeof(int16_t);
    size_t bufferBytes_ = 0;
    std::chrono::nanoseconds latency_{};
    bool paused_ = true;
    bool lost_ = false;
    struct Discarder;
    std::unique_ptr<Discarder> discarder_;
};

}  // namespace tav
