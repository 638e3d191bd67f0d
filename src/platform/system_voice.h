#pragma once
#include <functional>
#include <string>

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

class SystemVoiceEvents {
public:
    virtual ~SystemVoiceEvents() = default;
    virtual void StartStream() = 0;
    virtual void EndStream() = 0;
};

class SystemVoice {
public:
    virtual ~SystemVoice() = default;

    // Connects to the service and subscribes to its events. Throws with a
    // message for the user when the service cannot be reached.
    virtual void Connect(SystemVoiceEvents* events) = 0;

    // Speaks code page 1250 text with the flags above. An empty text with the
    // purge flag only cancels the current and all queued utterances. Returns at
    // once; throws when the call fails (not connected, connection lost).
    virtual void Speak(const std::string& text, int flags) = 0;

    // From a successful Connect until the connection is lost: a failed Speak
    // while this is false means the service went away, not that it refused.
    virtual bool Connected() const = 0;

    // Problems that come between calls (the service lost while idle, markup
    // spoken as plain text), told on the UI thread. A voice with none to tell
    // may ignore it.
    virtual void SetErrorHandler(std::function<void(const std::string& message)> handler) { (void)handler; }
};

}  // namespace tav
