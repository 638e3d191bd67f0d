/*
 * Plays the waves of a loaded bank through a shared OpenAL output, and keeps their timing when
 * there is none. Loading decodes each wave into memory; while an output is open, each wave also
 * has a buffer and a source made from that copy. Plays, stops and changes move a wave's expected
 * end time, and the device folds these times into one report to the output. The waves use the
 * device's context, so it must be set before they attach and cleared only after they detach.
 */
#include "platform/openal/openal_sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/error.h"
#include "platform/openal/wave_decoder.h"
#include "platform/speech_log.h"
#include "platform/wave_bank.h"

namespace tav {

namespace {

using Clock = std::chrono::steady_clock;

std::string AlErrorText(ALenum error) {
    const ALchar* text = alGetString(error);
    return text ? text : "OpenAL error " + std::to_string(error);
}

// Turns hundredths of a decibel into a linear gain: -600 gives 10^-0.3, about 0.5. At -10000 and
// below the result is true silence instead of the 0.00001 the formula would give.
float GainOf(int hundredthsOfDb) {
    if (hundredthsOfDb <= -10000) return 0.0f;
    if (hundredthsOfDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsOfDb / 2000.0));
}

}  // namespace

// One wave of the bank: samples, settings and, while attached, its OpenAL objects. A zero source_
// means there is no output, and the setters then only store the value for the next Attach.
// Destruction frees no OpenAL objects, so Detach must run first.
class OpenAlSoundDevice::OpenAlWave final : public Wave {
public:
    // frequency_ is declared before pcm_, so the rate is read from pcm before it is moved away.
    OpenAlWave(OpenAlSoundDevice& device, std::string name, bool looped, DecodedWave pcm)
        : device_(device), name_(std::move(name)), looped_(looped), frequency_(pcm.sampleRate),
          pcm_(std::move(pcm)) {}

    const std::string& Name() const override { return name_; }

    void SetLooped(bool looped) override {
        looped_ = looped;
        if (!source_) return;
        {
            ContextScope scope(device_.context_);
            alSourcei(source_, AL_LOOPING, looped ? AL_TRUE : AL_FALSE);
        }
        // A loop let go still finishes its round: at most one length from now.
        if (Sounding()) {
            // Max marks a loop with no known end. For a loop let go, the whole length is an upper
            // bound, so quiet is not reported too early.
            endsAt_ = looped ? Clock::time_point::max() : Clock::now() + Length();
            device_.SoundChanged();
        }
    }

    void SetFrequency(int samplesPerSecond) override {
        frequency_ = samplesPerSecond;
        if (!source_) return;
        {
            ContextScope scope(device_.context_);
            alSourcef(source_, AL_PITCH, Pitch());
        }
        // A slower rate stretches what is left; a whole length is the most.
        if (Sounding() && endsAt_ != Clock::time_point::max()) {
            // A wave of 1 s that is 0.4 s in and slowed to half its rate needs 1.2 s more; this
            // allows its new length, 2 s. Keeping the later time means a faster rate does not
            // shorten the estimate, which may only keep the output awake a little longer.
            endsAt_ = std::max(endsAt_, Clock::now() + Length());
            device_.SoundChanged();
        }
    }

    void SetVolume(int hundredthsOfDb) override {
        volume_ = hundredthsOfDb;
        if (!source_) return;
        ContextScope scope(device_.context_);
        alSourcef(source_, AL_GAIN, GainOf(volume_));
    }

    void Play(bool wait) override {
        if (device_.log_) {
            device_.log_->Write("sound", wait ? "play-wait" : "play",
                                "freq=" + std::to_string(frequency_) + " vol=" + std::to_string(volume_), name_);
        }
        const bool waits = wait && !looped_;
        const auto start = Clock::now();
        const auto end = start + Length();
        if (!source_) {
            if (waits) std::this_thread::sleep_until(end);
            return;
        }
        {
            ContextScope scope(device_.context_);
            // Clears any error left by an earlier call, so that the one read after the play
            // belongs to it.
            alGetError();
            ALenum error = AL_NO_ERROR;
            device_.output_->Start(&device_, [&] {
                alSourceRewind(source_);
                alSourcePlay(source_);
                error = alGetError();
            });
            endsAt_ = looped_ ? Clock::time_point::max() : end;
            // Called after Start has returned, because it calls one of the output's verbs, which
            // the function given to Start must not do.
            device_.SoundChanged();
            if (error != AL_NO_ERROR) throw Error("Cannot play the wave '" + name_ + "': " + AlErrorText(error));
        }
        // A waited play takes the wave's length, never more: a sound server
        // that stalls must not hold the keys up. What has not been heard by
        // then plays on.
        if (waits) std::this_thread::sleep_until(end);
    }

