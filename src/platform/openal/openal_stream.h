#pragma once
#include <memory>
#include <string>

#include "platform/pcm_output.h"

namespace tav {

// A streaming source on the process's one OpenAL output (OpenAlOutput), for
// the voices' PCM. The output pauses a moment after the stream has run dry
// and its last sample was heard (unless the wave bank still sounds), and
// resumes with the next chunk; the device clock stands still while paused.
// Returns null and sets error to the message for the user when no device
// opens.
std::unique_ptr<PcmOutput> OpenOpenAlOutput(int sampleRate, std::optional<TextId>& error);

}  // namespace tav
