/*
 * Appends speech events to a text file, timed from the object's construction rather than from
 * Open. Until an Open succeeds, Write and Flush do nothing.
 */
#include "platform/speech_log.h"

#include <cerrno>
#include <cstring>

#include "platform/cp1250.h"
#include "platform/error.h"

namespace tav {

SpeechLog::SpeechLog() : start_(std::chrono::steady_clock::now()) {}

SpeechLog::~SpeechLog() {
    if (file_) std::fclose(file_);
}

void SpeechLog::Open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) throw Error("Cannot open the speech log " + path + ": " + std::strerror(errno));
    // The old file is closed only once the new one is open, so a failed Open leaves the current
    // log in use.
    if (file_) std::fclose(file_);
    file_ = f;
}

void SpeechLog::Write(const std::string& engine, const std::string& call, const std::string& flags,
                      const std::string& text) {
    if (!file_) return;
    std::string shown;
    for (char c : text) {
        if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else shown += c;
    }
    // Whole milliseconds: "%.3f" would follow the desktop's decimal comma, and the log is for programs.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    // Zero padding keeps the fraction right: 12045 ms prints as 12.045, not 12.45. Only the text
    // is escaped, so the other fields must hold no tabs or line breaks.
    std::fprintf(file_, "%lld.%03lld\t%s\t%s\t%s\t%s\n", ms / 1000, ms % 1000, engine.c_str(), call.c_str(),
                 flags.c_str(), Cp1250ToUtf8(shown).c_str());
    std::fflush(file_);
}

void SpeechLog::Flush() {
    if (file_) std::fflush(file_);
}

}  // namespace tav
