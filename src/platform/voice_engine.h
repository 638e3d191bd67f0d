#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tav {

// The in-process voice engine seam: an enumerator of voice modes, an engine per
// selected mode, its speed/pitch/volume attributes and an audio notification sink.
//
// Threads: every method is called on the UI thread. Engines may synthesise and
// play on threads of their own, but notifications reach the sink only through
// EventPump::Post, so the sink always runs on the UI thread.
//
// Notifications: the engine is "active" from the first accepted Speak until its
// queue has played out or Reset has silenced it. AudioStart is posted when it
// goes from idle to active, before that Speak returns, so the first event pass
// of a wait already sees it. AudioStop is posted when it becomes idle again:
// after the last sample of the queue has played, after Reset, and also when the
// engine fails or has no audio device. Every accepted utterance is therefore
// followed by an AudioStop; a wait never hangs on a lost notification.

struct VoiceMode {
    std::string id;    // identifies the mode for Select
    std::string name;  // readable name, code page 1250
};

class VoiceNotifySink {
public:
    virtual ~VoiceNotifySink() = default;
    virtual void AudioStart() = 0;
    virtual void AudioStop() = 0;
};

enum class VoiceAttribute { Speed, Pitch, Volume };

class VoiceEngine {
public:
    virtual ~VoiceEngine() = default;

    // Queues code page 1250 text. Returns at once; throws on engine failure.
    virtual void Speak(const std::string& text) = 0;

    // Silences the output and drops everything queued. Returns at once.
    virtual void Reset() = 0;

    // Injects a control tag such as "\Spd=180\" that applies to what follows.
    virtual void Inject(const std::string& tag) = 0;

    // Attributes in the engine's own units. Get returns nullopt and Set returns
    // false when the engine does not implement the attribute; Set clamps the
    // value to the engine's range, which is how callers probe the range.
    virtual std::optional<uint32_t> GetAttribute(VoiceAttribute attribute) = 0;
    virtual bool SetAttribute(VoiceAttribute attribute, uint32_t value) = 0;

    // One sink at a time; the key is handed back to Unregister.
    virtual int Register(VoiceNotifySink* sink) = 0;
    virtual void Unregister(int key) = 0;
};

class VoiceEnumerator {
public:
    virtual ~VoiceEnumerator() = default;
    virtual void Reset() = 0;
    // Fetches the next mode; false when none is left.
    virtual bool Next(VoiceMode& mode) = 0;
    // Creates the engine of the mode; throws when it cannot.
    virtual std::unique_ptr<VoiceEngine> Select(const std::string& modeId) = 0;
};

}  // namespace tav
