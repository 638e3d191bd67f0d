// The screen reader watch against a real session bus (dbus-daemon) that
// stops answering: the answer is "no", it comes within the call's bound plus
// a little, and the watch can be destroyed at any moment without waiting for
// the bus. (Orca, the launcher and the desktop's setting are the system
// scenarios' part: tests/system/a11y_scenarios.py, screen_reader.watch*.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/atspi/atspi_screen_reader_watch.h"
#include "threaded_test_pump.h"

namespace {

using namespace std::chrono_literals;

// A private session bus, its address in DBUS_SESSION_BUS_ADDRESS while it lives.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 3);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=3",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(out[0]);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~SessionBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Up() const { return pid_ > 0 && address_.rfind("unix:", 0) == 0; }
    void Stop() { kill(pid_, SIGSTOP); }
    void Continue() { kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
    std::string address_;
};

TEST(ScreenReaderWatch, AHungSessionBusIsNoScreenReaderAndHoldsNothingUp) {
    SessionBus bus;
    ASSERT_TRUE(bus.Up()) << "dbus-daemon did not start";
    bus.Stop();
    tavtest::ThreadedTestPump pump;

    // Destroyed before any answer, with its first calls out on the hung bus.
    {
        tav::AtspiScreenReaderWatch watch(pump);
        watch.Start([](const tav::ScreenReaderState&) {});
    }

    auto watch = std::make_unique<tav::AtspiScreenReaderWatch>(pump);
    std::optional<tav::ScreenReaderState> first;
    int answers = 0;
    watch->Start([&](const tav::ScreenReaderState& state) {
        EXPECT_EQ(std::this_thread::get_id(), pump.UiThread());
        if (!first) first = state;
        ++answers;
    });
    // Well over the bound: sd-bus alone would hold the calls of a bus that
    // has not authenticated the client for 90 s.
    ASSERT_TRUE(pump.RunUntil([&] { return first.has_value(); }, 5s)) << "no answer from the watch";
    EXPECT_FALSE(first->runs);
    EXPECT_FALSE(first->desktopSaysOn);
    EXPECT_EQ(first->readerConnections, 0);
    EXPECT_FALSE(watch->State().runs);
    // Its retry is due while the bus still hangs: destroyed meanwhile, it does not wait for it.
    pump.RunFor(1200ms);
    watch.reset();
    EXPECT_EQ(answers, 1) << "the answer changed although nothing did";
}

TEST(ScreenReaderWatch, NoSessionBusIsNoScreenReader) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    tavtest::ThreadedTestPump pump;
    tav::AtspiScreenReaderWatch watch(pump);
    std::optional<tav::ScreenReaderState> first;
    watch.Start([&](const tav::ScreenReaderState& state) { first = state; });
    ASSERT_TRUE(pump.RunUntil([&] { return first.has_value(); }, 5s));
    EXPECT_EQ(*first, tav::ScreenReaderState{});
}

}  // namespace
