#pragma once
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/sound_device.h"

namespace tavtest {

class RecordingSoundDevice;

// A wave that writes every call into its device's log and remembers its settings.
class RecordingWave : public tav::Wave {
public:
    RecordingWave(RecordingSoundDevice& device, std::string name) : device_(device), name_(std::move(name)) {}

    const std::string& Name() const override { return name_; }
    void SetLooped(bool looped) override;
    void SetFrequency(int samplesPerSecond) override;
    void SetVolume(int hundredthsOfDb) override;
    void Play(bool wait) override;
    void Stop() override;

    bool looped = false;
    int frequency = 0;
    int volume = 0;
    // True from a play without waiting until a stop; a play that waits has ended when it returns.
    bool playing = false;

private:
    RecordingSoundDevice& device_;
    std::string name_;
};

// A sound device that knows a fixed set of wave names and records every call
// as one line: "find snd13", "snd13 looped", "snd13 frequency 25600",
// "snd13 volume -500", "snd13 play", "beep play wait", "snd13 stop".
class RecordingSoundDevice : public tav::SoundDevice {
public:
    explicit RecordingSoundDevice(const std::set<std::string>& names) {
        for (const auto& name : names) waves_.emplace(Lower(name), std::make_unique<RecordingWave>(*this, name));
    }

    void Initialize() override { calls.push_back("initialize"); }
    void LoadWaveBank(const std::string& path) override {
        calls.push_back("load " + path);
        if (!loadError.empty()) throw tav::Error(loadError);
    }
    void Release() override { calls.push_back("release"); }

    tav::Wave& Find(const std::string& name) override {
        calls.push_back("find " + name);
        auto it = waves_.find(Lower(name));
        if (it == waves_.end()) throw tav::Error(tav::TextId::WaveNotFound, {{name, tav::ReportPiece::Kind::Quote}});
        return *it->second;
    }

    RecordingWave& wave(const std::string& name) { return *waves_.at(Lower(name)); }

    // The bank no longer holds this wave, as a damaged bank may lack any.
    void Drop(const std::string& name) { waves_.erase(Lower(name)); }

    std::vector<std::string> PlayingWaves() const {
        std::vector<std::string> names;
        for (const auto& [key, wave] : waves_)
            if (wave->playing) names.push_back(wave->Name());
        return names;
    }

    std::vector<std::string> calls;
    // When set, LoadWaveBank throws it after keeping its waves, as a bank with
    // waves that do not decode does.
    std::string loadError;

private:
    static std::string Lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    }

    std::map<std::string, std::unique_ptr<RecordingWave>> waves_;
};

inline void RecordingWave::SetLooped(bool value) {
    looped = value;
    device_.calls.push_back(name_ + (value ? " looped" : " not looped"));
}

inline void RecordingWave::SetFrequency(int samplesPerSecond) {
    frequency = samplesPerSecond;
    device_.calls.push_back(name_ + " frequency " + std::to_string(samplesPerSecond));
}

inline void RecordingWave::SetVolume(int hundredthsOfDb) {
    volume = hundredthsOfDb;
    device_.calls.push_back(name_ + " volume " + std::to_string(hundredthsOfDb));
}

inline void RecordingWave::Play(bool wait) {
    playing = !wait;
    device_.calls.push_back(name_ + (wait ? " play wait" : " play"));
}

inline void RecordingWave::Stop() {
    playing = false;
    device_.calls.push_back(name_ + " stop");
}

}  // namespace tavtest
