#include "platform/speechd/speechd_voice.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/speechd/ssml.h"

namespace tav {
namespace {

const char kLost[] = "The connection to the system voice (speech-dispatcher) was lost.";
const char kNotConnected[] = "The system voice (speech-dispatcher) is not connected.";
const char kUnavailable[] = "The system voice is not available: speech-dispatcher cannot be reached.";

// What posted work needs of the voice; it outlives the voice, which clears it.
// UI thread only.
struct Sink {
    Sink(EventPump& p, SpeechLog* l) : pump(p), log(l) {}

    void Report(const std::string& message) {
        if (onError) onError(message);
        else std::fprintf(stderr, "%s\n", Cp1250ToUtf8(message).c_str());
    }

    void Log(const char* call, const std::string& detail, const std::string& text) {
        if (log) log->Write("speechd", call, detail, text);
    }

    EventPump& pump;
    SpeechLog* log;
    bool alive = true;
    SystemVoiceEvents* events = nullptr;
    std::function<void(const std::string&)> onError;
};

struct Utterance {
    bool begun = false;
    std::string text;
};

// One connection to the service, shared with its threads and with posted work.
struct Link {
    std::shared_ptr<Sink> sink;
    std::map<size_t, Utterance> outstanding;  // UI thread; by the service's message id
    bool ended = false;                       // UI thread: lost or closed, its events are over
    std::atomic<bool> hangup{false};          // the socket was seen closed
};

// libspeechd callbacks carry no context, only the client id, which is unique
// on one server; a process talks to one server at a time.
struct Registry {
    std::mutex mutex;
    std::map<size_t, std::weak_ptr<Link>> byClient;
};

Registry& Clients() {
    static Registry registry;
    return registry;
}

std::string Id(size_t id) { return "#" + std::to_string(id); }

// UI thread. A notification for an utterance already ended (purged, lost) or
// never accepted finds nothing and is dropped.
void Deliver(Link& link, size_t id, SPDNotificationType type) {
    if (link.ended) return;
    auto it = link.outstanding.find(id);
    if (it == link.outstanding.end()) return;
    Sink& sink = *link.sink;
    if (type == SPD_EVENT_BEGIN) {
        if (it->second.begun) return;
        it->second.begun = true;
        sink.Log("begin", Id(id), it->second.text);
        if (sink.events) sink.events->StartStream();
        return;
    }
    sink.Log(type == SPD_EVENT_END ? "end" : "cancel", Id(id), it->second.text);
    link.outstanding.erase(it);
    if (sink.events) sink.events->EndStream();
}

// UI thread. Ends every outstanding utterance now, in one posted event, so that
// a wait on any of them is released at its next pass.
void EndOutstanding(Link& link, const char* why) {
    const size_t count = link.outstanding.size();
    if (count == 0) return;
    for (const auto& [id, utterance] : link.outstanding) link.sink->Log(why, Id(id), utterance.text);
    link.outstanding.clear();
    auto sink = link.sink;
    sink->pump.Post([sink, count] {
        for (size_t i = 0; i < count && sink->events; ++i) sink->events->EndStream();
    });
}

// UI thread. report: tell the user through the error handler; off when the
// caller learns of the loss from an exception instead.
void HandleLoss(const std::shared_ptr<Link>& link, bool report) {
    if (link->ended) return;
    link->ended = true;
    link->hangup = true;
    link->sink->Log("lost", "", "");
    EndOutstanding(*link, "lost");
    if (report) {
        auto sink = link->sink;
        sink->pump.Post([sink] {
            if (sink->alive) sink->Report(kLost);
        });
    }
}

void OnNotification(size_t msgId, size_t clientId, SPDNotificationType type) {
    // spd_close cancels this thread; it must not stop half way through posting.
    int cancelState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    try {
        std::shared_ptr<Link> link;
        {
            std::lock_guard lock(Clients().mutex);
            auto it = Clients().byClient.find(clientId);
            if (it != Clients().byClient.end()) link = it->second.lock();
        }
        if (link) link->sink->pump.Post([link, msgId, type] { Deliver(*link, msgId, type); });
    } catch (...) {
        // Nothing may unwind into libspeechd's C thread; a lost notification is
        // still ended by a purge or by the loss of the connection.
    }
    pthread_setcancelstate(cancelState, nullptr);
}

// libspeechd writes to its socket with write(): a server that has just died
// would raise SIGPIPE and end the whole program. Blocked for the call, a
// SIGPIPE raised by it is taken off this thread unseen.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE);
        if (!wasPending_) pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }

