#pragma once
#include <functional>
#include <string>

#include "platform/error.h"

namespace tav {

// The desktop's speech service seam: speaks with the user's default voice.
//
// Threads: methods are called on the UI thread; events reach the sink through
// EventPump::Post, on the UI thread.
//
// Events: StartStream when an utterance begins, EndStream when it ends. Every
// accepted utterance ends with an EndStream, also when it is purged, when the
// service rejects it, or when the connection to the service is lost.

enum SystemVoiceFlags : int {
    kSpeakAsync = 1,
    kSpeakPurgeBeforeSpeak = 2,
    kSpeakIsXml = 8,
};

// What went wrong with the service, so that the user is told it in the
// interface's language; the detail is for the developer (stderr, the log).
enum class SystemVoiceProblem {
    Unreachable,         // it cannot be connected
    Lost,                // the connection went away
    NotAnswering,        // a call got no answer within the bound: lost for now
    Refused,             // it refused a call while connected
    MarkupAsPlainText,   // a text's markup was not well-formed; it was spoken plainly
};

// Thrown by Connect and Speak.
class SystemVoiceFailure : public Error {
public:
    SystemVoiceFailure(SystemVoiceProblem problem, const std::string& detail) : Error(detail), problem(problem) {}
    SystemVoiceProblem problem;
};

class SystemVoiceEvents {
public:
    virtual ~SystemVoiceEvents() = default;
    virtual void StartStream() = 0;
    virtual void EndStream() = 0;
};

class SystemVoice {
public:
    virtual ~SystemVoice() = default;

    // Connects to the service and subscribes to its events; may take seconds
    // (the service being started), so it is called off the UI thread, never
    // while another method runs. Throws SystemVoiceFailure when the service
    // cannot be reached.
    virtual void Connect(SystemVoiceEvents* events) = 0;

    // Any thread: a Connect under way gives up (the program is ending).
    virtual void CancelConnect() {}

    // Speaks code page 1250 text with the flags above. An empty text with the
    // purge flag only cancels the current and all queued utterances. Returns at
    // once, or within a short bound when the service does not answer; throws
    // SystemVoiceFailure when the call fails (not connected, connection lost,
    // no answer).
    virtual void Speak(const std::string& text, int flags) = 0;

    // From a successful Connect until the connection is lost: a failed Speak
    // while this is false means the service went away, not that it refused.
    virtual bool Connected() const = 0;

    // Problems that come between calls (the service lost or not answering
    // while idle, markup spoken as plain text), told on the UI thread. A voice
    // with none to tell may ignore it.
    using ProblemHandler = std::function<void(SystemVoiceProblem problem, const std::string& detail)>;
    virtual void SetErrorHandler(ProblemHandler handler) { (void)handler; }
};

}  // namespace tav
