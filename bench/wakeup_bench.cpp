// How late a sleeping thread wakes on this machine: the floor under any audio
// buffer. A mixing thread that wakes later than its buffer lasts leaves a gap
// at the sink, whatever the program does. The thread sleeps 1 ms at a time
// for --seconds and counts how much later than asked it woke, at real-time
// priority when --rt-prio is given (needs root or RLIMIT_RTPRIO), with --load
// busy processes competing for the cores:
//   wakeup_bench [--seconds 60] [--rt-prio 50] [--load 0]
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "busy_load.h"

namespace {

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int rtPrio = 0, load = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rt-prio")) rtPrio = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--load")) load = std::atoi(argv[i + 1]);
    }
    auto busy = std::make_unique<BusyLoad>(load);
    if (rtPrio > 0) {
        sched_param param{};
        param.sched_priority = rtPrio;
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            std::perror("sched_setscheduler");
            return 1;
        }
    }

    constexpr double kSleepMs = 1.0;
    const timespec request{0, static_cast<long>(kSleepMs * 1e6)};
    std::vector<double> late;
    late.reserve(static_cast<size_t>(seconds * 1000));
    const double start = NowMs();
    double before = start;
    while (before - start < seconds * 1000) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
        const double after = NowMs();
        late.push_back(after - before - kSleepMs);
        before = after;
    }
    busy.reset();

    std::sort(late.begin(), late.end());
    auto over = [&](double ms) { return late.end() - std::upper_bound(late.begin(), late.end(), ms); };
    auto quantile = [&](double q) { return late[std::min(late.size() - 1, static_cast<size_t>(q * late.size()))]; };
    std::printf("%.0f s, rt-prio %d, load %d: %zu wake-ups, late median %.3f ms, p99.9 %.2f ms, max %.1f ms; "
                "later than 2 ms: %td, 5 ms: %td, 10 ms: %td\n",
                seconds, rtPrio, load, late.size(), quantile(0.5), quantile(0.999), late.back(), over(2), over(5),
                over(10));
    return 0;
}
