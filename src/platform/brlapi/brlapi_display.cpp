#include "platform/brlapi/brlapi_display.h"

#include <brlapi.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/braille_window.h"
#include "platform/cp1250.h"

namespace tav {
namespace {

// The first attempt waits for the program's start-up to be over: the display
// comes a moment later, the window no later than without it.
constexpr int kStartDelayMs = 200;
// Tries again soon after a loss, then less and less often while BRLTTY stays away.
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 4000;
// BRLTTY is there but has no display yet: how often to ask again.
constexpr int kNoDisplayCheckMs = 1000;

// libbrlapi's default handler aborts the process on a protocol error; here
// the call that met it fails and the session ends like a lost connection.
void IgnoreException(brlapi_handle_t*, int, brlapi_packetType_t, const void*, size_t) {}

// The window's part of the line as the display's cells read it: one
// character per cell, control bytes blank, padded with blanks.
std::string WindowText(const std::string& line, int start, int width) {
    std::string cells(static_cast<size_t>(width), ' ');
    for (int i = 0; i < width && static_cast<size_t>(start + i) < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[start + i]);
        if (c >= 32 && c != 127) cells[i] = static_cast<char>(c);
    }
    return Cp1250ToUtf8(cells);
}

}  // namespace

struct BrlapiDisplay::Impl : std::enable_shared_from_this<BrlapiDisplay::Impl> {
    explicit Impl(EventPump& p) : pump(p) { wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Impl() {
        if (wake >= 0) close(wake);
    }

    void Wake() {
        const uint64_t one = 1;
        while (write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void DrainWake() {
        uint64_t count;
        while (read(wake, &count, sizeof count) > 0) {
        }
    }
    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void Run();
    // One connection, from opening to its loss or the stop. False when it
    // could not be opened.
    bool Session();
    // Waits for the time; false when stopping.
    bool Pause(int ms);
    bool Write(brlapi_handle_t* handle, unsigned width);
    void HandleKey(brlapi_keyCode_t key);
    void Post(BrailleInput input);

    EventPump& pump;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> connected{false};

    std::mutex mutex;  // guards the members up to the next comment
    bool stopping = false;
    std::string line;
    int cursor = BrailleDisplay::kNoCursor;
    uint64_t version = 0;

    // The session thread's own.
    BrailleWindow window;
    std::string shownLine;
    uint64_t shownVersion = 0;
    bool windowMoved = false;

    // UI thread only.
    BrailleEvents* events = nullptr;
};

void BrlapiDisplay::Impl::Post(BrailleInput input) {
    auto self = shared_from_this();
    pump.Post([self, input = std::move(input)] {
        if (self->events) self->events->BrailleInputArrived(input);
    });
}

bool BrlapiDisplay::Impl::Pause(int ms) {
    // A new line does not cut the pause short: only the stop does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return !Stopping();
        pollfd woken{wake, POLLIN, 0};
        poll(&woken, 1, static_cast<int>(left.count()) + 1);
        DrainWake();
        if (Stopping()) return false;
    }
}

void BrlapiDisplay::Impl::Run() {
    // A write to a BRLTTY that has just gone would raise SIGPIPE and end the
    // program; on this thread it stays blocked, and the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    int retryMs = kStartDelayMs;
    while (!Stopping()) {
        if (retryMs > 0 && !Pause(retryMs)) break;
        const bool opened = Session();
        retryMs = opened ? kFirstRetryMs : std::clamp(retryMs * 2, kFirstRetryMs, kLongestRetryMs);
        // A SIGPIPE the session raised is taken off this thread unseen.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
    }
}

bool BrlapiDisplay::Impl::Session() {
    auto* handle = static_cast<brlapi_handle_t*>(std::malloc(brlapi_getHandleSize()));
    if (!handle) return false;
    if (brlapi__openConnection(handle, nullptr, nullptr) < 0) {
        std::free(handle);
        return false;
    }
    brlapi__setExceptionHandler(handle, IgnoreException);
    const int fd = brlapi__getFileDescriptor(handle);

    // The terminal is taken only once BRLTTY has a display: BRLTTY 6.5 was
    // seen to end with a segmentation fault when a client that took it while
    // the display was still coming up wrote its first line.
    unsigned width = 0;
    bool ready = false;
    for (;;) {
        unsigned x = 0, y = 0;
        if (brlapi__getDisplaySize(handle, &x, &y) < 0) break;
        if (x > 0) {
            width = x;
            ready = true;
            break;
        }
        if (!Pause(kNoDisplayCheckMs)) break;
    }
    if (ready) ready = brlapi__enterTtyModeWithPath(handle, nullptr, 0, nullptr) >= 0;
    if (ready) {
        // Only the keys this program acts on; BRLTTY keeps the others.
        const brlapi_keyCode_t pans[] = {BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINLT,
                                         BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINRT};
        const brlapi_keyCode_t route[] = {BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_ROUTE};
        const brlapi_keyCode_t typed[] = {BRLAPI_KEY_TYPE_SYM};
        ready = brlapi__ignoreKeys(handle, brlapi_rangeType_all, nullptr, 0) >= 0 &&
                brlapi__acceptKeys(handle, brlapi_rangeType_key, pans, 2) >= 0 &&
                brlapi__acceptKeys(handle, brlapi_rangeType_command, route, 1) >= 0 &&
                brlapi__acceptKeys(handle, brlapi_rangeType_type, typed, 1) >= 0;
    }

    if (ready) {
        connected = true;
        shownVersion = 0;
        for (;;) {
            if (Stopping() || !Write(handle, width)) break;
            // Keys that libbrlapi read off the socket while it waited for an
            // answer wait in its own queue, where poll would not see them.
            brlapi_keyCode_t key;
            int got;
            while ((got = brlapi__readKey(handle, 0, &key)) > 0) HandleKey(key);
            if (got < 0) break;
            if (windowMoved) continue;
            pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR) break;
            if (watched[1].revents) DrainWake();
            if (watched[0].revents & (POLLERR | POLLNVAL)) break;
        }
        connected = false;
    }
    brlapi__closeConnection(handle);
    std::free(handle);
    return true;
}

bool BrlapiDisplay::Impl::Write(brlapi_handle_t* handle, unsigned width) {
    {
        std::lock_guard lock(mutex);
        if (version == shownVersion && !windowMoved) return true;
        if (version != shownVersion) {
            window.SetWidth(static_cast<int>(width));
            window.SetLine(line.size(), cursor, line == shownLine);
            shownLine = line;
            shownVersion = version;
        }
    }
    window.SetWidth(static_cast<int>(width));
    windowMoved = false;
    const std::string text = WindowText(shownLine, window.Start(), static_cast<int>(width));
    brlapi_writeArguments_t arguments = BRLAPI_WRITEARGUMENTS_INITIALIZER;
    arguments.regionBegin = 1;
    arguments.regionSize = static_cast<int>(width);
    arguments.text = text.c_str();
    arguments.textSize = static_cast<int>(text.size());
    arguments.charset = const_cast<char*>("UTF-8");
    const int cell = window.CursorCell();
    arguments.cursor = cell >= 0 ? cell + 1 : BRLAPI_CURSOR_OFF;
    return brlapi__write(handle, &arguments) >= 0;
}

void BrlapiDisplay::Impl::HandleKey(brlapi_keyCode_t key) {
    const brlapi_keyCode_t code = key & BRLAPI_KEY_CODE_MASK;
    if ((key & BRLAPI_KEY_TYPE_MASK) == BRLAPI_KEY_TYPE_CMD) {
        const brlapi_keyCode_t block = code & BRLAPI_KEY_CMD_BLK_MASK;
        const int argument = static_cast<int>(code & BRLAPI_KEY_CMD_ARG_MASK);
        if (block == BRLAPI_KEY_CMD_ROUTE) {
            Post({BrailleInput::Kind::Route, window.OffsetOfCell(argument), {}});
        } else if (block == 0 && argument == BRLAPI_KEY_CMD_FWINLT) {
            windowMoved = window.PanLeft();
        } else if (block == 0 && argument == BRLAPI_KEY_CMD_FWINRT) {
            windowMoved = window.PanRight();
        }
        return;
    }
    // A character with Control or Meta held is a command of the keyboard's, not text.
    if (key & (BRLAPI_KEY_FLG_CONTROL | BRLAPI_KEY_FLG_META)) return;
    if (code == BRLAPI_KEY_SYM_BACKSPACE) {
        Post({BrailleInput::Kind::Backspace, 0, {}});
        return;
    }
    if (code == BRLAPI_KEY_SYM_LINEFEED) {
        Post({BrailleInput::Kind::Enter, 0, {}});
        return;
    }
    char32_t character;
    if ((code & 0xFF000000u) == BRLAPI_KEY_SYM_UNICODE) character = static_cast<char32_t>(code & 0x00FFFFFFu);
    else if (code >= 0x20 && code < 0x100) character = static_cast<char32_t>(code);  // Latin-1 keysyms
    else return;
    if (character < 0x20) return;
    const char typed = UnicodeToCp1250(character);
    if (typed == '?' && character != U'?') return;  // the code page has no such letter
    Post({BrailleInput::Kind::Character, 0, std::string(1, typed)});
}

BrlapiDisplay::BrlapiDisplay(EventPump& pump) : impl_(std::make_shared<Impl>(pump)) {}

BrlapiDisplay::~BrlapiDisplay() {
    impl_->events = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->Wake();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void BrlapiDisplay::Start(BrailleEvents* events) {
    impl_->events = events;
    if (impl_->thread.joinable() || impl_->wake < 0) return;
    impl_->thread = std::thread([impl = impl_] { impl->Run(); });
}

void BrlapiDisplay::Show(const std::string& line, int cursor) {
    {
        std::lock_guard lock(impl_->mutex);
        if (line == impl_->line && cursor == impl_->cursor) return;
        impl_->line = line;
        impl_->cursor = cursor;
        ++impl_->version;
    }
    impl_->Wake();
}

bool BrlapiDisplay::Connected() const {
    return impl_->connected;
}

}  // namespace tav
