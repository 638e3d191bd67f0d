/*
 * Decides whether a screen reader runs, from two kinds of evidence: the desktop's setting on the
 * session bus and the processes connected to the accessibility bus. One thread runs an sd-event
 * loop and owns both connections; the session bus yields the accessibility bus's address, that bus
 * yields connection names, and unique names are traced to processes. Handlers change the facts and
 * call Publish, which posts a changed state to the UI thread through the pump. A failed or hung
 * bus is set aside, closed from the loop and retried with growing waits. The destructor stops and
 * joins the thread.
 */
#include "platform/atspi/atspi_screen_reader_watch.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_reader_process.h"

namespace tav {

namespace {

constexpr uint64_t kUsecPerMs = 1000;
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kDriver = "org.freedesktop.DBus";
constexpr const char* kDriverPath = "/org/freedesktop/DBus";

// Reads until end of file, since /proc files do not report a usable size beforehand. A file that
// cannot be opened gives an empty string, and a read error gives what was read so far.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    // The limit is checked before each read, so the text can pass 65536 bytes by less than one
    // buffer.
    while (text.size() < 65536) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// The three files are read one after another, so a process that ends midway leaves the later texts
// empty.
ProcessFacts ReadProcess(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/";
    return ProcessFactsFrom(ReadProcFile(dir + "stat"), ReadProcFile(dir + "status"),
                            ReadProcFile(dir + "cmdline"));
}

bool IsError(sd_bus_message* m, const char* name) {
    const sd_bus_error* error = sd_bus_message_get_error(m);
    return error && error->name && std::string(error->name) == name;
}

// A bus name's owner is gone, or never was: no proof, and nothing broken.
bool NoOwner(sd_bus_message* m) {
    return IsError(m, "org.freedesktop.DBus.Error.ServiceUnknown") ||
           IsError(m, "org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

// Held by shared_ptr, so a posted call still waiting in the pump finds valid memory after the
// watch is destroyed, sees alive false and does nothing.
struct AtspiScreenReaderWatch::Ui {
    std::function<void(const ScreenReaderState&)> changed;
    ScreenReaderState state;
    bool alive = true;
};

struct AtspiScreenReaderWatch::Impl {
    // name: the bus name a call asks about, if any.
    using Handler = void (Impl::*)(sd_bus_message*, const std::string& name);

    // A call on its way. Its slot is its own: dropping the slot cancels the
    // call, so a bus given up answers nothing more.
    struct Call {
        Impl* impl;
        sd_bus* bus;
        Handler handler;
        // Counted in Impl::firstRound, and taken off once: by OnReply, or by ForgetCalls if the
        // bus is dropped first.
        bool firstRound;
        std::string name;
        sd_bus_slot* slot = nullptr;
    };

    // Owns the pidfd and the event source on it. Copies share both, so Unwatch is called once per
    // entry, before the entry is erased or overwritten.
    struct Reader {
        pid_t pid;
        int pidfd;
        sd_event_source* ended;
    };

    Impl(EventPump& pump, std::shared_ptr<Ui> ui) : pump(pump), ui(std::move(ui)) {}

    EventPump& pump;
    std::shared_ptr<Ui> ui;  // the UI thread's; reached only through posted calls
    int stopFd = -1;
    std::thread thread;

    // The watch's thread only, from here on.
    sd_event* event = nullptr;
    // Null while there is no usable connection. Callbacks compare a message's bus with this
    // pointer, so late messages of a bus set aside are ignored.
    sd_bus* session = nullptr;
    sd_bus* a11y = nullptr;
    // A list, because sd-bus keeps the address of each Call as callback data, and a list's
    // elements stay put while others come and go.
    std::list<Call> calls;
    bool desktopSaysOn = false;
    bool isEnabled = false;
    std::map<std::string, Reader> readers;  // the accessibility bus's unique name -> its process
    int firstRound = 0;                     // calls the first answer still waits for
    bool answered = false;
    ScreenReaderState published;
    int sessionRetryMs = kFirstRetryMs;
    int a11yRetryMs = kFirstRetryMs;
    sd_event_source* sessionRetry = nullptr;
    sd_event_source* a11yRetry = nullptr;
    sd_event_source* heartbeat = nullptr;

    // ---- the thread ----

    void Run() {
        if (sd_event_new(&event) < 0) {
            // With no loop there is nothing to ask, but the caller still gets its one answer: the
            // default facts, with runs false.
            FirstRoundOver();
            return;
        }
        sd_event_add_io(event, nullptr, stopFd, EPOLLIN, &Impl::OnStop, this);
        ConnectSession();
        // Answers at once if ConnectSession could send nothing. Otherwise firstRound is above zero
        // and this does nothing; the last reply brings the answer.
        FirstRoundOver();
        sd_event_loop(event);
        // (Already done unless the loop ended by an error.)
        stopping = true;
        DropA11y();
        DropSession();
        sd_event_source_unref(sessionRetry);
        sd_event_source_unref(a11yRetry);
        sd_event_source_unref(heartbeat);
        sd_event_source_unref(sessionDeadline);
        sd_event_source_unref(a11yDeadline);
        // Closures that were queued but never ran still hold a source, for instance the one
        // DropA11y queues while stopping.
        for (sd_event_source* source : deferred) sd_event_source_disable_unref(source);
        sd_event_unref(event);
    }

    // The buses are closed before the loop's exit: a bus attached to the loop
    // would be flushed on exit, and a hung one held that for ever.
    static int OnStop(sd_event_source*, int, uint32_t, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        // Set before the drops: DropA11y clears the readers and calls Publish, which would
        // otherwise report a screen reader as gone just because the watch ends.
        impl->stopping = true;
        impl->DropA11y();
        impl->DropSession();
        return sd_event_exit(impl->event, 0);
    }

    // ---- the answer ----

    ScreenReaderState Facts() const {
        ScreenReaderState state;
        state.desktopSaysOn = desktopSaysOn;
        state.accessibilityEnabled = isEnabled;
        // Counts connections, not processes: one reader process with two connections gives 2.
        // Either kind of evidence alone makes runs true.
        state.readerConnections = static_cast<int>(readers.size());
        state.runs = desktopSaysOn || !readers.empty();
        return state;
    }

    // Once the first round is over: the answer, and every change after it.
    void Publish() {
        if (!answered || stopping) return;
        ScreenReaderState state = Facts();
        // Repeated facts are not posted again, but the first answer goes out even when it equals
        // the default state, because posted is still false.
        if (state == published && posted) return;
        posted = true;
        published = state;
        // The closure takes copies of the shared_ptr and the state, so the UI thread touches
        // nothing that belongs to this thread.
        pump.Post([ui = ui, state] {
            if (!ui->alive) return;
            ui->state = state;
            if (ui->changed) ui->changed(state);
        });
        Heartbeat(state.runs);
    }
    bool posted = false;
    bool stopping = false;

    // Called wherever the count may have reached zero. answered is never reset, so calls marked
    // first after a reconnect no longer hold anything back.
    void FirstRoundOver() {
        if (firstRound > 0 || answered) return;
        answered = true;
        Publish();
    }

    // ---- calls, each bounded, none starting a service ----

    bool Send(sd_bus* bus, sd_bus_message* m, Handler handler, bool first, const std::string& name = {}) {
        sd_bus_message_set_auto_start(m, 0);
        calls.push_back(Call{this, bus, handler, first, name});
        Call* call = &calls.back();
        int r = sd_bus_call_async(bus, &call->slot, m, &Impl::OnReply, call,
                                  AtspiScreenReaderWatch::kCallBoundMs * kUsecPerMs);
        sd_bus_message_unref(m);
        if (r < 0) {
            calls.pop_back();
            return false;
        }
        if (first) ++firstRound;
        return true;
    }

    sd_bus_message* NewCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                            const char* member) {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus, &m, destination, path, interface, member) < 0) return nullptr;
        return m;
    }

