#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_pump.h"
#include "platform/speech_log.h"
#include "platform/system_voice.h"
#include "platform/voice_engine.h"

namespace tav {

struct SpeechFlags {
    bool voiceAllowed = false;
    bool useSapi5 = false;
    bool engineReady = false;
    bool sapi4AudioActive = false;
    bool sapi5Speaking = false;
    // The in-process voice speaks for a lost system voice that the user
    // chose, whatever the voice switch says.
    bool sapi4StandsIn = false;
};

// The four speech operations over the in-process engine (the SAPI 4 path) and
// the desktop's speech service (the SAPI 5 path). All on the UI thread; the
// waits block on the event queue until the engine reports the end.
class SpeechOutput : public VoiceNotifySink, public SystemVoiceEvents {
public:
    explicit SpeechOutput(EventPump& pump) : pump_(pump) {}

    SpeechFlags flags;

    // The engine in use on the SAPI 4 path; null until one is created. A
    // replaced engine's AudioStop can no longer arrive: a wait on it would hang.
    void SetSapi4Engine(VoiceEngine* engine) {
        if (sapi4Engine_ && engine != sapi4Engine_) flags.sapi4AudioActive = false;
        sapi4Engine_ = engine;
    }
    VoiceEngine* Sapi4Engine() const { return sapi4Engine_; }
    // A replaced voice's ends can no longer arrive: none is waited for.
    void SetSystemVoice(SystemVoice* voice) {
        if (voice != voice5_) sapi5Ended_ = sapi5Accepted_;
        voice5_ = voice;
    }
    // The capital tone of the key echo (a SOUND statement of the runtime).
    void SetCapitalTone(std::function<void()> tone) { capitalTone_ = std::move(tone); }
    // The key-text lookup and upper-case test the echo needs.
    void SetKeyText(std::function<std::optional<std::string>(unsigned char)> keyTextOf,
                    std::function<bool(unsigned char)> isUpperLetter) {
        keyTextOf_ = std::move(keyTextOf);
        isUpperLetter_ = std::move(isUpperLetter);
    }
    void SetLog(SpeechLog* log) { log_ = log; }
    // Told when a call to the system voice fails. When the voice is gone (lost,
    // not answering) it is expected to switch the session to the in-process
    // voice and tell the user once; what was to be said then goes to the
    // in-process voice, and a stop is no error. A refusal it may throw on.
    void SetSystemVoiceFailed(std::function<void(SystemVoiceProblem, const std::string&)> failed) {
        systemVoiceFailed_ = std::move(failed);
    }
    // True while a key press waits for the key handler that is speaking: the
    // handler's waits then end at once, and the press stops the speech when
    // its own handler runs.
    void SetKeyWaiting(std::function<bool()> keyWaiting) { keyWaiting_ = std::move(keyWaiting); }

    void speakText(const std::string& text);
    void speakAndWait(const std::string& text);
    void speakKey(const std::string& text);
    void stopSpeech();

    // The SAPI 4 reset, also used by the voice dialog.
    void ResetSapi4();
    // Hands a tag to the SAPI 4 engine.
    void InjectSapi4(const std::string& tag);

    // VoiceNotifySink
    void AudioStart() override { flags.sapi4AudioActive = true; }
    void AudioStop() override { flags.sapi4AudioActive = false; }
    // SystemVoiceEvents
    void StartStream() override { flags.sapi5Speaking = true; }
    void EndStream() override;

private:
    void SpeakSapi4(const std::string& text);
    void WaitSapi4();
    bool KeyWaiting() const { return keyWaiting_ && keyWaiting_(); }
    bool SpeakSapi5(const std::string& text, int voiceFlags);

    EventPump& pump_;
    VoiceEngine* sapi4Engine_ = nullptr;
    SystemVoice* voice5_ = nullptr;
    std::function<void()> capitalTone_;
    std::function<void(SystemVoiceProblem, const std::string&)> systemVoiceFailed_;
    std::function<std::optional<std::string>(unsigned char)> keyTextOf_;
    std::function<bool(unsigned char)> isUpperLetter_;
    SpeechLog* log_ = nullptr;
    std::function<bool()> keyWaiting_;
    // The system voice's utterances accepted and ended: it ends them in the
    // order they were given, so a wait ends with the end that brings the
    // count to its own utterance, not with an earlier one's (an echo cut by
    // the key that answered).
    uint64_t sapi5Accepted_ = 0;
    uint64_t sapi5Ended_ = 0;
};

}  // namespace tav
