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

class SpeechOutput::CallScope {
public:
    explicit CallScope(SpeechOutput& speech) : speech_(speech) { ++speech_.callDepth_; }
    ~CallScope() {
        if (--speech_.callDepth_ == 0) speech_.PostAfterCalls();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    SpeechOutput& speech_;
};

void SpeechOutput::AfterCalls(std::function<void()> report) {
    afterCalls_.push_back(std::move(report));
    if (callDepth_ == 0) PostAfterCalls();
}

void SpeechOutput::PostAfterCalls() {
    if (afterCalls_.empty() || afterCallsPosted_) return;
    afterCallsPosted_ = true;
    pump_.Post([this, alive = alive_] {
        if (!*alive) return;
        afterCallsPosted_ = false;
        // Reached inside a call's wait: that call posts them again as it returns.
        if (callDepth_ > 0) return;
        std::vector<std::function<void()>> reports;
        reports.swap(afterCalls_);
        for (auto& report : reports) report();
    });
}

void SpeechOutput::SpeakSapi4(const std::string& text) {
    if (log_) log_->Write("sapi4", "speak", "", text);
    sapi4Engine_->Speak(text);
}

void SpeechOutput::WaitSapi4() {
    // The engine posts AudioStart before its speak call returns, so the first
    // pass sees it; a pass that finds no AudioStart ends the wait.
    pump_.ProcessPending();
    while (sapi4AudioActive_ && !KeyWaiting()) pump_.WaitAndProcess();
}

Speaker SpeechOutput::SpeakSapi5(Utterance utterance, const std::string& text, int voiceFlags) {
    // Without the speech service the user was told once, when switching the
    // system voice on; from then on it is silent rather than an error per key.
    if (!voice5_) return Speaker::None;
    if (log_) log_->Write("sapi5", voiceFlags & kSpeakPurgeBeforeSpeak ? "stop" : "speak", FlagNames(voiceFlags), text);
    try {
        voice5_->Speak(text, voiceFlags);
        if (!(voiceFlags & kSpeakPurgeBeforeSpeak) || !text.empty()) ++sapi5Accepted_;
    } catch (const SystemVoiceFailure& e) {
        if (!route_) throw;
        const Speaker instead = route_->SystemVoiceFailed(utterance, e.problem, e.what());
        if (instead == Speaker::SystemVoice) throw;
        return instead;
    }
    return Speaker::SystemVoice;
}

void SpeechOutput::speakText(const std::string& text) {
    CallScope call(*this);
    Speaker speaker = Ask(Utterance::Text);
    // A system voice found gone hands the text on to the voice the route names.
    if (speaker == Speaker::SystemVoice) speaker = SpeakSapi5(Utterance::Text, text, kSpeakAsync);
    if (speaker == Speaker::InProcessVoice && !text.empty() && sapi4Engine_) SpeakSapi4(text);
}

void SpeechOutput::speakAndWait(const std::string& text) {
    CallScope call(*this);
    Speaker speaker = Ask(Utterance::Text);
    if (speaker == Speaker::SystemVoice) {
        if (text.empty()) return;
        sapi5Speaking_ = true;
        speaker = SpeakSapi5(Utterance::Text, text, kSpeakAsync);
        if (speaker == Speaker::SystemVoice) {
            const uint64_t own = sapi5Accepted_;
            pump_.ProcessPending();
            // Cleared by the last end, or by the session when the voice goes.
            while (sapi5Speaking_ && sapi5Ended_ < own && !KeyWaiting()) pump_.WaitAndProcess();
            return;
        }
        sapi5Speaking_ = false;
    }
    if (speaker == Speaker::InProcessVoice && !text.empty() && sapi4Engine_) {
        SpeakSapi4(text);
        WaitSapi4();
    }
}

void SpeechOutput::speakKey(const std::string& text) {
    CallScope call(*this);
    Speaker speaker = Ask(Utterance::KeyEcho);
    if (speaker == Speaker::None) return;
    if (text.empty() || (text.size() == 1 && text[0] == '\0')) return;
    const auto first = static_cast<unsigned char>(text[0]);
    if (text.size() == 1 && isUpperLetter_ && isUpperLetter_(first) && capitalTone_) capitalTone_();
    std::string echo;
    if (keyTextOf_) echo = keyTextOf_(first).value_or("");
    if (echo.empty()) return;
    if (speaker == Speaker::SystemVoice) speaker = SpeakSapi5(Utterance::KeyEcho, echo, kSpeakAsync | kSpeakIsXml);
    // Without an engine (the engine was dropped) there is nothing to wait for.
    if (speaker != Speaker::InProcessVoice || !sapi4Engine_) return;
    SpeakSapi4(echo);
    WaitSapi4();
}

void SpeechOutput::EndStream() {
    if (sapi5Ended_ < sapi5Accepted_) ++sapi5Ended_;
    if (sapi5Ended_ == sapi5Accepted_) sapi5Speaking_ = false;
}

void SpeechOutput::stopSpeech() {
    CallScope call(*this);
    Speaker speaker = Ask(Utterance::Stop);
    if (speaker == Speaker::SystemVoice) speaker = SpeakSapi5(Utterance::Stop, "", kSpeakPurgeBeforeSpeak);
    if (speaker == Speaker::InProcessVoice && sapi4AudioActive_) ResetSapi4();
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