    // Receives replies, error replies and timeouts, which sd-bus delivers as errors.
    static int OnReply(sd_bus_message* m, void* data, sd_bus_error*) {
        Call* call = static_cast<Call*>(data);
        Impl* self = call->impl;
        // The entry is erased before the handler runs. A handler may give up the bus and call
        // ForgetCalls, which would otherwise release this slot and lower firstRound a second time.
        Call copy = *call;
        // (sd-bus holds the slot while its callback runs.)
        sd_bus_slot_unref(copy.slot);
        self->calls.remove_if([call](const Call& c) { return &c == call; });
        // Any reply, even an error, ends the new connection's deadline; on later replies the
        // source is already null.
        if (copy.bus == self->session) self->Answered(&self->sessionDeadline);
        if (copy.bus == self->a11y) self->Answered(&self->a11yDeadline);
        if (copy.bus == self->session || copy.bus == self->a11y) (self->*copy.handler)(m, copy.name);
        // Lowered after the handler, so follow-up calls are counted first. At the start GetAll and
        // GetAddress make 2; the status reply leaves 1; the address reply adds ListNames (2) and
        // leaves 1; a list with three unique names adds 3 (4) and leaves 3; their three replies
        // bring it to 0 and the answer goes out.
        if (copy.firstRound) {
            --self->firstRound;
            self->FirstRoundOver();
        }
        return 0;
    }

