/*
 * Turns voice-engine calls into work on one channel of the shared EspeakAudio. Speed, pitch and
 * volume are kept here as plain numbers, and Speak packs them into a prosody that travels with its
 * text. Tags and direct calls both end in SetAttribute, so they are clamped alike. Nothing here
 * takes a lock: the attributes and the sink key rely on the calls coming from one thread.
 */
#include "platform/espeak/espeak_engine.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/cp1250.h"

namespace tav {

namespace {

uint32_t Clamp(VoiceAttribute attribute, uint32_t value) {
    switch (attribute) {
    case VoiceAttribute::Speed:
        return std::clamp(value, EspeakEngine::kSpeedLowest, EspeakEngine::kSpeedHighest);
    case VoiceAttribute::Pitch:
        return std::clamp(value, EspeakEngine::kPitchLowest, EspeakEngine::kPitchHighest);
    case VoiceAttribute::Volume:
        return std::clamp(value, EspeakEngine::kVolumeLowest, EspeakEngine::kVolumeHighest);
    }
    // A value outside the three attributes passes through unchanged; SetAttribute then returns
    // false for it.
    return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which bytes above 127 become where char
               // is signed, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Decimal digits only; a number too large for 32 bits saturates, which the
// clamp then turns into the highest value.
std::optional<uint32_t> ParseNumber(std::string_view digits) {
    // "\Spd=\" is thus ignored instead of being read as 0 and clamped to 80.
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at every digit keeps value * 10 + 9 well inside 64 bits, however long the number
        // is.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

std::optional<VoiceAttribute> TagAttribute(std::string_view name) {
    if (EqualsIgnoringCase(name, "Spd")) return VoiceAttribute::Speed;
    if (EqualsIgnoringCase(name, "Pit")) return VoiceAttribute::Pitch;
    if (EqualsIgnoringCase(name, "Vol")) return VoiceAttribute::Volume;
    return std::nullopt;
}

}  // namespace

// The channel is opened through the member audio_, since the parameter has been moved from; audio_
// must therefore stay declared before channel_.
EspeakEngine::EspeakEngine(std::shared_ptr<EspeakAudio> audio, std::string voice)
    : audio_(std::move(audio)), voice_(std::move(voice)), channel_(audio_->OpenChannel()) {}

EspeakEngine::~EspeakEngine() { audio_->CloseChannel(channel_); }

void EspeakEngine::Speak(const std::string& text) { audio_->Speak(channel_, voice_, Prosody(), Cp1250ToUtf8(text)); }

void EspeakEngine::Reset() { audio_->Reset(channel_); }

void EspeakEngine::Inject(const std::string& tag) {
    // Tags have the form \Name=value\ and may follow one another.
    std::string_view rest(tag);
    for (;;) {
        size_t open = rest.find('\\');
        if (open == std::string_view::npos) return;
        size_t close = rest.find('\\', open + 1);
        if (close == std::string_view::npos) return;
        std::string_view body = rest.substr(open + 1, close - open - 1);
        size_t equals = body.find('=');
        if (equals != std::string_view::npos) {
            std::optional<VoiceAttribute> attribute = TagAttribute(body.substr(0, equals));
            std::optional<uint32_t> value = ParseNumber(body.substr(equals + 1));
            // An unknown name or a malformed number changes nothing, but the tag is still
            // consumed.
            if (attribute && value) SetAttribute(*attribute, *value);
            rest = rest.substr(close + 1);
        } else {
            // Not a tag body: the backslash closing it may open the next tag.
            rest = rest.substr(close);
        }
    }
}

std::optional<uint32_t> EspeakEngine::GetAttribute(VoiceAttribute attribute) {
    switch (attribute) {
    case VoiceAttribute::Speed: return speed_;
    case VoiceAttribute::Pitch: return pitch_;
    case VoiceAttribute::Volume: return volume_;
    }
    return std::nullopt;
}

bool EspeakEngine::SetAttribute(VoiceAttribute attribute, uint32_t value) {
    value = Clamp(attribute, value);
    switch (attribute) {
    case VoiceAttribute::Speed: speed_ = value; return true;
    case VoiceAttribute::Pitch: pitch_ = value; return true;
    case VoiceAttribute::Volume: volume_ = value; return true;
    }
    return false;
}

int EspeakEngine::Register(VoiceNotifySink* sink) {
    audio_->SetSink(channel_, sink);
    // Keys count up from 1 and 0 stands for no sink, so a key from a replaced registration no
    // longer matches in Unregister.
    sinkKey_ = ++lastKey_;
    return sinkKey_;
}

void EspeakEngine::Unregister(int key) {
    if (key == 0 || key != sinkKey_) return;
    audio_->SetSink(channel_, nullptr);
    sinkKey_ = 0;
}

EspeakProsody EspeakEngine::Prosody() const {
    EspeakProsody prosody;
    prosody.rate = static_cast<int>(speed_);
    prosody.pitch = static_cast<int>(pitch_);
    // Adding half the divisor rounds to the nearest step: 327 gives 0, 328 gives 1 and 65535 gives
    // 100. The largest product still fits in 32 bits.
    prosody.volume = static_cast<int>((volume_ * 100u + kVolumeHighest / 2) / kVolumeHighest);
    return prosody;
}

}  // namespace tav
