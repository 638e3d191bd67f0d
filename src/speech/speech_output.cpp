#include "speech/speech_output.h"

namespace tav {
namespace {

std::string FlagNames(int voiceFlags) {
    std::string names;
    auto add = [&](const char* name) {
        if (!names.empty()) names += '|';
        names += name;
    };
    if (voiceFlags & kSpeakAsync) add("async");
    if (voiceFlags & kSpeakPurgeBeforeSpeak) add("purge");
    if (voiceFlags & kSpeakIsXml) add("xml");
    return names;
}

}  // namespace

void SpeechOutput::SpeakSapi4(const std::string& text) {
    if (log_) log_->Write("sapi4", "speak", "", text);
    sapi4Engine_->Speak(text);
}

void SpeechOutput::WaitSapi4() {
    // The engine posts AudioStart before its speak call returns, so the first
    // pass sees it; a pass that finds no AudioStart ends the wait.
    pump_.ProcessPending();
    while (flags.sapi4AudioActive && !KeyWaiting()) pump_.WaitAndProcess();
}

bool SpeechOutput::SpeakSapi5(const std::string& text, int voiceFlags) {
    // Without the speech service the user was told once, when switching the
    // system voice on; from then on it is silent rather than an error per key.
    if (!voice5_) return false;
    if (log_) log_->Write("sapi5", voiceFlags & kSpeakPurgeBeforeSpeak ? "stop" : "speak", FlagNames(voiceFlags), text);
    try {
        voice5_->Speak(text, voiceFlags);
        if (!(voiceFlags & kSpeakPurgeBeforeSpeak) || !text.empty()) ++sapi5Accepted_;
    } catch (const SystemVoiceFailure& e) {
        if (!systemVoiceFailed_) throw;
        systemVoiceFailed_(e.problem, e.what());
        if (flags.useSapi5) throw;
        return false;
    }
    return true;
}

void SpeechOutput::speakText(const std::string& text) {
    // A system voice found gone hands the text on to the in-process voice.
    if (flags.useSapi5 && (SpeakSapi5(text, kSpeakAsync) || flags.useSapi5)) return;
    if ((flags.voiceAllowed || flags.sapi4StandsIn) && !text.empty() && sapi4Engine_) SpeakSapi4(text);
}

void SpeechOutput::speakAndWait(const std::string& text) {
    if (flags.useSapi5) {
        if (text.empty()) return;
        flags.sapi5Speaking = true;
        if (SpeakSapi5(text, kSpeakAsync)) {
            const uint64_t own = sapi5Accepted_;
            pump_.ProcessPending();
            // Cleared by the last end, or by the session when the voice goes.
            while (flags.sapi5Speaking && sapi5Ended_ < own && !KeyWaiting()) pump_.WaitAndProcess();
            return;
        }
        flags.sapi5Speaking = false;
        if (flags.useSapi5) return;
    }
    if ((flags.voiceAllowed || flags.sapi4StandsIn) && !text.empty() && sapi4Engine_) {
        SpeakSapi4(text);
        WaitSapi4();
    }
}

void SpeechOutput::speakKey(const std::string& text) {
    if (!flags.engineReady) return;
    if (text.empty() || (text.size() == 1 && text[0] == '\0')) return;
    const auto first = static_cast<unsigned char>(text[0]);
    if (text.size() == 1 && isUpperLetter_ && isUpperLetter_(first) && capitalTone_) capitalTone_();
    std::string echo;
    if (keyTextOf_) echo = keyTextOf_(first).value_or("");
    if (echo.empty()) return;
    if (flags.useSapi5 && (SpeakSapi5(echo, kSpeakAsync | kSpeakIsXml) || flags.useSapi5)) return;
    // engineReady on the SAPI 4 path means an engine was created; without one
    // (the engine was dropped) there is nothing to wait for.
    if (!sapi4Engine_) return;
    SpeakSapi4(echo);
    WaitSapi4();
}

void SpeechOutput::EndStream() {
    if (sapi5Ended_ < sapi5Accepted_) ++sapi5Ended_;
    if (sapi5Ended_ == sapi5Accepted_) flags.sapi5Speaking = false;
}

void SpeechOutput::stopSpeech() {
    if (flags.useSapi5 && (SpeakSapi5("", kSpeakPurgeBeforeSpeak) || flags.useSapi5)) return;
    if (flags.engineReady && flags.sapi4AudioActive) ResetSapi4();
}

void SpeechOutput::ResetSapi4() {
    if (!sapi4Engine_) return;
    if (log_) log_->Write("sapi4", "stop", "", "");
    sapi4Engine_->Reset();
}

void SpeechOutput::InjectSapi4(const std::string& tag) {
    if (!sapi4Engine_) return;
    if (log_) log_->Write("sapi4", "tag", "", tag);
    sapi4Engine_->Inject(tag);
}

}  // namespace tav
