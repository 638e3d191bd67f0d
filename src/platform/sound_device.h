#pragma once
#include <memory>
#include <string>
#include <vector>

namespace tav {

// The sound device seam: a bank of named waves played by name.
//
// Threads: UI thread only. Play with wait blocks the thread until the wave has
// played to its end, without running events. With no audio device the device
// still keeps the timing: waiting plays take the wave's length.

class Wave {
public:
    virtual ~Wave() = default;
    virtual const std::string& Name() const = 0;
    virtual void SetLooped(bool looped) = 0;
    // Playback rate in samples per second (the wave's own rate plays it as recorded).
    virtual void SetFrequency(int samplesPerSecond) = 0;
    // Hundredths of a decibel, -10000 (silent) to 0 (full).
    virtual void SetVolume(int hundredthsOfDb) = 0;
    virtual void Play(bool wait) = 0;
    virtual void Stop() = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    // Opens the output. Throws when the device cannot be initialised at all.
    virtual void Initialize() = 0;

    // Replaces the waves by those of a bank file (see wave_bank.h) that can be
    // played. Throws a message naming the file and, where one is at fault, the
    // wave; waves that decode stay loaded all the same.
    virtual void LoadWaveBank(const std::string& path) = 0;

    // Finds a wave by name (case-insensitive); throws "Wave 'name' not found".
    virtual Wave& Find(const std::string& name) = 0;

    // Stops every wave and releases the device.
    virtual void Release() = 0;
};

}  // namespace tav
