#pragma once
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/espeak/espeak_library.h"
#include "platform/openal/openal_output.h"

namespace tavtest {

// The audio libraries read the environment once per process, and main has
// them do so before any thread starts (PrepareAudioLibraries): a test sets
// the environment it wants, then calls this while its thread is still the
// only one.
inline void PrepareAudioLibraries() {
    EXPECT_TRUE(tav::PrepareEspeak()) << "a thread ran before espeak-ng was set up";
    EXPECT_TRUE(tav::PrepareOpenAl()) << "a thread ran before OpenAL Soft was set up";
}

// OpenAL Soft's own measure of the process's one output (ALC_SOFT_device_clock):
// `what` is ALC_DEVICE_CLOCK_SOFT (audio mixed since the device opened; with
// the wave-file writer, the place in the file being written) or
// ALC_DEVICE_LATENCY_SOFT (from the mixer to the listener), in nanoseconds.
// 0 when no output is open.
inline long long OutputDeviceValue(ALCenum what) {
    tav::OpenAlOutput::Failure failure;
    const std::shared_ptr<tav::OpenAlOutput> output = tav::OpenAlOutput::Acquire(failure);
    if (!output || !alcIsExtensionPresent(output->Device(), "ALC_SOFT_device_clock")) return 0;
    auto get = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(output->Device(), "alcGetInteger64vSOFT"));
    ALCint64SOFT value = 0;
    if (get) get(output->Device(), what, 1, &value);
    return value;
}

inline double OutputClockSeconds() { return OutputDeviceValue(ALC_DEVICE_CLOCK_SOFT) / 1e9; }

}  // namespace tavtest