    // The calls out on a dropped bus never answer: the first round stops waiting for them.
    void ForgetCalls(sd_bus* bus) {
        for (auto it = calls.begin(); it != calls.end();) {
            if (it->bus == bus) {
                if (it->firstRound) --firstRound;
                sd_bus_slot_unref(it->slot);
                it = calls.erase(it);
            } else {
                ++it;
            }
        }
    }

    // sd-bus bounds a call only once the connection runs: a bus that hangs
    // before it has authenticated the client would hold the first calls for
    // its own timeout (90 s). So a new connection must answer its first call
    // within the same bound, or it is given up.
    void Deadline(sd_event_source** source, sd_event_time_handler_t fn) {
        // Cancels a timer left from an earlier connection, so that it cannot give up the new one.
        Answered(source);
        sd_event_add_time_relative(event, source, CLOCK_MONOTONIC,
                                   AtspiScreenReaderWatch::kCallBoundMs * kUsecPerMs, 10 * kUsecPerMs, fn, this);
    }

    void Answered(sd_event_source** source) {
        sd_event_source_disable_unref(*source);
        *source = nullptr;
    }

    static int OnSessionDeadline(sd_event_source*, uint64_t, void* self) {
        static_cast<Impl*>(self)->SessionFailed();
        return 0;
    }

    static int OnA11yDeadline(sd_event_source*, uint64_t, void* self) {
        static_cast<Impl*>(self)->A11yFailed(true);
        return 0;
    }

    sd_event_source* sessionDeadline = nullptr;
    sd_event_source* a11yDeadline = nullptr;

    // A bus is dropped outside its own callbacks.
    void Later(sd_event_handler_t fn) {
        sd_event_source* source = nullptr;
        if (sd_event_add_defer(event, &source, fn, this) >= 0) deferred.push_back(source);
    }
    std::vector<sd_event_source*> deferred;

    void Ran(sd_event_source* source) {
        deferred.erase(std::remove(deferred.begin(), deferred.end(), source), deferred.end());
        sd_event_source_disable_unref(source);
    }

    // Replaces a pending timer and doubles the next wait: 1000, 2000, 4000, 8000, 16000, then
    // 30000 ms, since 32000 is over the limit. A good reply from the bus sets it back to 1000.
    void Retry(sd_event_source** source, int* waitMs, sd_event_time_handler_t fn) {
        sd_event_source_unref(*source);
        *source = nullptr;
        sd_event_add_time_relative(event, source, CLOCK_MONOTONIC, static_cast<uint64_t>(*waitMs) * kUsecPerMs,
                                   10 * kUsecPerMs, fn, this);
        *waitMs = std::min(*waitMs * 2, kLastRetryMs);
    }

    // sd-bus itself makes up this signal when the connection is lost; it does not come over the
    // bus.
    static bool Disconnected(sd_bus_message* m) {
        return sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected") > 0;
    }

    // ---- the session bus: the launcher's status and the accessibility bus's address ----

    void ConnectSession() {
        bool named = getenv("DBUS_SESSION_BUS_ADDRESS") || getenv("XDG_RUNTIME_DIR");
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0 || sd_bus_attach_event(bus, event, 0) < 0) {
            sd_bus_close_unref(bus);
            // Nothing names a session bus: none can come, so none is looked for again.
            if (named) Retry(&sessionRetry, &sessionRetryMs, &Impl::OnSessionRetry);
            return;
        }
        // Set before anything is asked: AskLauncher returns at once while session is null.
        session = bus;
        sd_bus_add_filter(bus, nullptr, &Impl::OnSessionMessage, this);
        // Both matches are requested before the questions below, so a change that happens after
        // the answers were made still arrives as a signal.
        sd_bus_add_match_async(bus, nullptr,
                               "type='signal',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                               "member='PropertiesChanged',arg0='org.a11y.Status'",
                               &Impl::OnStatusChanged, nullptr, this);
        sd_bus_add_match_async(bus, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                               "member='NameOwnerChanged',arg0='org.a11y.Bus'",
                               &Impl::OnLauncherOwner, nullptr, this);
        AskLauncher(true);
        Deadline(&sessionDeadline, &Impl::OnSessionDeadline);
    }

