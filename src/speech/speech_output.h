#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/speech_log.h"
#include "platform/system_voice.h"
#include "platform/voice_engine.h"
#include "speech/voice_route.h"

namespace tav {

// The four speech operations over the in-process engine (the SAPI 4 path) and
// the desktop's speech service (the SAPI 5 path). Which of them says an
// utterance is asked of the voice route each time; this keeps only its own
// wait flags. All on the UI thread; the waits block on the event queue until
// the engine reports the end.
class SpeechOutput : public VoiceNotifySink, public SystemVoiceEvents {
public:
    explicit SpeechOutput(EventPump& pump) : pump_(pump) {}
    ~SpeechOutput() override { *alive_ = false; }

    // Who says each utterance; without a route nothing is said.
    void SetRoute(VoiceRoute* route) { route_ = route; }

    // The engine in use on the SAPI 4 path; null until one is created. A
    // replaced engine's AudioStop can no longer arrive: a wait on it would hang.
    void SetSapi4Engine(VoiceEngine* engine) {
        if (sapi4Engine_ && engine != sapi4Engine_) sapi4AudioActive_ = false;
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

    // The wait flags: the in-process engine's audio is playing; the system
    // voice has utterances outstanding.
    bool Sapi4AudioActive() const { return sapi4AudioActive_; }
    bool Sapi5Speaking() const { return sapi5Speaking_; }
    // The system voice was dropped: no end of it is waited for any more.
    void StopWaitingForSystemVoice() { sapi5Speaking_ = false; }

    // Runs report from the event loop once no speech call is under way, so a
    // failure found inside one (a message box is a modal loop) is told after
    // the call has returned; reports run in the order given.
    void AfterCalls(std::function<void()> report);

    // VoiceNotifySink
    void AudioStart() override { sapi4AudioActive_ = true; }
    void AudioStop() override { sapi4AudioActive_ = false; }
    // SystemVoiceEvents
    void StartStream() override { sapi5Speaking_ = true; }
    void EndStream() override;

private:
    // Counts the speech calls under way (they nest through the waits' event loops).
    class CallScope;
    Speaker Ask(Utterance utterance) const { return route_ ? route_->Route(utterance) : Speaker::None; }
    void SpeakSapi4(const std::string& text);
    void WaitSapi4();
    bool KeyWaiting() const { return keyWaiting_ && keyWaiting_(); }
    // Gives the text to the system voice. Returns SystemVoice when it took it,
    // otherwise who says it instead (None: nobody, the voice is not there).
    Speaker SpeakSapi5(Utterance utterance, const std::string& text, int voiceFlags);
    void PostAfterCalls();

    EventPump& pump_;
    VoiceRoute* route_ = nullptr;
    bool sapi4AudioActive_ = false;
    bool sapi5Speaking_ = false;
    VoiceEngine* sapi4Engine_ = nullptr;
    SystemVoice* voice5_ = nullptr;
    std::function<void()> capitalTone_;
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
    int callDepth_ = 0;
    std::vector<std::function<void()>> afterCalls_;
    bool afterCallsPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tav
