#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <AL/alc.h>

#include "platform/openal/openal_output.h"
#include "platform/sound_device.h"
#include "platform/string_table.h"

namespace tav {

class SpeechLog;

// The sound device over OpenAL Soft: one buffer and one source per wave of the
// bank, each wave decoded from its WAV bytes with libsndfile.
//
// With no audio output (no device can be opened) Initialize does not throw: the
// device remembers the reason (AudioError), and every wave still
// keeps its timing: a waiting play takes the wave's length at its frequency, a
// play without waiting returns at once. Bank errors are reported all the same.
//
// Frequency maps to AL_PITCH = frequency / the wave's own rate; volume maps to
// gain 10^(v/2000), capped at 1. A looped wave cannot be waited for: Play(true)
// on it starts it and returns. A wave played again while playing restarts.
//
// Each play is written to the speech log, when one is given, as engine "sound",
// call "play" or "play-wait", flags "freq=N vol=N" and the wave's name as text.
//
// The waves play on the process's one OpenAL output (OpenAlOutput), which the
// voice's stream shares; the device makes that context current only around
// its own calls.
//
// The output pauses (ALC_SOFT_pause_device) once nothing has sounded for a
// moment and resumes before the next play, so an idle device streams nothing;
// a looped wave keeps it running until stopped.
//
// Threads: UI thread only.
class OpenAlSoundDevice : public SoundDevice {
public:
    explicit OpenAlSoundDevice(SpeechLog* log = nullptr);
    ~OpenAlSoundDevice() override;
    OpenAlSoundDevice(const OpenAlSoundDevice&) = delete;
    OpenAlSoundDevice& operator=(const OpenAlSoundDevice&) = delete;

    // openal_sound_device.cpp
    void Initialize() override;
    // Replaces the waves by every wave of the bank that decodes, then throws
    // one error naming the waves that did not (and any damage of the file
    // after which nothing could be read). A file that is no wave bank at all,
    // or cannot be read, leaves the waves loaded before it in place. Works
    // with or without audio.
    void LoadWaveBank(const std::string& path) override;
    Wave& Find(const std::string& name) override;
    // Frees the OpenAL objects and closes the output; the waves stay and play
    // silently (with their timing) until the next Initialize.
    void Release() override;

    // Why there is no audio after Initialize (none when there is, or before it).
    const std::optional<TextId>& AudioError() const { return audioError_; }
    // Whether the output is paused because nothing has sounded for a while.
    bool Paused() const { return output_ && output_->Paused(); }

private:
    class OpenAlWave;

    void CloseOutput();
    // Tells the pauser when the last playing wave ends, after any play, stop
    // or change of a playing wave.
    void SoundChanged();

    SpeechLog* log_;
    std::shared_ptr<OpenAlOutput> output_;
    ALCcontext* context_ = nullptr;
    std::optional<TextId> audioError_;
    std::vector<std::unique_ptr<OpenAlWave>> waves_;
};

}  // namespace tav
