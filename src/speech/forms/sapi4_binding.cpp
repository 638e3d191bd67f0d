/*
 * Obtains the in-process voice enumerator from the platform's factory and holds it; whether one is
 * held is what sapi4Available() reports.
 */
#include "speech/forms/sapi4_binding.h"

#include "shell/forms/application.h"

namespace tav {

Sapi4Binding::Sapi4Binding(Application& app) : app_(app) {}
Sapi4Binding::~Sapi4Binding() = default;

void Sapi4Binding::initSpeech() {
    sapi4Engine_.reset();
    sapi4Enumerator_.reset();
    selectedMode_.reset();
    try {
        // With no factory set the enumerator stays null, the same result as a factory that throws.
        if (app_.platform.createVoiceEnumerator) sapi4Enumerator_ = app_.platform.createVoiceEnumerator();
    } catch (...) {
        // No in-process voice: it simply counts as not available.
        sapi4Enumerator_.reset();
    }
}

void Sapi4Binding::fillVoiceList() {}
void Sapi4Binding::voicelistClick() {}
void Sapi4Binding::createSapi4Engine() {}
void Sapi4Binding::restoreVoiceSettings() {}
void Sapi4Binding::saveVoiceSettings() {}

}  // namespace tav
