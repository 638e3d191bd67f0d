#pragma once
#include "app/application.h"
#include "platform/event_pump.h"
#include "platform/speech_log.h"

namespace tav {

// The real backends: OpenAL Soft for waves, espeak-ng for the in-process
// voice, speech-dispatcher for the system voice, BRLTTY for the braille
// display. log may be null.
PlatformServices CreatePlatformServices(EventPump& pump, SpeechLog* log);

}  // namespace tav
