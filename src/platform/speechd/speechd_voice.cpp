#include "platform/speechd/speechd_voice.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/speechd/ssml.h"

namespace tav {
namespace {

using Clock = std::chrono::steady_clock;

// Developer details (stderr, the log); the user hears the problem's own text.
const char kLost[] = "The connection to the system voice (speech-dispatcher) was lost.";
const char kNotConnected[] = "The system voice (speech-dispatcher) is not connected.";
const char kUnavailable[] = "The system voice is not available: speech-dispatcher cannot be reached.";
const char kNotAnswering[] = "speech-dispatcher did not answer in time.";

// A call that gets no answer within this treats the service as lost for now.
constexpr auto kAnswerBound = std::chrono::milliseconds(500);
// While utterances are outstanding, a service silent this long is asked
// whether it still answers: a stopped one would otherwise hold a wait forever.
constexpr auto kHeartbeat = std::chrono::milliseconds(1000);
constexpr int kWatchPollMs = 100;

[[noreturn]] void Fail(SystemVoiceProblem problem, const std::string& detail) {
    throw SystemVoiceFailure(problem, detail);
}

// The peer of a watched socket has gone (or the descriptor is no longer one).
bool HungUp(int socket) {
    pollfd watched{socket, POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && watched.revents != 0;
}

// libspeechd's own getters (spd_get_client_id, spd_get_volume...) parse a
// reply that a connection dying between request and reply leaves NULL, and
// read through it. This asks with a call that checks the reply, and reads the
// number itself: "NNN-value" on the first line.
int AskNumber(SPDConnection* connection, const char* command) {
    char* reply = nullptr;
    int value = -1;
    if (spd_execute_command_with_reply(connection, command, &reply) == 0 && reply && std::strlen(reply) > 4 &&
        reply[3] == '-') {
        char* end = nullptr;
        const long parsed = std::strtol(reply + 4, &end, 10);
        if (end != reply + 4 && (*end == '\r' || *end == '\n') && parsed >= 0 && parsed <= INT32_MAX)
            value = static_cast<int>(parsed);
    }
    std::free(reply);
    return value;
}

// What posted work needs of the voice; it outlives the voice, which clears it.
// Posted work reads it on the UI thread; Connect, on its own thread, sets the
// events sink, hence the atomic.
struct Sink {
    Sink(EventPump& p, SpeechLog* l) : pump(p), log(l) {}

    void Report(SystemVoiceProblem problem, const std::string& detail) {
        if (onError) onError(problem, detail);
        else std::fprintf(stderr, "%s\n", Cp1250ToUtf8(detail).c_str());
    }

    void Log(const char* call, const std::string& detail, const std::string& text) {
        if (log) log->Write("speechd", call, detail, text);
    }

    EventPump& pump;
    SpeechLog* log;
    bool alive = true;
    std::atomic<SystemVoiceEvents*> events{nullptr};
    SystemVoice::ProblemHandler onError;
};

// The thread of a connection's own that makes every libspeechd call on it:
// a service that stops answering holds up only this thread, never the UI.
// Detached: once abandoned it ends by itself after its last job, however long
// libspeechd keeps it.
class Caller {
public:
    static std::shared_ptr<Caller> Start() {
        auto caller = std::make_shared<Caller>();
        std::thread([caller] { caller->Run(); }).detach();
        return caller;
    }

    struct Job {
        std::function<void()> work;
        bool done = false;
    };

    std::shared_ptr<Job> Queue(std::function<void()> work) {
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        changed_.notify_all();
        return job;
    }

    // True when the job ran before the deadline; false on time-out or when the
    // caller was abandoned meanwhile (the job may still run later).
    bool Await(const std::shared_ptr<Job>& job, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return job->done || abandoned_; });
        return job->done;
    }

    // No waiter waits any longer; the queued jobs still run, then the thread ends.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = stopping_ = true;
        }
        changed_.notify_all();
    }

    // The thread ends once its queue is empty.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    bool Abandoned() {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // How long the call in progress has run; zero when idle.
    Clock::duration BusyFor() {
        std::lock_guard lock(mutex_);
        return busy_ ? Clock::now() - since_ : Clock::duration::zero();
    }

    // Idle for at least this long, with nothing queued.
    bool IdleFor(Clock::duration span) {
        std::lock_guard lock(mutex_);
        return !busy_ && jobs_.empty() && Clock::now() - since_ >= span;
    }

