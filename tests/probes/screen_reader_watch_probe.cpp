// Runs the screen reader watch and prints each answer as it reaches the UI
// thread, for the system scenarios and the start-up measurement:
//
//   <monotonic s> started
//   <monotonic s> <yes|no> desktop=<0|1> enabled=<0|1> readers=<n> [first=<ms>]
//
// The time is CLOCK_MONOTONIC, as a test's time.monotonic() reads it. It runs
// until it is killed (SIGTERM).
#include <QCoreApplication>
#include <cstdio>
#include <ctime>

#include "platform/atspi/atspi_screen_reader_watch.h"
#include "platform/qt/qt_event_pump.h"

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tav::QtEventPump pump;
    tav::AtspiScreenReaderWatch watch(pump);
    double started = Now();
    bool first = true;
    std::printf("%.3f started\n", started);
    std::fflush(stdout);
    watch.Start([&](const tav::ScreenReaderState& state) {
        double now = Now();
        std::printf("%.3f %s desktop=%d enabled=%d readers=%d", now, state.runs ? "yes" : "no",
                    state.desktopSaysOn ? 1 : 0, state.accessibilityEnabled ? 1 : 0, state.readerConnections);
        if (first) std::printf(" first=%.1f", (now - started) * 1000.0);
        std::printf("\n");
        std::fflush(stdout);
        first = false;
    });
    return app.exec();
}
