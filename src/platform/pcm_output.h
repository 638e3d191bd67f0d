#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/string_table.h"

namespace tav {

// Where the voices' PCM goes: an OpenAL streaming source, or, with no audio
// device, a clock that plays nothing but takes the audio's length.
//
// PCM arrives in chunks, each tagged with the channel (one per engine) that
// produced it, and plays in the order handed. The owner (EspeakAudio) calls
// every method with its one lock held, so implementations need no lock.

struct StreamPosition {
    uint64_t handed = 0;      // samples handed since the output opened
    uint64_t played = 0;      // samples the mixer has passed, or dropped
    int64_t latencyNs = 0;    // from the mixer to the listener's ear
    int64_t deviceClockNs = 0;  // audio the device has mixed since it opened
};

class PcmOutput {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~PcmOutput() = default;

    // Appends a chunk (mono, 16 bit) and starts playing if the output was idle.
    virtual void Queue(int channel, const int16_t* samples, size_t count) = 0;

    // Releases what has played and notes an output that ran dry.
    virtual void Update() = 0;

    // Whether audio of the channel (or of any channel) is still to be heard:
    // queued, or mixed but still in the device's buffers.
    virtual bool Holds(int channel) const = 0;
    virtual bool HoldsAny() const = 0;

    // Samples queued that the mixer has not yet passed, as of the last Update.
    virtual size_t Unplayed() const = 0;

    // Silences the channel at once and forgets its audio; other channels' audio
    // still queued plays on.
    virtual void Drop(int channel) = 0;

    // When Update should next run while HoldsAny.
    virtual Clock::time_point NextCheck() const = 0;

    virtual StreamPosition Position() = 0;
};

// Opens the voices' PCM output for mono audio at `sampleRate`; null, with the
// report for the user in `error`, when no audio device opens. The platform
// services hand it to the voice engine, which never opens audio itself.
using PcmOutputOpener =
    std::function<std::unique_ptr<PcmOutput>(int sampleRate, std::optional<TextId>& error)>;

// A clock that plays nothing but takes the audio's length: stands in for an
// output when no audio device opens, so the timing stays what it would be.
std::unique_ptr<PcmOutput> MakeClockOutput(int sampleRate);

}  // namespace tav
