#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/event_pump.h"
#include "platform/speech_log.h"
#include "platform/system_voice.h"

namespace tav {

// The system voice over the desktop's speech-dispatcher, through libspeechd.
//
// Texts are code page 1250 and go to the service as UTF-8 with message
// priority, so the service queues them and they are heard in order. The purge
// flag cancels this client's current and queued utterances. A markup text goes
// as SSML inside a <speak> element; markup that is not well-formed is reported
// through the error handler and spoken as plain text. Plain texts go as plain
// text.
//
// Threads: Connect runs off the UI thread (it may wait for the service to be
// started); every other method is called on the UI thread, and none but
// CancelConnect while a Connect runs (the caller waits for its outcome first). Each connection
// has a thread of its own that makes every libspeechd call, so the UI thread
// waits for the service at most 0.5 s: a call that gets no answer within that
// counts as the connection lost for now (NotAnswering). The service's begin,
// end and cancel notifications come on a libspeechd thread and reach the
// events sink through EventPump::Post; a watchdog thread notices the service
// going away, a call running past the bound, and, while utterances are
// outstanding, a service that no longer answers (asked once a second). The
// pump must outlive the voice.
//
// Ends: every accepted utterance gets exactly one EndStream: on the service's
// end or cancel notification; posted at once when it is purged; posted at once
// when the connection is lost. StartStream comes at most once per utterance and
// never after its EndStream.
//
// A connection given up on a service that does not answer is closed by its
// thread once libspeechd returns; a later Connect makes a new one.
class SpeechdVoice : public SystemVoice {
public:
    // log: begin, end, cancel, markup fallbacks and the loss of the service
    // are written to it with the service's message id. autospawn: start the
    // user's speech-dispatcher when none runs, as its own clients do; tests
    // pass false so that a missing server stays missing.
    explicit SpeechdVoice(EventPump& pump, SpeechLog* log = nullptr, bool autospawn = true);
    ~SpeechdVoice() override;
    SpeechdVoice(const SpeechdVoice&) = delete;
    SpeechdVoice& operator=(const SpeechdVoice&) = delete;

    // Connects to the server that SPEECHD_ADDRESS names, else the user's own.
    // Throws SystemVoiceFailure when it cannot be reached. While connected,
    // a second call only replaces the sink; after a loss it connects anew.
    void Connect(SystemVoiceEvents* events) override;
    // Any thread: a Connect under way, and every later one, gives up at once.
    void CancelConnect() override;

    // An empty text without the purge flag is an utterance too: a space is
    // said, so that its EndStream comes in its turn. Throws SystemVoiceFailure when not
    // connected, when the connection is lost (its utterances are then ended),
    // or when the service refuses the call.
    void Speak(const std::string& text, int flags) override;

    // Problems that do not fail the call in progress: markup spoken as plain
    // text, and the connection lost while nothing was being said to it (told
    // once). Called on the UI thread through the pump; without a handler the
    // message goes to stderr.
    void SetErrorHandler(ProblemHandler handler) override;

    // From a successful Connect until the connection is lost.
    bool Connected() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tav