    void AskLauncher(bool first) {
        if (!session) return;
        sd_bus_message* m = NewCall(session, kLauncher, kLauncherPath, "org.freedesktop.DBus.Properties", "GetAll");
        if (m && sd_bus_message_append(m, "s", kStatus) >= 0) {
            Send(session, m, &Impl::GotStatus, first);
        } else {
            // Also reached with m null, which the unref accepts. The address is asked for even
            // when the status could not be.
            sd_bus_message_unref(m);
        }
        AskAddress(first);
    }

    void AskAddress(bool first) {
        if (!session) return;
        sd_bus_message* m = NewCall(session, kLauncher, kLauncherPath, kLauncher, "GetAddress");
        if (m) Send(session, m, &Impl::GotAddress, first);
    }

    static int OnSessionMessage(sd_bus_message* m, void* self, sd_bus_error*) {
        Impl* impl = static_cast<Impl*>(self);
        if (Disconnected(m) && sd_bus_message_get_bus(m) == impl->session) impl->SessionFailed();
        // Zero lets the message go on to the matches and reply handlers; a positive value would
        // end its processing here.
        return 0;
    }

    void SessionFailed() {
        // A second failure report for the same bus stops here, so the retry wait is not doubled
        // twice for one loss.
        if (!session) return;
        Answered(&sessionDeadline);
        ForgetCalls(session);
        // This may be running inside one of the bus's own callbacks, so the bus is only set aside
        // here and OnDropSession closes it in a later turn of the loop.
        Later(&Impl::OnDropSession);
        // From now on its messages are not taken.
        brokenSessions.push_back(session);
        session = nullptr;
        LauncherGone();
        Retry(&sessionRetry, &sessionRetryMs, &Impl::OnSessionRetry);
        FirstRoundOver();
    }
    std::vector<sd_bus*> brokenSessions;

    static int OnDropSession(sd_event_source* source, void* self) {
        static_cast<Impl*>(self)->Ran(source);
        CloseAll(&static_cast<Impl*>(self)->brokenSessions);
        return 0;
    }

    // Each bus leaves the loop first and is then closed without a flush, which could block on a
    // bus that hangs.
    static void CloseAll(std::vector<sd_bus*>* buses) {
        for (sd_bus* bus : *buses) {
            sd_bus_detach_event(bus);
            sd_bus_close_unref(bus);
        }
        buses->clear();
    }

    // For the end of the watch: closes at once, with no retry and no report. A second call finds
    // nothing left to do.
    void DropSession() {
        CloseAll(&brokenSessions);
        if (session) {
            ForgetCalls(session);
            sd_bus_detach_event(session);
            sd_bus_close_unref(session);
            session = nullptr;
        }
    }

    static int OnSessionRetry(sd_event_source*, uint64_t, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        if (!impl->session) impl->ConnectSession();
        return 0;
    }

    // The launcher is gone (or its bus is): no desktop setting, no accessibility bus.
    void LauncherGone() {
        // Cleared before A11yFailed, which publishes: the UI gets one state with everything off,
        // not one where the readers are gone and the setting still stands.
        desktopSaysOn = false;
        isEnabled = false;
        A11yFailed(false);
        Publish();
    }