    ~SigpipeGuard() {
        if (wasPending_) return;
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
};

// libspeechd reports nothing when the server goes away between calls, and a
// wait would hang on an end that never comes. This thread watches a duplicate
// of the socket: libspeechd closes its own descriptor when it notices the loss.
class Watchdog {
public:
    Watchdog(std::shared_ptr<Link> link, int socket) {
        socket_ = fcntl(socket, F_DUPFD_CLOEXEC, 0);
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (socket_ < 0 || wake_ < 0) {
            CloseFiles();
            throw Error("The system voice cannot watch its connection to speech-dispatcher.");
        }
        thread_ = std::thread([this, link = std::move(link)] { Run(link); });
    }

    ~Watchdog() {
        const uint64_t one = 1;
        while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        CloseFiles();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool SocketClosed() const {
        pollfd watched{socket_, POLLRDHUP, 0};
        return poll(&watched, 1, 0) > 0 && watched.revents != 0;
    }

private:
    void Run(const std::shared_ptr<Link>& link) {
        pollfd watched[2] = {{socket_, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents != 0) return;
            if (watched[0].revents != 0) {
                link->hangup = true;
                try {
                    link->sink->pump.Post([link] { HandleLoss(link, true); });
                } catch (...) {
                    // Speak still sees the hang-up flag and ends the utterances then.
                }
                return;
            }
        }
    }

    void CloseFiles() {
        if (socket_ >= 0) close(socket_);
        if (wake_ >= 0) close(wake_);
        socket_ = wake_ = -1;
    }

    int socket_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

// Code page 1250 to the UTF-8 the service reads. A zero byte would cut the
// text short, and an empty text leaves libspeechd waiting for data that never
// comes, which wedges the connection: a space is said instead.
std::string ServiceText(const std::string& text) {
    std::string cleaned = text;
    for (char& c : cleaned) {
        if (c == '\0') c = ' ';
    }
    std::string utf8 = Cp1250ToUtf8(cleaned);
    if (utf8.empty()) utf8 = " ";
    return utf8;
}

}  // namespace

struct SpeechdVoice::Impl {
    Impl(EventPump& pump, SpeechLog* log, bool spawn) : sink(std::make_shared<Sink>(pump, log)), autospawn(spawn) {}

    void Open();
    void Close();
    [[noreturn]] void Fail(const std::string& call);

