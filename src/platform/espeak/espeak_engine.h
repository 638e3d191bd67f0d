#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/espeak/espeak_audio.h"
#include "platform/voice_engine.h"

namespace tav {

// A VoiceEngine speaking one espeak-ng voice through the shared EspeakAudio.
//
// Attributes, in the units GetAttribute, SetAttribute and the tags use:
//   Speed   80..450, espeak-ng's rate in words per minute; 175 at first.
//   Pitch   0..100, espeak-ng's pitch; 50 at first.
//   Volume  0..0xFFFF, linear onto espeak-ng's volume 0..100; 0xFFFF at first.
//           Bits 8-15 thus run 0..255, so a volume control showing those bits
//           spans the whole range, and "\Vol=n\" with n = position * 256 maps
//           back onto it. espeak-ng's 100 is its own full level: above it the
//           voice starts to clip, so the range stops there.
// SetAttribute and the tags clamp every value into its range; writing 0 and
// 0xFFFFFFFF therefore reads back the lowest and highest values.
//
// Inject understands "\Spd=n\", "\Pit=n\" and "\Vol=n\" (names in any letter
// case, several tags in one string); anything else in it is ignored. Like
// SetAttribute, a tag applies to the texts queued after it; texts already
// queued keep the values they were queued with.
class EspeakEngine : public VoiceEngine {
public:
    static constexpr uint32_t kSpeedLowest = 80, kSpeedHighest = 450, kSpeedDefault = 175;
    static constexpr uint32_t kPitchLowest = 0, kPitchHighest = 100, kPitchDefault = 50;
    static constexpr uint32_t kVolumeLowest = 0, kVolumeHighest = 0xFFFF, kVolumeDefault = 0xFFFF;

    EspeakEngine(std::shared_ptr<EspeakAudio> audio, std::string voice);
    // Silences the engine; a sink still registered gets the AudioStop it is owed.
    ~EspeakEngine() override;

    void Speak(const std::string& text) override;
    void Reset() override;
    void Inject(const std::string& tag) override;
    std::optional<uint32_t> GetAttribute(VoiceAttribute attribute) override;
    bool SetAttribute(VoiceAttribute attribute, uint32_t value) override;
    // A second Register replaces the sink; Unregister with a stale key does nothing.
    int Register(VoiceNotifySink* sink) override;
    void Unregister(int key) override;

    const std::string& Voice() const { return voice_; }

private:
    EspeakProsody Prosody() const;

    std::shared_ptr<EspeakAudio> audio_;
    std::string voice_;
    int channel_;
    uint32_t speed_ = kSpeedDefault;
    uint32_t pitch_ = kPitchDefault;
    uint32_t volume_ = kVolumeDefault;
    int sinkKey_ = 0;
    int lastKey_ = 0;
};

}  // namespace tav
