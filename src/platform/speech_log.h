#pragma once
#include <chrono>
#include <cstdio>
#include <string>

namespace tav {

// With --speech-log FILE every call handed to an engine, every stop and every
// wave played is appended as one tab-separated line: seconds since start,
// engine, call, flags, text in UTF-8. Each line is flushed at once, so nothing
// is lost when the process ends at once.
class SpeechLog {
public:
    SpeechLog();
    ~SpeechLog();
    SpeechLog(const SpeechLog&) = delete;
    SpeechLog& operator=(const SpeechLog&) = delete;

    // Throws tav::Error naming the file when it cannot be opened for appending.
    void Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }

    // text is code page 1250; it is written as UTF-8 with tabs and line
    // breaks shown as \t, \r and \n so that one call stays one line.
    void Write(const std::string& engine, const std::string& call, const std::string& flags,
               const std::string& text);
    // Pushes what was written to the file; the end at once calls it before _Exit.
    void Flush();

private:
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tav
