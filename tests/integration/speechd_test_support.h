#pragma once
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace tavtest
