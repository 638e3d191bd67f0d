#include "platform/screen_reader_process.h"

#include <array>
#include <charconv>

namespace tav {

namespace {

// The screen readers that read a desktop through the accessibility bus.
constexpr std::array<std::string_view, 1> kScreenReaders = {"orca"};

std::string_view BaseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsScreenReaderName(std::string_view name) {
    for (std::string_view known : kScreenReaders) {
        if (name == known) return true;
    }
    return false;
}

// python3, python3.11, python: a script's interpreter.
bool IsInterpreter(std::string_view name) {
    return name.substr(0, 6) == "python";
}

}  // namespace

ProcessFacts ProcessFactsFrom(std::string_view stat, std::string_view status, std::string_view cmdline) {
    ProcessFacts facts;
    // "PID (comm) S ...": comm may hold blanks and parentheses itself.
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return facts;
    facts.comm = std::string(stat.substr(open + 1, close - open - 1));
    size_t state = stat.find_first_not_of(' ', close + 1);
    if (state == std::string_view::npos) return facts;
    facts.state = stat[state];

    size_t uidLine = status.find("\nUid:");
    if (status.substr(0, 4) == "Uid:") {
        uidLine = 0;
    } else if (uidLine == std::string_view::npos) {
        return facts;
    } else {
        ++uidLine;
    }
    size_t digits = status.find_first_not_of(" \t", uidLine + 4);
    if (digits == std::string_view::npos) return facts;
    const char* first = status.data() + digits;
    const char* last = status.data() + status.size();
    auto [end, error] = std::from_chars(first, last, facts.uid);
    if (error != std::errc() || end == first) return facts;

    // NUL-separated arguments; the last one ends with a NUL too.
    size_t start = 0;
    while (start < cmdline.size()) {
        size_t nul = cmdline.find('\0', start);
        if (nul == std::string_view::npos) nul = cmdline.size();
        facts.argv.emplace_back(cmdline.substr(start, nul - start));
        start = nul + 1;
    }
    if (facts.argv.empty()) return facts;
    facts.known = true;
    return facts;
}

bool IsScreenReaderProcess(const ProcessFacts& process, unsigned uid) {
    if (!process.known || process.uid != uid) return false;
    // Zombie, dead, stopped or stopped by a tracer: it says nothing.
    if (std::string_view("ZXxTt").find(process.state) != std::string_view::npos) return false;
    std::string_view program = BaseName(process.argv[0]);
    if (IsScreenReaderName(program)) return true;
    if (!IsInterpreter(program)) return false;
    // The interpreter's first argument that is no option is the script it runs.
    for (size_t i = 1; i < process.argv.size(); ++i) {
        std::string_view arg = process.argv[i];
        if (!arg.empty() && arg[0] == '-') {
            // "-m module" and "-c code" do not run a script file.
            if (arg == "-m" || arg == "-c") return false;
            continue;
        }
        return IsScreenReaderName(BaseName(arg));
    }
    return false;
}

}  // namespace tav
