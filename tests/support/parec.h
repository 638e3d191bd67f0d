#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace tavtest {

// parec recording the private PulseAudio's null sink as mono 16-bit PCM at
// 48 kHz, read from `fd`. `pid` is -1 when it could not be started.
struct Parec {
    pid_t pid = -1;
    int fd = -1;
};

inline Parec StartParec(int latencyMs) {
    Parec parec;
    int fds[2];
    if (::pipe(fds) != 0) return parec;
    const std::string latency = "--latency-msec=" + std::to_string(latencyMs);
    parec.pid = ::fork();
    if (parec.pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("parec", "parec", "-d", "nullsink.monitor", latency.c_str(), "--raw", "--format=s16le",
                 "--rate=48000", "--channels=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (parec.pid < 0) {
        ::close(fds[0]);
        return parec;
    }
    parec.fd = fds[0];
    return parec;
}

}  // namespace tavtest
