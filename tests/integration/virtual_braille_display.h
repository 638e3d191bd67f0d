#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavtest {

// The test plays the braille display for BRLTTY's Virtual driver: it listens
// on a unix socket, BRLTTY connects to it, is told the display's size, and
// then sends a "Visual" line (the text of the cells) and a "Braille" line (the
// dots of each cell, "1|12| |..."), each when it changes. Key commands go back
// as lines: "FwinRt", "Route 3"...
class VirtualBrailleDisplay {
public:
    VirtualBrailleDisplay(std::string path, int cells) : path_(std::move(path)), cells_(cells) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
        unlink(path_.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << path_ << ": " << std::strerror(errno);
    }

    ~VirtualBrailleDisplay() {
        if (connection_ >= 0) close(connection_);
        if (listener_ >= 0) close(listener_);
        unlink(path_.c_str());
    }

    VirtualBrailleDisplay(const VirtualBrailleDisplay&) = delete;
    VirtualBrailleDisplay& operator=(const VirtualBrailleDisplay&) = delete;

    // Waits for BRLTTY to connect and tells it the size.
    bool Accept(std::chrono::milliseconds timeout) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0) return false;
        return Send("cells " + std::to_string(cells_));
    }

    bool Send(const std::string& command) {
        const std::string line = command + "\n";
        return connection_ >= 0 && write(connection_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // Reads what BRLTTY writes until ready() holds; tick runs between reads
    // (the UI thread's events, when the program under test runs on it).
    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                 const std::function<void()>& tick = {}) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (ready()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            if (tick) tick();
            ReadSome(tick ? 5 : 50);
        }
    }

    // BRLTTY shows its name when its display driver starts, and a key pressed
    // meanwhile only takes that message away: keys are sent once it is gone.
    bool WaitPastStartMessage(std::chrono::milliseconds timeout, const std::function<void()>& tick = {}) {
        return WaitFor(
            [this] {
                bool seen = false;
                for (const auto& line : lines) {
                    if (line.rfind("Visual ", 0) != 0) continue;
                    const bool message = line.rfind("Visual \"BRLTTY", 0) == 0;
                    if (message) seen = true;
                    else if (seen) return true;
                }
                return false;
            },
            timeout, tick);
    }

    // Reads for a while and tells whether the cells stayed as they were.
    bool Unchanged(std::chrono::milliseconds during, const std::function<void()>& tick = {}) {
        const std::string text = visual;
        const auto cells = braille;
        WaitFor([] { return false; }, during, tick);
        return text == visual && cells == braille;
    }

    // The text of the cells, without the blanks after it.
    std::string Text() const {
        std::string text = visual;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // BRLTTY sends a window's text and then its cells (when they changed):
    // the cells read last are those of the text read last.
    bool Complete() const { return !lines.empty() && lines.back().rfind("Braille ", 0) == 0; }

    // The cells that show the cursor (dots 7 and 8).
    std::vector<int> CursorCells() const {
        std::vector<int> cells;
        for (size_t i = 0; i < braille.size(); ++i)
            if (braille[i].find('7') != std::string::npos && braille[i].find('8') != std::string::npos)
                cells.push_back(static_cast<int>(i));
        return cells;
    }

    std::string visual;                // UTF-8, as the Visual line gave it
    std::vector<std::string> braille;  // the dots of each cell, " " for none
    std::vector<std::string> lines;    // everything read, for failure messages

private:
    void ReadSome(int ms) {
        if (connection_ < 0) {
            poll(nullptr, 0, ms);
            return;
        }
        pollfd readable{connection_, POLLIN, 0};
        if (poll(&readable, 1, ms) <= 0) return;
        char buffer[4096];
        const ssize_t got = read(connection_, buffer, sizeof buffer);
        if (got <= 0) {
            close(connection_);
            connection_ = -1;
            return;
        }
        pending_.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Take(line);
        }
    }

    // The quoted string of a line, with \\ and \" undone.
    static std::string Quoted(const std::string& line) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (open == std::string::npos || close <= open) return {};
        std::string out;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) ++i;
            out += line[i];
        }
        return out;
    }

    void Take(const std::string& line) {
        lines.push_back(line);
        if (line.rfind("Visual ", 0) == 0) {
            visual = Quoted(line);
        } else if (line.rfind("Braille ", 0) == 0) {
            braille.clear();
            const std::string dots = Quoted(line);
            size_t from = 0;
            for (;;) {
                const size_t bar = dots.find('|', from);
                braille.push_back(dots.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
        }
    }

    std::string path_;
    int cells_;
    int listener_ = -1;
    int connection_ = -1;
    std::string pending_;
};

// A private BRLTTY through scripts/brltty-server.sh, whose folder, port and
// display socket the test registration gives (TAV_BRLTTY_DIR, TAV_BRLTTY_PORT);
// BRLAPI_HOST and BRLAPI_AUTH point the program's BrlAPI client at it.
class PrivateBrltty {
public:
    static std::string Dir() { return Env("TAV_BRLTTY_DIR", "/tmp/tav-brltty-test"); }
    static std::string DisplaySocket() { return Dir() + "/display.sock"; }

    // The display must listen already.
    bool Start() {
        started_ = Run("start") == 0;
        return started_;
    }
    void Stop() {
        if (started_) Run("stop");
        started_ = false;
    }
    ~PrivateBrltty() { Stop(); }

private:
    static std::string Env(const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        return value && *value ? value : fallback;
    }
    static int Run(const std::string& command) {
        const std::string line = "bash '" + std::string(TAV_SOURCE_DIR) + "/scripts/brltty-server.sh' " + command +
                                 " >/dev/null";
        return std::system(line.c_str());
    }
    bool started_ = false;
};

}  // namespace tavtest
