/*
 * Picks the concrete backends and hands them over as one PlatformServices, whose closures share
 * raw pointers to the sound device and the latest voice enumerator for the audio report.
 */
#include "main/platform_services.h"

#include "platform/atspi/atspi_screen_reader_watch.h"
#include "platform/brlapi/brlapi_display.h"
#include "platform/espeak/espeak_library.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_output.h"
#include "platform/openal/openal_sound_device.h"
#include "platform/openal/openal_stream.h"
#include "platform/speechd/speechd_voice.h"

namespace tav {

bool PrepareAudioLibraries() {
    // Both calls run before the results are combined; inside the && a failure of the first would
    // skip the second.
    const bool espeak = PrepareEspeak();
    const bool openAl = PrepareOpenAl();
    return espeak && openAl;
}

PlatformServices CreatePlatformServices(EventPump& pump, SpeechLog* log) {
    PlatformServices services;
    auto sound = std::make_unique<OpenAlSoundDevice>(log);
    // Taken before the move below empties sound. audioError keeps it, so it must not be called
    // once services.sound is destroyed.
    OpenAlSoundDevice* soundDevice = sound.get();
    services.sound = std::move(sound);

    // The enumerator is created by initSpeech; remember it for the audio report.
    auto voices = std::make_shared<EspeakVoices*>(nullptr);
    services.createVoiceEnumerator = [&pump, voices]() -> std::unique_ptr<VoiceEnumerator> {
        auto enumerator = std::make_unique<EspeakVoices>(pump, &OpenOpenAlOutput);
        *voices = enumerator.get();
        return enumerator;
    };
    services.systemVoice = std::make_unique<SpeechdVoice>(pump, log);
    services.braille = std::make_unique<BrlapiDisplay>(pump);
    services.audioError = [soundDevice, voices]() -> std::optional<TextId> {
        // The sound device's error comes first; the voice is asked only once an enumerator exists,
        // as *voices is null until then.
        if (soundDevice->AudioError()) return soundDevice->AudioError();
        if (*voices) return (*voices)->AudioError();
        return std::nullopt;
    };
    return services;
}

std::unique_ptr<ScreenReaderWatch> CreateScreenReaderWatch(EventPump& pump) {
    return std::make_unique<AtspiScreenReaderWatch>(pump);
}

}  // namespace tav