    void Stop() override {
        if (!source_) return;
        device_.output_->Stop(&device_, [&] {
            {
                ContextScope scope(device_.context_);
                alSourceStop(source_);
            }
            // Set before SoundChanged, which would otherwise still count this wave as sounding.
            // The report is made in here because the output decides from it whether buffered sound
            // can go.
            endsAt_ = Clock::time_point::min();
            device_.SoundChanged();
        });
    }

    // When the wave stops sounding as far as plays and stops tell: max while
    // it loops, a past time once stopped or ended.
    Clock::time_point EndsAt() const { return endsAt_; }

    // Creates the buffer and source in the device's context, with the settings
    // the wave has now.
    void Attach() {
        ContextScope scope(device_.context_);
        alGetError();
        alGenBuffers(1, &buffer_);
        ALenum error = alGetError();
        if (error == AL_NO_ERROR) {
            alBufferData(buffer_, pcm_.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm_.samples.data(),
                         static_cast<ALsizei>(pcm_.samples.size() * sizeof(int16_t)), pcm_.sampleRate);
            error = alGetError();
        }
        if (error == AL_NO_ERROR) {
            alGenSources(1, &source_);
            error = alGetError();
        }
        if (error != AL_NO_ERROR) {
            // Detach copes with a half-made wave: it deletes only objects whose names are not
            // zero, so the buffer is freed when making the source failed.
            Detach();
            throw Error("Cannot prepare the wave '" + name_ + "' for playing: " + AlErrorText(error));
        }
        // Waves are not placed in space: no distance, no panning.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer_));
        alSourcei(source_, AL_LOOPING, looped_ ? AL_TRUE : AL_FALSE);
        alSourcef(source_, AL_PITCH, Pitch());
        alSourcef(source_, AL_GAIN, GainOf(volume_));
    }

    // Frees the source before the buffer, since OpenAL refuses to delete a buffer that a source
    // still uses. Zeroing both names makes a second call harmless. The output is not told here;
    // that is left to the caller.
    void Detach() {
        if (!source_ && !buffer_) return;
        ContextScope scope(device_.context_);
        if (source_) {
            alSourceStop(source_);
            alDeleteSources(1, &source_);
        }
        if (buffer_) alDeleteBuffers(1, &buffer_);
        source_ = 0;
        buffer_ = 0;
        endsAt_ = Clock::time_point::min();
    }

private:
    // A rate of zero or below would freeze the source; the slowest rate played is 1.
    int EffectiveFrequency() const { return std::max(frequency_, 1); }

    float Pitch() const { return static_cast<float>(EffectiveFrequency()) / static_cast<float>(pcm_.sampleRate); }

    // Uses the frequency set now, not the wave's own rate: 44100 frames at 22050 last 2 s.
    Clock::duration Length() const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(pcm_.frames) / EffectiveFrequency()));
    }

    bool Sounding() const { return endsAt_ > Clock::now(); }

    OpenAlSoundDevice& device_;
    std::string name_;
    bool looped_;
    int frequency_;
    int volume_ = 0;
    // Kept after the upload, because Attach needs it again when the output is reopened after a
    // Release.
    DecodedWave pcm_;
    ALuint buffer_ = 0;
    ALuint source_ = 0;
    Clock::time_point endsAt_ = Clock::time_point::min();
};

OpenAlSoundDevice::OpenAlSoundDevice(SpeechLog* log) : log_(log) {}

OpenAlSoundDevice::~OpenAlSoundDevice() { Release(); }