private:
    void Run() {
        // libspeechd writes to its socket with write(): a server that has just
        // died would raise SIGPIPE and end the whole program. Blocked on this
        // thread (and the reader thread libspeechd starts from it), it never comes.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) return;
            std::shared_ptr<Job> job = jobs_.front();
            jobs_.pop_front();
            busy_ = true;
            since_ = Clock::now();
            lock.unlock();
            try {
                job->work();
            } catch (...) {
                // A job reports through what it captured; nothing may end the thread.
            }
            lock.lock();
            busy_ = false;
            since_ = Clock::now();
            job->done = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool abandoned_ = false;
    Clock::time_point since_ = Clock::now();
};

struct Utterance {
    bool begun = false;
    std::string text;
};

// One connection to the service, shared with its threads and with posted work.
struct Link {
    explicit Link(int watched) : socket(watched) {}
    ~Link() { close(socket); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // libspeechd crashes or waits for ever in a call on a connection whose
    // server has gone (its reader thread closes the socket behind the call's
    // back), so every call is made only while the socket is still there; it
    // returns -1 like a failed call otherwise. Caller's thread.
    template <typename F>
    int Guarded(F&& call) {
        if (HungUp(socket)) return -1;
        return call(connection);
    }

    // A duplicate of libspeechd's socket: it stays open (and so keeps its
    // number) after libspeechd closes its own on a hang-up.
    const int socket;
    std::shared_ptr<Sink> sink;
    std::shared_ptr<Caller> caller;
    SPDConnection* connection = nullptr;      // used on the caller's thread only
    std::map<size_t, Utterance> outstanding;  // UI thread; by the service's message id
    std::atomic<size_t> outstandingCount{0};  // for the watchdog's heartbeat
    // Lost or closed, its events are over: set on the UI thread, read also by
    // Connect on its own thread (Connected).
    std::atomic<bool> ended{false};
    std::atomic<bool> hangup{false};          // the socket was seen closed
    std::atomic<bool> notAnswering{false};    // a call ran past the bound
    std::atomic<bool> closeQueued{false};     // the caller's thread will close it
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

void Unregister(size_t clientId, const Link* link) {
    std::lock_guard lock(Clients().mutex);
    auto it = Clients().byClient.find(clientId);
    if (it == Clients().byClient.end()) return;
    auto held = it->second.lock();
    if (!held || held.get() == link) Clients().byClient.erase(it);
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
        if (SystemVoiceEvents* events = sink.events) events->StartStream();
        return;
    }
    sink.Log(type == SPD_EVENT_END ? "end" : "cancel", Id(id), it->second.text);
    link.outstanding.erase(it);
    link.outstandingCount = link.outstanding.size();
    if (SystemVoiceEvents* events = sink.events) events->EndStream();
}

// UI thread. Ends every outstanding utterance now, in one posted event, so that
// a wait on any of them is released at its next pass.
void EndOutstanding(Link& link, const char* why) {
    const size_t count = link.outstanding.size();
    if (count == 0) return;
    for (const auto& [id, utterance] : link.outstanding) link.sink->Log(why, Id(id), utterance.text);
    link.outstanding.clear();
    link.outstandingCount = 0;
    auto sink = link.sink;
    sink->pump.Post([sink, count] {
        for (size_t i = 0; i < count; ++i) {
            if (SystemVoiceEvents* events = sink->events) events->EndStream();
        }
    });
}

// The connection is over (UI thread, or Connect dropping a lost link): the
// caller's thread closes it once libspeechd lets it (at once when the service
// is gone, when it answers again when it is stopped).
std::shared_ptr<Caller::Job> QueueClose(const std::shared_ptr<Link>& link) {
    link->closeQueued = true;
    // The service would otherwise go on reading the queue of a closed client.
    return link->caller->Queue([link, hangup = link->hangup.load()] {
        if (!hangup) link->Guarded([](SPDConnection* c) { return spd_cancel(c); });
        spd_close(link->connection);
    });
}

void Abandon(const std::shared_ptr<Link>& link) {
    if (!link->closeQueued) QueueClose(link);
    link->caller->Abandon();
}

// UI thread. report: tell the user through the error handler; off when the
// caller learns of the loss from an exception instead.
void HandleLoss(const std::shared_ptr<Link>& link, SystemVoiceProblem problem, bool report) {
    if (link->ended) return;
    link->ended = true;
    if (problem == SystemVoiceProblem::Lost) link->hangup = true;
    link->sink->Log(problem == SystemVoiceProblem::Lost ? "lost" : "no-answer", "", "");
    EndOutstanding(*link, "lost");
    if (report) {
        auto sink = link->sink;
        sink->pump.Post([sink, problem] {
            if (sink->alive)
                sink->Report(problem, problem == SystemVoiceProblem::Lost ? kLost : kNotAnswering);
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

// libspeechd reports nothing when the server goes away between calls, and a
// wait would hang on an end that never comes. This thread watches the link's
// duplicate of the socket, and the caller's thread: a call that runs past the
// bound, or a service that does not answer the heartbeat while utterances are
// outstanding, counts as lost for now.
class Watchdog {
public:
    explicit Watchdog(std::shared_ptr<Link> link) : socket_(link->socket) {
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) {
            CloseFiles();
            throw SystemVoiceFailure(SystemVoiceProblem::Unreachable,
                                     "The system voice cannot watch its connection to speech-dispatcher.");
        }
        thread_ = std::thread([this, link = std::move(link)] { Run(link); });
    }

    ~Watchdog() {
        stop_ = true;
        Nudge();
        thread_.join();
        CloseFiles();
    }

    // Wakes the thread to look at the caller again (a call has begun).
    void Nudge() {
        const uint64_t one = 1;
        while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool SocketClosed() const { return HungUp(socket_); }

private:
    void Run(const std::shared_ptr<Link>& link) {
        pollfd watched[2] = {{socket_, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            // Idle with nothing outstanding, it sleeps until the socket or the wake-up.
            const bool watching = link->outstandingCount > 0 || link->caller->BusyFor() > Clock::duration::zero();
            const int ready = poll(watched, 2, watching ? kWatchPollMs : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents != 0) {
                uint64_t count;
                if (read(wake_, &count, sizeof count) < 0 && errno != EAGAIN && errno != EINTR) return;
                if (stop_) return;
                continue;
            }
            if (watched[0].revents != 0) {
                link->hangup = true;
                Post(link, SystemVoiceProblem::Lost);
                return;
            }
            if (link->caller->BusyFor() > kAnswerBound) {
                link->notAnswering = true;
                Post(link, SystemVoiceProblem::NotAnswering);
                return;
            }
            if (link->outstandingCount > 0 && link->caller->IdleFor(kHeartbeat)) {
                link->caller->Queue([link] {
                    link->Guarded([](SPDConnection* c) { return AskNumber(c, "GET volume"); });
                });
            }
        }
    }

    static void Post(const std::shared_ptr<Link>& link, SystemVoiceProblem problem) {
        try {
            link->sink->pump.Post([link, problem] { HandleLoss(link, problem, true); });
        } catch (...) {
            // Speak still sees the flags and ends the utterances then.
        }
    }

    void CloseFiles() {
        if (wake_ >= 0) close(wake_);
        wake_ = -1;
    }

    const int socket_;  // the link's, which outlives this thread
    int wake_ = -1;
    std::atomic<bool> stop_{false};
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
    // Runs a libspeechd call on the caller's thread and returns its result;
    // a call that gets no answer within the bound ends the connection for now.
    int Call(const std::function<int(SPDConnection*)>& call);
    // A call failed: lost when the socket is gone, else refused.
    [[noreturn]] void Failed(const std::string& call);

    std::shared_ptr<Sink> sink;
    bool autospawn;
    std::shared_ptr<Link> link;
    size_t clientId = 0;
    std::unique_ptr<Watchdog> watchdog;
    bool ssml = false;  // the data mode the service is in for this client

    // A Connect under way and the destructor that must not outlast it.
    std::mutex connectMutex;
    std::condition_variable connectDone;
    std::shared_ptr<Caller> connecting;
    bool closing = false;
    int inConnect = 0;
};

void SpeechdVoice::Impl::Open() {
    // What the caller's thread found; shared, since an abandoned open outlives this frame.
    struct Outcome {
        SPDConnection* connection = nullptr;
        int socket = -1;
        int id = 0;
        std::string error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto caller = Caller::Start();
    {
        std::lock_guard lock(connectMutex);
        if (closing) {
            caller->Stop();
            Fail(SystemVoiceProblem::Unreachable, kUnavailable);
        }
        connecting = caller;
        ++inConnect;
    }
    const bool spawn = autospawn;
    auto job = caller->Queue([outcome, spawn, caller] {
        char* error = nullptr;
        SPDConnection* opened =
            spd_open2("tavela", "main", nullptr, SPD_MODE_THREADED, nullptr, spawn ? 1 : 0, &error);
        if (!opened) {
            outcome->error = kUnavailable;
            if (error) outcome->error += std::string(" ") + Utf8ToCp1250(error);
            std::free(error);
            return;
        }
        // Taken at once: the server may already be gone, and libspeechd then
        // closes its descriptor, whose number another file may get.
        const int socket = fcntl(opened->socket, F_DUPFD_CLOEXEC, 0);
        const bool lost = socket < 0 || HungUp(socket);
        const int id = lost ? -1 : AskNumber(opened, "HISTORY GET CLIENT_ID");
        bool failed = id <= 0;
        if (failed) outcome->error = std::string(kUnavailable) + " It did not tell this client its id.";
        opened->callback_begin = OnNotification;
        opened->callback_end = OnNotification;
        opened->callback_cancel = OnNotification;
        for (SPDNotification kind : {SPD_BEGIN, SPD_END, SPD_CANCEL}) {
            if (!failed && (HungUp(socket) || spd_set_notification_on(opened, kind) != 0)) {
                failed = true;
                outcome->error = std::string(kUnavailable) + " It refused to send notifications.";
            }
        }
        // Nobody waits any more (the voice is going): the connection is closed here.
        if (failed || caller->Abandoned()) {
            spd_close(opened);
            if (socket >= 0) close(socket);
            return;
        }
        outcome->connection = opened;
        outcome->socket = socket;
        outcome->id = id;
    });
    // libspeechd may start the service and wait for it: this waits as long as
    // it takes (the caller is off the UI thread), unless the voice is destroyed.
    const bool done = caller->Await(job, Clock::time_point::max());
    {
        std::lock_guard lock(connectMutex);
        connecting.reset();
        --inConnect;
    }
    connectDone.notify_all();
    if (!done) Fail(SystemVoiceProblem::Unreachable, kUnavailable);
    if (!outcome->connection) {
        caller->Stop();
        Fail(SystemVoiceProblem::Unreachable, outcome->error);
    }

    auto fresh = std::make_shared<Link>(outcome->socket);
    fresh->sink = sink;
    fresh->caller = caller;
    fresh->connection = outcome->connection;
    {
        std::lock_guard lock(Clients().mutex);
        Clients().byClient[static_cast<size_t>(outcome->id)] = fresh;
    }
    try {
        watchdog = std::make_unique<Watchdog>(fresh);
    } catch (const SystemVoiceFailure&) {
        Unregister(static_cast<size_t>(outcome->id), fresh.get());
        fresh->hangup = true;
        Abandon(fresh);
        throw;
    }
    link = std::move(fresh);
    clientId = static_cast<size_t>(outcome->id);
    ssml = false;
}

void SpeechdVoice::Impl::Close() {
    if (!link) return;
    Unregister(clientId, link.get());
    if (watchdog) {
        watchdog.reset();
    }
    if (!link->ended) {
        link->ended = true;
        EndOutstanding(*link, "closed");
    }
    if (!link->closeQueued) {
        // Waited for briefly, so that a close at exit is complete when it can be.
        auto job = QueueClose(link);
        if (link->caller->Await(job, Clock::now() + kAnswerBound)) link->caller->Stop();
        else link->caller->Abandon();
    }
    link.reset();
}

int SpeechdVoice::Impl::Call(const std::function<int(SPDConnection*)>& call) {
    auto result = std::make_shared<int>(-1);
    auto job = link->caller->Queue([result, call, link = link] { *result = link->Guarded(call); });
    watchdog->Nudge();
    if (!link->caller->Await(job, Clock::now() + kAnswerBound)) {
        link->notAnswering = true;
        HandleLoss(link, SystemVoiceProblem::NotAnswering, false);
        Fail(SystemVoiceProblem::NotAnswering, kNotAnswering);
    }
    return *result;
}

void SpeechdVoice::Impl::Failed(const std::string& call) {
    if (link->hangup || watchdog->SocketClosed()) {
        HandleLoss(link, SystemVoiceProblem::Lost, false);
        Fail(SystemVoiceProblem::Lost, kLost);
    }
    Fail(SystemVoiceProblem::Refused, "speech-dispatcher refused the " + call + ".");
}

SpeechdVoice::SpeechdVoice(EventPump& pump, SpeechLog* log, bool autospawn)
    : impl_(std::make_unique<Impl>(pump, log, autospawn)) {}

SpeechdVoice::~SpeechdVoice() {
    Sink& sink = *impl_->sink;
    sink.alive = false;
    sink.events = nullptr;
    sink.onError = nullptr;
    sink.log = nullptr;
    {
        // A Connect under way on another thread gives up; its open, once
        // libspeechd returns, closes what it opened.
        std::unique_lock lock(impl_->connectMutex);
        impl_->closing = true;
        if (impl_->connecting) impl_->connecting->Abandon();
        impl_->connectDone.wait(lock, [&] { return impl_->inConnect == 0; });
    }
    impl_->Close();
}

void SpeechdVoice::CancelConnect() {
    std::lock_guard lock(impl_->connectMutex);
    impl_->closing = true;
    if (impl_->connecting) impl_->connecting->Abandon();
}

void SpeechdVoice::Connect(SystemVoiceEvents* events) {
    // Read on the UI thread by posted work (an atomic).
    impl_->sink->events = events;
    if (Connected()) return;
    if (impl_->link) {
        Unregister(impl_->clientId, impl_->link.get());
        if (impl_->watchdog) {
            impl_->watchdog.reset();
        }
        Abandon(impl_->link);
        impl_->link.reset();
    }
    impl_->Open();
}

bool SpeechdVoice::Connected() const {
    const auto& link = impl_->link;
    return link && !link->ended && !link->hangup && !link->notAnswering;
}

void SpeechdVoice::SetErrorHandler(ProblemHandler handler) {
    impl_->sink->onError = std::move(handler);
}

void SpeechdVoice::Speak(const std::string& text, int flags) {
    Impl& m = *impl_;
    if (!m.link) Fail(SystemVoiceProblem::Lost, kNotConnected);
    // libspeechd checks its socket and then writes to it while its own thread
    // may close it on a hang-up; asking the socket first keeps that window small.
    if (m.link->ended || m.link->hangup || m.watchdog->SocketClosed()) {
        HandleLoss(m.link, SystemVoiceProblem::Lost, false);
        Fail(SystemVoiceProblem::Lost, kLost);
    }
    if (m.link->notAnswering) {
        HandleLoss(m.link, SystemVoiceProblem::NotAnswering, false);
        Fail(SystemVoiceProblem::NotAnswering, kNotAnswering);
    }
    if (flags & kSpeakPurgeBeforeSpeak) {
        // Every key stops the voice first; a cancel sent while nothing of ours
        // sounds still makes the server's audio output stop and start again,
        // which is heard as a click just before the next echo.
        if (!m.link->outstanding.empty()) {
            if (m.Call([](SPDConnection* c) { return spd_cancel(c); }) != 0) m.Failed("request to stop");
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
                if (sink->alive) sink->Report(SystemVoiceProblem::MarkupAsPlainText, text);
            });
        }
    }
    if (ssml != m.ssml) {
        const SPDDataMode mode = ssml ? SPD_DATA_SSML : SPD_DATA_TEXT;
        if (m.Call([mode](SPDConnection* c) { return spd_set_data_mode(c, mode); }) != 0)
            m.Failed("change of text kind");
        m.ssml = ssml;
    }
    const int id = m.Call([said](SPDConnection* c) { return spd_say(c, SPD_MESSAGE, said.c_str()); });
    if (id < 0) m.Failed("text");
    m.link->outstanding[static_cast<size_t>(id)] = Utterance{false, text};
    m.link->outstandingCount = m.link->outstanding.size();
    // The watchdog may be asleep with nothing to watch: from now on it asks.
    m.watchdog->Nudge();
}

}  // namespace tav
