#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/speechd/speechd_voice.h"
#include "platform/system_voice.h"
#include "threaded_test_pump.h"

namespace tavtest {

using namespace std::chrono_literals;

// The speech output's side of the seam: the flag that StartStream raises and
// any EndStream clears, plus a record of what came and on which thread.
class VoiceEventRecorder : public tav::SystemVoiceEvents {
public:
    explicit VoiceEventRecorder(std::thread::id uiThread) : uiThread_(uiThread) {}

    void StartStream() override {
        sequence += 'S';
        ++starts;
        speaking = true;
        if (std::this_thread::get_id() != uiThread_) ++offThread;
    }

    void EndStream() override {
        sequence += 'E';
        ++ends;
        speaking = false;
        if (std::this_thread::get_id() != uiThread_) ++offThread;
    }

    std::string sequence;
    int starts = 0;
    int ends = 0;
    int offThread = 0;
    bool speaking = false;

private:
    std::thread::id uiThread_;
};

// A voice connected to the server that SPEECHD_ADDRESS names, with its error
// reports collected.
struct ConnectedVoice {
    ConnectedVoice() : voice(pump, &log, false) {
        voice.SetErrorHandler([this](tav::SystemVoiceProblem problem, const std::string& detail) {
            problems.push_back(problem);
            errors.push_back(detail);
        });
    }

    // speakAndWait over the system voice: the flag goes up before Speak and the
    // wait runs until an EndStream clears it; the timeout only guards the test.
    bool SpeakAndWait(const std::string& text, int flags = tav::kSpeakAsync,
                      std::chrono::milliseconds timeout = 60s) {
        events.speaking = true;
        voice.Speak(text, flags);
        return pump.RunUntil([this] { return !events.speaking; }, timeout);
    }

    // Runs events until every accepted utterance has ended.
    bool RunUntilEnds(int ends, std::chrono::milliseconds timeout = 60s) {
        return pump.RunUntil([&] { return events.ends >= ends; }, timeout);
    }

    ThreadedTestPump pump;
    tav::SpeechLog log;
    VoiceEventRecorder events{pump.UiThread()};
    std::vector<tav::SystemVoiceProblem> problems;
    std::vector<std::string> errors;  // the details
    tav::SpeechdVoice voice;
};

// The speech log's lines for this voice ("speechd" engine): call, id, text.
struct LogLine {
    std::string call;
    std::string id;
    std::string text;
};

inline std::vector<LogLine> ReadVoiceLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        if (fields.size() >= 4 && fields[1] == "speechd")
            lines.push_back({fields[2], fields[3], fields.size() > 4 ? fields[4] : ""});
    }
    return lines;
}

inline std::string LogText(const std::vector<LogLine>& lines) {
    std::string text;
    for (const LogLine& l : lines) text += l.call + " " + l.id + " " + l.text + "\n";
    return text;
}

// A speech-dispatcher of the test's own, started by scripts/speechd-server.sh
// in a fresh folder, which the test may kill, stop and start again; clients
// find it through SPEECHD_ADDRESS.
class PrivateServer {
public:
    PrivateServer() {
        // Short: the unix socket paths inside must stay under 108 bytes.
        char path[] = "/tmp/tav-sd-XXXXXX";
        if (::mkdtemp(path)) dir_ = path;
        Start();
    }

    ~PrivateServer() {
        Script("stop");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    void Start() {
        const std::string socket = Script("start");
        ASSERT_FALSE(socket.empty()) << "the server script failed; see " << dir_ << "/*.log";
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    }

    // SIGKILL, as a crash would: nothing is said to the clients.
    void KillServer() {
        const pid_t pid = ServerPid();
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // Its sockets close when it has died, zombie or gone.
        for (int i = 0; i < 200 && Running(pid); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(Running(pid));
    }

    // SIGSTOP: the server keeps its socket open and answers nothing; SIGCONT
    // lets it go on. Only the server itself: its synthesis modules go on.
    void StopServer() { ASSERT_EQ(::kill(ServerPid(), SIGSTOP), 0); }
    void ContinueServer() {
        if (const pid_t pid = ServerPid(); pid > 1) ::kill(pid, SIGCONT);
    }

    pid_t ServerPid() const {
        std::ifstream in(dir_ + "/speechd.pgid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    const std::string& Dir() const { return dir_; }

private:
    static bool Running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, comm, state;
        if (!(stat >> pidField >> comm >> state)) return false;
        return state != "Z" && state != "X";
    }

    std::string Script(const char* command) {
        if (dir_.empty()) return "";
        // A stopped server would not end on TERM in time: it goes on first.
        if (std::string(command) == "stop") ContinueServer();
        const std::string line = "TAV_SPEECHD_DIR='" + dir_ + "' bash '" TAV_SOURCE_DIR
                                 "/scripts/speechd-server.sh' " + command;
        std::FILE* out = ::popen(line.c_str(), "r");
        if (!out) return "";
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
        const int status = ::pclose(out);
        if (status != 0) return "";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    std::string dir_;
};

}  // namespace tavtest
