// The general settings between the session's state and the settings file
// (declared in shell/settings.h). Apart from settings.cpp, so that the file's
// own code builds without the session's layers (the settings fuzz target).
#include "keyboard/chord.h"
#include "runtime/runtime.h"
#include "shell/settings.h"

namespace tav {

GeneralSettings CurrentGeneralSettings(bool voiceAllowed, const RuntimeState& runtime, const ChordState& chord,
                                       bool sapi5Checked) {
    return {voiceAllowed, runtime.deviceSoundsOn, runtime.soundVolume, chord.brailleKeysOn, sapi5Checked};
}

void UseGeneralSettings(const GeneralSettings& settings, RuntimeState& runtime, ChordState& chord) {
    runtime.deviceSoundsOn = settings.deviceSoundsOn;
    runtime.soundVolume = settings.soundVolume;
    chord.brailleKeysOn = settings.brailleKeysOn;
}

}  // namespace tav
