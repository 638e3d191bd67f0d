#pragma once
#include "platform/event_pump.h"
#include "shell/forms/application.h"

namespace tav {

// The real backends: OpenAL Soft for waves, espeak-ng for the in-process
// voice, speech-dispatcher for the system voice.
PlatformServices CreatePlatformServices(EventPump& pump);

}  // namespace tav