    // Reads a dictionary of property names and variants. A property that is not in it keeps its
    // former value, as a change signal lists only what changed.
    void ReadStatus(sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(m, "s", &name) < 0) return;
            bool* fact = std::string(name) == "ScreenReaderEnabled" ? &desktopSaysOn
                         : std::string(name) == "IsEnabled"         ? &isEnabled
                                                                    : nullptr;
            // An int, because sd-bus writes a boolean as an int; a bool would be too small for it.
            int value = 0;
            if (fact && sd_bus_message_read(m, "v", "b", &value) >= 0) {
                *fact = value != 0;
            } else if (sd_bus_message_skip(m, "v") < 0) {
                // The unread variant must be passed over, or the entry could not be left. This
                // also covers a known name whose value is not a boolean.
                return;
            }
            sd_bus_message_exit_container(m);
        }
        // Leaves the read position after the dictionary, where OnStatusChanged reads its next
        // argument.
        sd_bus_message_exit_container(m);
    }

    void GotStatus(sd_bus_message* m, const std::string&) {
        if (sd_bus_message_is_method_error(m, nullptr)) {
            // With no launcher the bus itself is fine, and OnLauncherOwner hears when one appears.
            // Any other error, a timeout included, gives up the session bus.
            if (!NoOwner(m)) SessionFailed();
            return;
        }
        sessionRetryMs = kFirstRetryMs;
        ReadStatus(m);
        Publish();
    }

    static int OnStatusChanged(sd_bus_message* m, void* self, sd_bus_error*) {
        Impl* impl = static_cast<Impl*>(self);
        if (sd_bus_message_get_bus(m) != impl->session) return 0;
        const char* interface = nullptr;
        if (sd_bus_message_read(m, "s", &interface) < 0 || std::string(interface) != kStatus) return 0;
        impl->ReadStatus(m);
        char** invalidated = nullptr;
        bool again = false;
        if (sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated) {
            // Invalidated properties come by name without a value, so one such name is enough to
            // ask the launcher again. The array and its strings belong to this function and are
            // freed here.
            again = invalidated[0] != nullptr;
            for (char** s = invalidated; *s; ++s) free(*s);
            free(invalidated);
        }
        if (again) impl->AskLauncher(false);
        impl->Publish();
        return 0;
    }

    static int OnLauncherOwner(sd_bus_message* m, void* self, sd_bus_error*) {
        Impl* impl = static_cast<Impl*>(self);
        if (sd_bus_message_get_bus(m) != impl->session) return 0;
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
        // A new owner clears the old facts too, since they came from the former one. Only a
        // non-empty new owner is asked; an empty one means the launcher left.
        impl->LauncherGone();
        if (after && *after) impl->AskLauncher(false);
        return 0;
    }

    // ---- the accessibility bus: who is connected ----

    void GotAddress(sd_bus_message* m, const std::string&) {
        if (sd_bus_message_is_method_error(m, nullptr)) {
            if (!NoOwner(m)) SessionFailed();
            return;
        }
        const char* address = nullptr;
        if (sd_bus_message_read(m, "s", &address) < 0 || !address || !*address) return;
        // AskLauncher asks for the address along with the status, so the same one can come again;
        // the working connection and its readers are then kept.
        if (a11y && a11yAddress == address) return;
        A11yFailed(false);
        ConnectA11y(address);
    }
    std::string a11yAddress;

    void ConnectA11y(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        // As a bus client the connection introduces itself to the bus daemon and gets a unique
        // name. Starting does not wait for that; the loop carries it on.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 || sd_bus_attach_event(bus, event, 0) < 0) {
            sd_bus_close_unref(bus);
            Retry(&a11yRetry, &a11yRetryMs, &Impl::OnA11yRetry);
            return;
        }
        // Set before ListNames is sent, because OnReply passes a reply on only if its bus is the
        // current session or a11y.
        a11y = bus;
        a11yAddress = address;
        sd_bus_add_filter(bus, nullptr, &Impl::OnA11yMessage, this);
        // The match first, so that no connection slips in between the list and it.
        sd_bus_add_match_async(bus, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                               "member='NameOwnerChanged'",
                               &Impl::OnConnectionOwner, nullptr, this);
        sd_bus_message* list = NewCall(bus, kDriver, kDriverPath, kDriver, "ListNames");
        if (list) Send(bus, list, &Impl::GotNames, true);
        Deadline(&a11yDeadline, &Impl::OnA11yDeadline);
    }

    static int OnA11yMessage(sd_bus_message* m, void* self, sd_bus_error*) {
        Impl* impl = static_cast<Impl*>(self);
        if (Disconnected(m) && sd_bus_message_get_bus(m) == impl->a11y) impl->A11yFailed(true);
        return 0;
    }

    // retry: the bus failed while the launcher still answers, so its address is asked again later.
    void A11yFailed(bool retry) {
        for (auto& [name, reader] : readers) Unwatch(reader);
        readers.clear();
        if (a11y) {
            Answered(&a11yDeadline);
            ForgetCalls(a11y);
            brokenA11y.push_back(a11y);
            Later(&Impl::OnDropA11y);
            a11y = nullptr;
            a11yAddress.clear();
        }
        if (retry) Retry(&a11yRetry, &a11yRetryMs, &Impl::OnA11yRetry);
        Publish();
        FirstRoundOver();
    }
    std::vector<sd_bus*> brokenA11y;

    static int OnDropA11y(sd_event_source* source, void* self) {
        static_cast<Impl*>(self)->Ran(source);
        CloseAll(&static_cast<Impl*>(self)->brokenA11y);
        return 0;
    }

    // Closes at once what A11yFailed has just set aside. That is possible because this runs from
    // OnStop or after the loop, outside the bus's callbacks.
    void DropA11y() {
        A11yFailed(false);
        CloseAll(&brokenA11y);
    }

    static int OnA11yRetry(sd_event_source*, uint64_t, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        // Asks the launcher for the address anew instead of reusing the old one, which a restarted
        // bus may have changed. Without a session bus AskAddress does nothing.
        if (!impl->a11y) impl->AskAddress(false);
        return 0;
    }

    void GotNames(sd_bus_message* m, const std::string&) {
        if (sd_bus_message_is_method_error(m, nullptr)) {
            A11yFailed(true);
            return;
        }
        a11yRetryMs = kFirstRetryMs;
        if (sd_bus_message_enter_container(m, 'a', "s") < 0) return;
        const char* name = nullptr;
        while (sd_bus_message_read(m, "s", &name) > 0) {
            // Unique names start with a colon, as in :1.42. A well-known name is a second name for
            // a connection that is listed by its unique name too, and would count it twice.
            if (name[0] == ':') AskProcess(name, true);
        }
        sd_bus_message_exit_container(m);
    }

    static int OnConnectionOwner(sd_bus_message* m, void* self, sd_bus_error*) {
        Impl* impl = static_cast<Impl*>(self);
        if (sd_bus_message_get_bus(m) != impl->a11y) return 0;
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || name[0] != ':') return 0;
        if (after && *after) {
            impl->AskProcess(name, false);
        } else {
            auto it = impl->readers.find(name);
            if (it != impl->readers.end()) {
                impl->Unwatch(it->second);
                impl->readers.erase(it);
                impl->Publish();
            }
        }
        return 0;
    }

    // Which process a connection is, by the bus's own record of it.
    void AskProcess(const std::string& name, bool first) {
        sd_bus_message* m = NewCall(a11y, kDriver, kDriverPath, kDriver, "GetConnectionUnixProcessID");
        if (!m || sd_bus_message_append(m, "s", name.c_str()) < 0) {
            sd_bus_message_unref(m);
            return;
        }
        // The name travels with the call, because the reply holds just the process id.
        Send(a11y, m, &Impl::GotProcess, first, name);
    }

    void GotProcess(sd_bus_message* m, const std::string& name) {
        if (sd_bus_message_is_method_error(m, nullptr)) {
            // Gone already: nothing to know. Anything else: the bus does not answer.
            if (!NoOwner(m)) A11yFailed(true);
            return;
        }
        uint32_t pid = 0;
        if (sd_bus_message_read(m, "u", &pid) < 0 || pid == 0) return;
        // The pidfd first: a process that ends after it cannot be mistaken for a new one of the same id.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        // Without a pidfd the process's end could not be noticed here, so its connection is not
        // counted.
        if (pidfd < 0) return;
        if (!IsScreenReaderProcess(ReadProcess(static_cast<pid_t>(pid)), getuid())) {
            close(pidfd);
            return;
        }
        Reader reader{static_cast<pid_t>(pid), pidfd, nullptr};
        if (sd_event_add_io(event, &reader.ended, pidfd, EPOLLIN, &Impl::OnReaderEnded, this) < 0) {
            close(pidfd);
            return;
        }
        // The same name can be answered twice, when a connection arrives after the match is in
        // place and is in the name list as well. The earlier pidfd and source are released before
        // the entry is overwritten.
        auto old = readers.find(name);
        if (old != readers.end()) Unwatch(old->second);
        readers[name] = reader;
        Publish();
    }

    void Unwatch(Reader& reader) {
        // The source goes before its descriptor, so that the loop does not watch a closed one, or
        // a new one with the same number.
        sd_event_source_disable_unref(reader.ended);
        reader.ended = nullptr;
        close(reader.pidfd);
    }

    // The screen reader's process ended: its connections go with it, whatever the bus says when.
    static int OnReaderEnded(sd_event_source*, int fd, uint32_t, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        pid_t pid = -1;
        // Each connection has its own pidfd, so the one that fired leads to the process id, and
        // all entries with that id go together. A process with :1.7 and :1.9 takes the count from
        // 2 to 0 in one report.
        for (auto& [name, reader] : impl->readers) {
            if (reader.pidfd == fd) pid = reader.pid;
        }
        for (auto it = impl->readers.begin(); it != impl->readers.end();) {
            if (it->second.pid == pid) {
                impl->Unwatch(it->second);
                it = impl->readers.erase(it);
            } else {
                ++it;
            }
        }
        impl->Publish();
        return 0;
    }

    // ---- while the answer is "yes": does the bus that proves it still answer? ----

    void Heartbeat(bool on) {
        if (!on) {
            sd_event_source_disable_unref(heartbeat);
            heartbeat = nullptr;
            return;
        }
        // Publish calls this with every posted state; a running timer keeps its rhythm instead of
        // starting over.
        if (heartbeat) return;
        sd_event_add_time_relative(event, &heartbeat, CLOCK_MONOTONIC,
                                   AtspiScreenReaderWatch::kHeartbeatMs * kUsecPerMs, 50 * kUsecPerMs,
                                   &Impl::OnHeartbeat, this);
    }

    static int OnHeartbeat(sd_event_source* source, uint64_t, void* self) {
        Impl* impl = static_cast<Impl*>(self);
        // Asks only the buses that the present "yes" rests on. The ping goes to the bus daemon, so
        // it tests the connection and not the launcher.
        if (impl->desktopSaysOn && impl->session) {
            sd_bus_message* m = impl->NewCall(impl->session, kDriver, kDriverPath, "org.freedesktop.DBus.Peer", "Ping");
            if (m) impl->Send(impl->session, m, &Impl::GotSessionPing, false);
        }
        if (!impl->readers.empty() && impl->a11y) {
            sd_bus_message* m = impl->NewCall(impl->a11y, kDriver, kDriverPath, "org.freedesktop.DBus.Peer", "Ping");
            if (m) impl->Send(impl->a11y, m, &Impl::GotA11yPing, false);
        }
        // A time source fires once and takes an absolute time, so it is set anew from the loop's
        // clock and switched on again.
        uint64_t now = 0;
        sd_event_now(impl->event, CLOCK_MONOTONIC, &now);
        sd_event_source_set_time(source, now + AtspiScreenReaderWatch::kHeartbeatMs * kUsecPerMs);
        sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
        return 0;
    }

    void GotSessionPing(sd_bus_message* m, const std::string&) {
        // A hung bus shows up here as a timeout error; giving it up withdraws its evidence and
        // starts the retries.
        if (sd_bus_message_is_method_error(m, nullptr)) SessionFailed();
    }

    void GotA11yPing(sd_bus_message* m, const std::string&) {
        if (sd_bus_message_is_method_error(m, nullptr)) A11yFailed(true);
    }
};