void OpenAlSoundDevice::Initialize() {
    if (output_) return;
    audioError_.reset();
    OpenAlOutput::Failure failure;
    output_ = OpenAlOutput::Acquire(failure);
    if (!output_) {
        audioError_ =
            failure == OpenAlOutput::Failure::kNoDevice ? TextId::AudioOutputMissing : TextId::AudioOutputNotSetUp;
        return;
    }
    context_ = output_->Context();
    try {
        for (auto& wave : waves_) wave->Attach();
    } catch (...) {
        // Also frees the waves attached before the failing one and lets the output go, so a later
        // call starts afresh.
        CloseOutput();
        throw;
    }
    SoundChanged();
}

void OpenAlSoundDevice::SoundChanged() {
    if (!output_) return;
    // Starting from now keeps waves that have ended from pulling the time into the past. With ends
    // 1 s and 3 s away the output is told 3 s; with nothing playing it is told now.
    Clock::time_point last = Clock::now();
    for (const auto& wave : waves_) {
        // A looping wave keeps the output running until it is stopped.
        if (wave->EndsAt() == Clock::time_point::max()) {
            output_->Sounding(this);
            return;
        }
        last = std::max(last, wave->EndsAt());
    }
    output_->QuietFrom(this, last);
}

void OpenAlSoundDevice::LoadWaveBank(const std::string& path) {
    std::optional<ReportLine> damage;
    std::vector<WaveBankEntry> entries = ParseWaveBankPrefix(ReadWaveBankBytes(path), path, damage);
    // A file that is no wave bank at all leaves the waves loaded before.
    if (entries.empty() && damage) throw Error(std::vector<ReportLine>{*damage});

    // Every wave that decodes is kept; the ones that do not are named.
    std::vector<ReportLine> problems;
    if (damage) problems.push_back(*damage);
    std::vector<std::unique_ptr<OpenAlWave>> loaded;
    loaded.reserve(entries.size());
    for (WaveBankEntry& entry : entries) {
        DecodedWave pcm;
        try {
            pcm = DecodeWav(entry.data);
        } catch (const Error& e) {
            problems.push_back({TextId::WaveNotDecoded, {{entry.name, ReportPiece::Kind::Quote},
                                                         {path, ReportPiece::Kind::Path},
                                                         {e.what()}}});
            continue;
        }
        loaded.push_back(std::make_unique<OpenAlWave>(*this, entry.name, entry.looped, std::move(pcm)));
    }
    // The new waves are attached while the old ones are still in place, so a failure here leaves
    // the old bank playable.
    if (context_) {
        try {
            for (auto& wave : loaded) wave->Attach();
        } catch (...) {
            for (auto& wave : loaded) wave->Detach();
            throw;
        }
    }
    for (auto& wave : waves_) wave->Detach();
    waves_ = std::move(loaded);
    SoundChanged();
    if (problems.empty()) return;

    // A bank of broken waves would fill the screen; the first few tell enough.
    constexpr size_t kNamed = 5;
    // Damage to the file takes one of the five places. With 8 problems the first 5 are listed and
    // a last line counts the other 3.
    std::vector<ReportLine> message(problems.begin(), problems.begin() + std::min(problems.size(), kNamed));
    if (problems.size() > kNamed) {
        message.push_back({TextId::MoreWavesNotDecoded, {{std::to_string(problems.size() - kNamed)}}});
    }
    throw Error(std::move(message));
}

// The first match in bank order wins. The reference is valid until LoadWaveBank replaces the
// waves.
Wave& OpenAlSoundDevice::Find(const std::string& name) {
    for (auto& wave : waves_) {
        if (SameWaveName(wave->Name(), name)) return *wave;
    }
    throw Error(TextId::WaveNotFound, {{name, ReportPiece::Kind::Quote}});
}

void OpenAlSoundDevice::Release() { CloseOutput(); }

// The order matters: detaching needs the context, which may go with the output once its last
// holder lets go. Forget is needed because the output can live on in other hands and would still
// count this client.
void OpenAlSoundDevice::CloseOutput() {
    for (auto& wave : waves_) wave->Detach();
    if (output_) output_->Forget(this);
    output_.reset();
    context_ = nullptr;
}

}  // namespace tav
