#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_server_info;

namespace tav {

// A playback stream of our own at the sound server, fed by a mixer that
// renders on demand (OpenAL Soft's loopback device). Owning the stream lets
// the output drop what it has buffered: a sound that starts after silence,
// and a sound that stops, are heard within a few milliseconds of the call
// instead of after the whole buffer, so the buffer can stay long enough
// never to run dry.
//
// The server is never waited for. Open only learns whether a server is
// there; the stream is set up in the background. While the server is lost,
// or has not answered for kAnswerBound while a sound plays (stopped, hung),
// the feed renders on its keeper thread at the pace the audio would have
// been heard and throws it away, so every utterance and waited sound still
// ends. A lost server is connected again in the background, with a backoff
// up to kRetryMost; a hung one is fed again as soon as it asks for audio.
//
// Threads: any. The render function runs with the stream's lock held, on the
// stream's own thread or on the keeper thread, never twice at once.
class PulseFeed {
public:
    using Clock = std::chrono::steady_clock;
    // Renders `frames` frames of interleaved 16-bit samples into `out`.
    using Render = std::function<void(void* out, int frames)>;

    static constexpr int kChannels = 2;
    // The mixer's rate when the server does not tell its own at once (it
    // then converts); a server started again at another rate converts too.
    static constexpr int kRate = 48000;
    // A server that has not asked for audio this long while a sound plays is
    // taken for hung. Longer than a working server ever stalls (a loaded
    // machine, a sink switching or resuming: a second or two at most), short
    // enough that the game goes on before its user takes it for hung.
    static constexpr std::chrono::seconds kAnswerBound{3};
    // The longest wait between tries to reach a lost server: it is heard
    // again well within a second of its return.
    static constexpr std::chrono::milliseconds kRetryFirst{100};
    static constexpr std::chrono::milliseconds kRetryMost{500};

    // Starts connecting to the sound server (never starting one) for a
    // stream of `periods` periods of `periodFrames` frames, at the server's
    // own rate if it tells it within a moment. Waits no longer than that:
    // null, with the reason, when there is no server.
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
    // again with the change in it. False when nothing was thrown away (the
    // server is lost or not answering); `change` runs all the same.
    bool CutAround(const std::function<void()>& change);

    // How long a rendered frame waits before it is heard, the stream full.
    std::chrono::nanoseconds Latency() const { return latency_; }

private:
    PulseFeed() = default;
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);

    // With the lock held.
    bool Connect();
    void OpenStream();
    void DropConnection();
    void Write(size_t bytes);
    void Flush();
    void Restart();
    void Answered();
    void LoseServer();

    void KeeperLoop();
    void Poke();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Render render_;
    int rate_ = 0;  // fixed once known; 0 until then
    int periodFrames_ = 0;
    int periods_ = 0;
    size_t frameBytes_ = kChannels * sizeof(int16_t);
    size_t bufferBytes_ = 0;
    std::chrono::nanoseconds latency_{};
    bool paused_ = true;
    bool ready_ = false;       // the stream is connected
    bool lost_ = false;        // the connection is gone; tried again at retryAt_
    bool discarding_ = false;  // rendering here and throwing it away
    Clock::time_point lastAnswer_ = Clock::time_point::min();
    Clock::time_point owedSince_;  // the server owes an answer from here on while running
    Clock::time_point retryAt_;
    Clock::duration retryAfter_ = kRetryFirst;

    std::mutex keeperMutex_;
    std::condition_variable keeperWake_;
    bool poked_ = false;
    bool stopping_ = false;
    std::thread keeper_;
};

}  // namespace tav