AtspiScreenReaderWatch::AtspiScreenReaderWatch(EventPump& pump) : pump_(pump), ui_(std::make_shared<Ui>()) {}

AtspiScreenReaderWatch::~AtspiScreenReaderWatch() {
    // Belongs on the UI thread, like the posted calls that read these two fields; calls still
    // queued then do nothing.
    ui_->alive = false;
    ui_->changed = nullptr;
    if (!impl_) return;
    uint64_t one = 1;
    // Makes stopFd readable, which wakes the loop into OnStop. A write cut short by a signal is
    // repeated, or the join below could wait for ever.
    while (write(impl_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The thread uses both stopFd and the Impl, so it must have ended before either goes away.
    impl_->thread.join();
    close(impl_->stopFd);
}

void AtspiScreenReaderWatch::Start(std::function<void(const ScreenReaderState&)> changed) {
    // A second Start is ignored, its callback included.
    if (impl_) return;
    ui_->changed = std::move(changed);
    impl_ = std::make_unique<Impl>(pump_, ui_);
    // Must exist before the thread starts, because Run registers it with the loop at once.
    impl_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl] { impl->Run(); });
}

// The UI thread's own copy, so no lock is needed. It holds the defaults until the first posted
// answer has run.
ScreenReaderState AtspiScreenReaderWatch::State() const { return ui_->state; }

}  // namespace tav
