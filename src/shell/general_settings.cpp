// The general settings between the session's state and the settings file
// (declared in shell/settings.h). Apart from settings.cpp, so that the file's
// own code builds without the session's layers (the settings fuzz target).
#include "keyboard/chord.h"
#include "runtime/runtime.h"
#include "shell/settings.h"
#include "speech/speech_output.h"

namespace tav {

GeneralSettings CurrentGeneralSettings(const SpeechFlags& speech, const RuntimeState& runtime,
                                       const ChordState& chord, bool sapi5Checked) {
    return {speech.voiceAllowed, runtime.deviceSoundsOn, runtime.soundVolume, chord.brailleKeysOn, sapi5Checked};
}

void UseGeneralSettings(const GeneralSettings& settings, SpeechFlags& speech, RuntimeState& runtime,
                        ChordState& chord) {
    speech.voiceAllowed = settings.voiceAllowed;
    runtime.deviceSoundsOn = settings.deviceSoundsOn;
    runtime.soundVolume = settings.soundVolume;
    chord.brailleKeysOn = settings.brailleKeysOn;
}

}  // namespace tav