    std::shared_ptr<Sink> sink;
    bool autospawn;
    SPDConnection* connection = nullptr;
    std::shared_ptr<Link> link;
    size_t clientId = 0;
    std::unique_ptr<Watchdog> watchdog;
    bool ssml = false;  // the data mode the service is in for this client
};

void SpeechdVoice::Impl::Open() {
    SigpipeGuard guard;
    char* error = nullptr;
    SPDConnection* opened = spd_open2("tavela", "main", nullptr, SPD_MODE_THREADED, nullptr, autospawn ? 1 : 0, &error);
    if (!opened) {
        std::string message = kUnavailable;
        if (error) message += std::string(" ") + Utf8ToCp1250(error);
        std::free(error);
        throw Error(message);
    }

    auto fresh = std::make_shared<Link>();
    fresh->sink = sink;
    const int id = spd_get_client_id(opened);
    bool registered = false;
    auto abandon = [&](const std::string& why) {
        if (registered) {
            std::lock_guard lock(Clients().mutex);
            Clients().byClient.erase(static_cast<size_t>(id));
        }
        spd_close(opened);
        throw Error(std::string(kUnavailable) + " " + why);
    };
    if (id <= 0) abandon("It did not tell this client its id.");
    {
        std::lock_guard lock(Clients().mutex);
        Clients().byClient[static_cast<size_t>(id)] = fresh;
        registered = true;
    }
    opened->callback_begin = OnNotification;
    opened->callback_end = OnNotification;
    opened->callback_cancel = OnNotification;
    for (SPDNotification kind : {SPD_BEGIN, SPD_END, SPD_CANCEL}) {
        if (spd_set_notification_on(opened, kind) != 0) abandon("It refused to send notifications.");
    }
    try {
        watchdog = std::make_unique<Watchdog>(fresh, opened->socket);
    } catch (const Error& e) {
        abandon(e.what());
    }
    connection = opened;
    link = std::move(fresh);
    clientId = static_cast<size_t>(id);
    ssml = false;
}

void SpeechdVoice::Impl::Close() {
    if (!connection) return;
    {
        std::lock_guard lock(Clients().mutex);
        auto it = Clients().byClient.find(clientId);
        if (it != Clients().byClient.end() && it->second.lock() == link) Clients().byClient.erase(it);
    }
    watchdog.reset();
    {
        SigpipeGuard guard;
        // The service would otherwise go on reading the queue of a closed client.
        if (!link->hangup) spd_cancel(connection);
        spd_close(connection);
    }
    connection = nullptr;
    if (!link->ended) {
        link->ended = true;
        EndOutstanding(*link, "closed");
    }
    link.reset();
}

void SpeechdVoice::Impl::Fail(const std::string& call) {
    if (link->hangup || watchdog->SocketClosed()) {
        HandleLoss(link, false);
        throw Error(kLost);
    }
    throw Error("The system voice (speech-dispatcher) refused the " + call + ".");
}

SpeechdVoice::SpeechdVoice(EventPump& pump, SpeechLog* log, bool autospawn)
    : impl_(std::make_unique<Impl>(pump, log, autospawn)) {}

SpeechdVoice::~SpeechdVoice() {
    Sink& sink = *impl_->sink;
    sink.alive = false;
    sink.events = nullptr;
    sink.onError = nullptr;
    sink.log = nullptr;
    impl_->Close();
}

void SpeechdVoice::Connect(SystemVoiceEvents* events) {
    impl_->sink->events = events;
    if (Connected()) return;
    impl_->Close();
    impl_->Open();
}

bool SpeechdVoice::Connected() const {
    return impl_->connection && !impl_->link->ended && !impl_->link->hangup;
}

void SpeechdVoice::SetErrorHandler(std::function<void(const std::string& message)> handler) {
    impl_->sink->onError = std::move(handler);
}

void SpeechdVoice::Speak(const std::string& text, int flags) {
    Impl& m = *impl_;
    if (!m.connection) throw Error(kNotConnected);
    // libspeechd checks its socket and then writes to it while its own thread
    // may close it on a hang-up; asking the socket first keeps that window small.
    if (m.link->ended || m.link->hangup || m.watchdog->SocketClosed()) {
        HandleLoss(m.link, false);
        throw Error(kLost);
    }
    SigpipeGuard guard;
    if (flags & kSpeakPurgeBeforeSpeak) {
        // Every key stops the voice first; a cancel sent while nothing of ours
        // sounds still makes the server's audio output stop and start again,
        // which is heard as a click just before the next echo.
        if (!m.link->outstanding.empty()) {
            if (spd_cancel(m.connection) != 0) m.Fail("request to stop");
            EndOutstanding(*m.link, "purge");
        }
        if (text.empty()) return;
    }

    std::string said = ServiceText(text);
    bool ssml = false;
    if (flags & kSpeakIsXml) {
        if (auto document = ToSsml(said)) {
            said = std::move(*document);
            ssml = true;
        } else {
            m.sink->Log("plain", std::to_string(flags), text);
            auto sink = m.sink;
            sink->pump.Post([sink, text] {
                if (sink->alive)
                    sink->Report("The system voice cannot read the markup of this text; it is spoken as plain text: " +
                                 text);
            });
        }
    }
    if (ssml != m.ssml) {
        if (spd_set_data_mode(m.connection, ssml ? SPD_DATA_SSML : SPD_DATA_TEXT) != 0) m.Fail("change of text kind");
        m.ssml = ssml;
    }
    const int id = spd_say(m.connection, SPD_MESSAGE, said.c_str());
    if (id < 0) m.Fail("text");
    m.link->outstanding[static_cast<size_t>(id)] = Utterance{false, text};
}

}  // namespace tav
