#include <algorithm>
#include <exception>
#include <limits>

#include "platform/error.h"
#include "runtime/runtime.h"

namespace tav {
namespace {

constexpr size_t kMaxVoices = 255;
constexpr int64_t kFrequencyPerNote = 64;

// Used while an error is already on its way: a failing stop must not hide it.
void StopQuietly(const std::vector<Wave*>& waves) {
    for (Wave* wave : waves) {
        try {
            wave->Stop();
        } catch (...) {
        }
    }
}

}  // namespace

Wave* Runtime::FindWave(const std::string& name) {
    // A damaged bank would otherwise put the same report in front of every
    // key that sounds: it is told the first time, and the sound is then left out.
    if (missingWaves_.count(name)) return nullptr;
    try {
        if (!sound_) throw Error(TextId::WaveNotFound, {{name, ReportPiece::Kind::Quote}});
        return &sound_->Find(name);
    } catch (...) {
        missingWaves_.insert(name);
        throw;
    }
}

void Runtime::Sound(const std::vector<double>& notes, double octave, double duration) {
    if (!state.deviceSoundsOn) return;
    if (octave > 9) octave = state.lastOctave;
    if (!(duration >= 0)) duration = state.lastDuration;
    state.lastOctave = static_cast<uint8_t>(TruncateToInteger(octave));
    state.lastDuration = static_cast<int32_t>(
        std::min<int64_t>(TruncateToInteger(duration), std::numeric_limits<int32_t>::max()));
    const std::string octaveText = std::to_string(state.lastOctave);

    state.noteSounding = true;
    std::vector<Wave*> started;
    try {
        const size_t voices = std::min(notes.size(), kMaxVoices);
        for (size_t v = 1; v <= voices; ++v) {
            Wave* found = FindWave("snd" + std::to_string(v) + octaveText);
            if (!found) continue;
            Wave& wave = *found;
            started.push_back(&wave);
            int64_t note = TruncateToInteger(notes[v - 1]);
            if (note == 0) note = 2;
            // Rates beyond an int are no device's; they saturate rather than wrap.
            note = std::clamp<int64_t>(note, std::numeric_limits<int>::min() / kFrequencyPerNote,
                                       std::numeric_limits<int>::max() / kFrequencyPerNote);
            wave.SetLooped(true);
            wave.SetFrequency(static_cast<int>(note * kFrequencyPerNote));
            wave.SetVolume(state.soundVolume);
            wave.Play(false);
        }
        // Nothing sounds: there is no note to wait for.
        if (started.empty()) {
            state.noteSounding = false;
            return;
        }
        if (state.lastDuration > 0) host_.EnableTimer(state.lastDuration);
        pump_.ProcessPending();
        while (state.noteSounding) {
            if (host_.KeyWaiting()) {
                state.noteSounding = false;
                host_.DisableTimer();
                break;
            }
            pump_.WaitAndProcess();
        }
    } catch (...) {
        // Looped voices already started would otherwise sound for ever.
        StopQuietly(started);
        state.noteSounding = false;
        throw;
    }
    std::exception_ptr firstFailure;
    for (Wave* wave : started) {
        try {
            wave->Stop();
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

void Runtime::Beep() {
    if (!state.deviceSoundsOn) return;
    Wave* wave = FindWave("beep");
    if (!wave) return;
    wave->SetVolume(state.soundVolume);
    wave->Play(true);
}

void Runtime::Click(double n) {
    if (!state.deviceSoundsOn) return;
    Wave* wave = FindWave("click" + std::to_string(TruncateToInteger(n)));
    if (!wave) return;
    wave->SetVolume(state.soundVolume);
    wave->Play(true);
}

void Runtime::TimerTimer() {
    state.noteSounding = false;
    host_.DisableTimer();
}

}  // namespace tav
