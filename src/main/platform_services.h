#pragma once
#include "app/application.h"
#include "platform/event_pump.h"
#include "platform/screen_reader_watch.h"
#include "platform/speech_log.h"

namespace tav {

// The real backends: OpenAL Soft for waves, espeak-ng for the in-process
// voice, speech-dispatcher for the system voice, BRLTTY for the braille
// display. log may be null.
PlatformServices CreatePlatformServices(EventPump& pump, SpeechLog* log);

// Whether the user's screen reader runs, through the session and
// accessibility buses (platform/atspi). Not started: Start it once the
// answer can be acted on. The pump must outlive it.
std::unique_ptr<ScreenReaderWatch> CreateScreenReaderWatch(EventPump& pump);

// The audio libraries' one-time set-up, which reads the process's
// environment (PrepareEspeak, PrepareOpenAl): called first in main, before
// Qt or anything else starts a thread. False when another thread already ran.
bool PrepareAudioLibraries();

}  // namespace tav
