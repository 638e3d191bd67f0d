#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// What /proc tells of one process, as far as deciding whether it is a
// screen reader goes.
struct ProcessFacts {
    bool known = false;  // every file read and understood
    unsigned uid = 0;    // the real user
    char state = '?';    // R, S, D, T, Z... from stat
    std::string comm;    // the kernel's short name
    std::vector<std::string> argv;
};

// From the text of /proc/PID/stat and /proc/PID/status and the bytes of
// /proc/PID/cmdline; known is false when any of them is empty or malformed.
ProcessFacts ProcessFactsFrom(std::string_view stat, std::string_view status, std::string_view cmdline);

// Whether the process is a screen reader of the user uid that can speak now:
// the user's own, neither ended nor stopped, and started as a screen reader
// (its program, or the script an interpreter runs, is one of the known
// screen readers). Anything unsure is "no".
bool IsScreenReaderProcess(const ProcessFacts& process, unsigned uid);

}  // namespace tav
