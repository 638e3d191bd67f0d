#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/espeak/espeak_audio.h"
#include "platform/espeak/espeak_library.h"
#include "platform/event_pump.h"
#include "platform/voice_engine.h"

namespace tav {

// The voice enumerator over espeak-ng: one mode per voice that can speak here.
// The mode id is the voice's espeak-ng identifier ("zlw/cs"); the name is its
// readable name in code page 1250 ("Czech"). Czech voices come first, then
// Slovak, then English, then the rest by name, so that a list that defaults to
// its first entry starts in Czech.
//
// Construction initialises espeak-ng and sets up the shared audio destination
// (throws tav::Error when espeak-ng cannot start). A missing audio device is no
// failure: AudioError() then holds the report to give the user once, and the
// engines go on without sound but with the audio's timing. UI thread only.
class EspeakVoices : public VoiceEnumerator {
public:
    // The voices speak through the output `openOutput` opens.
    EspeakVoices(EventPump& pump, const PcmOutputOpener& openOutput);

    void Reset() override;
    bool Next(VoiceMode& mode) override;
    // Throws tav::Error when the id names no listed voice, or when the voice
    // fails to load (tried at once unless a synthesis is running).
    std::unique_ptr<VoiceEngine> Select(const std::string& modeId) override;

    const std::optional<TextId>& AudioError() const { return audio_->DeviceError(); }
    EspeakAudio& Audio() { return *audio_; }

private:
    std::vector<VoiceMode> modes_;
    size_t next_ = 0;
    std::shared_ptr<EspeakAudio> audio_;
};

// The modes of the voices in enumeration order (exposed for its tests).
std::vector<VoiceMode> OrderVoiceModes(const std::vector<EspeakVoiceInfo>& voices);

// A voice name in code page 1250; letters the code page lacks lose their
// accents ("Māori" becomes "Maori") rather than turning into '?'.
std::string VoiceNameToCp1250(const std::string& utf8);

}  // namespace tav
