// Synthesises the source waves of the wave bank as WAV files: "beep",
// "click1" to "click16", and "snd" + voice + octave for voices 1 to 4 and
// octaves 0 to 9. The output is the same on every run.
//
// SOUND plays "snd<v><o>" looped at 64 x note samples per second. Each snd
// wave is a loop with a period of 512 / 2^o samples, so the pitch heard is
//     64 x note / (512 / 2^o) = note x 2^(o-3) Hz.
// See docs/wave-bank.md for the scale and the timbres.
//
// Usage: wavegen OUTPUT_FOLDER

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Samples per loop of the snd waves: a whole number of periods in every octave.
constexpr int kLoopSamples = 2048;
// Octave 3 has a period of 64 samples: 64 x note samples per second sound at note Hz.
constexpr int kOctave0Period = 512;
// The highest note value the system's own signals use; harmonics of it are kept
// below this pitch so that no note up to it folds back into the audible range.
constexpr double kHighestNote = 2000.0;
constexpr double kHarmonicCeilingHz = 16000.0;
constexpr double kLoopPeak = 0.6;

void PutLe(std::string& out, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit PCM WAV file.
std::string WavBytes(const std::vector<double>& samples) {
    std::string data;
    for (double s : samples) {
        double clamped = std::fmax(-1.0, std::fmin(1.0, s));
        auto v = static_cast<int16_t>(std::lround(clamped * 32767.0));
        PutLe(data, static_cast<uint16_t>(v), 2);
    }
    std::string out = "RIFF";
    PutLe(out, static_cast<uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, kRate, 4);
    PutLe(out, kRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

void Normalise(std::vector<double>& samples, double peak) {
    double max = 0.0;
    for (double s : samples) max = std::fmax(max, std::fabs(s));
    if (max == 0.0) return;
    for (double& s : samples) s *= peak / max;
}

// Amplitude of harmonic h (1 = the fundamental) in each voice's timbre.
double HarmonicAmplitude(int voice, int h) {
    switch (voice) {
    case 1:  // clear and bright: a few soft overtones over a strong fundamental
        return h == 1 ? 1.0 : h == 2 ? 0.5 : h == 3 ? 0.25 : h == 4 ? 0.12 : 0.0;
    case 2:  // soft, almost a pure tone
        return h == 1 ? 1.0 : h == 2 ? 0.1 : 0.0;
    case 3:  // hollow: odd harmonics, as a square wave
        return h % 2 == 1 ? 1.0 / h : 0.0;
    default:  // reedy: every harmonic, as a sawtooth
        return 1.0 / h;
    }
}

// One loop of voice v in octave o. Octave 9 would need a period of one
// sample, which cannot hold a tone; it keeps octave 8's two-sample period.
std::vector<double> NoteLoop(int voice, int octave) {
    const int period = kOctave0Period >> std::min(octave, 8);
    const double highestPitch = kHighestNote * std::ldexp(1.0, octave - 3);
    std::vector<double> samples(kLoopSamples, 0.0);
    if (period == 2) {
        for (int n = 0; n < kLoopSamples; ++n) samples[n] = n % 2 == 0 ? 1.0 : -1.0;
    } else {
        for (int h = 1; 2 * h < period; ++h) {
            if (h > 1 && h * highestPitch > kHarmonicCeilingHz) break;
            double amplitude = HarmonicAmplitude(voice, h);
            if (amplitude == 0.0) continue;
            for (int n = 0; n < kLoopSamples; ++n) {
                samples[n] += amplitude * std::sin(2.0 * kPi * h * n / period);
            }
        }
    }
    Normalise(samples, kLoopPeak);
    return samples;
}

// A short square-ish tone with soft edges, unlike any speech sound.
std::vector<double> Beep() {
    constexpr double pitch = 880.0;
    constexpr int length = kRate / 10;
    constexpr double fadeIn = 0.003 * kRate;
    constexpr double fadeOut = 0.010 * kRate;
    std::vector<double> samples(length, 0.0);
    for (int n = 0; n < length; ++n) {
        double t = static_cast<double>(n) / kRate;
        double s = 0.0;
        for (int h = 1; h * pitch < 8000.0; h += 2) s += std::sin(2.0 * kPi * h * pitch * t) / h;
        double envelope = std::fmin(1.0, std::fmin(n / fadeIn, (length - 1 - n) / fadeOut));
        samples[n] = s * envelope;
    }
    Normalise(samples, 0.5);
    return samples;
}

// A percussive tick: a noise transient and a fast-decaying tone whose pitch
// rises a quarter octave from one click number to the next (about 400 Hz to 5.4 kHz).
std::vector<double> Click(int number) {
    const double pitch = 400.0 * std::pow(2.0, (number - 1) / 4.0);
    constexpr int length = kRate * 12 / 1000;
    constexpr double decay = 0.0025;
    constexpr double noiseLength = 0.001;
    uint32_t seed = 12345u + static_cast<uint32_t>(number);
    std::vector<double> samples(length, 0.0);
    for (int n = 0; n < length; ++n) {
        double t = static_cast<double>(n) / kRate;
        seed = seed * 1664525u + 1013904223u;
        double noise = (static_cast<double>(seed >> 8) / static_cast<double>(1u << 24)) * 2.0 - 1.0;
        double s = std::sin(2.0 * kPi * pitch * t) * std::exp(-t / decay);
        if (t < noiseLength) s += 0.5 * noise * (1.0 - t / noiseLength);
        // The last millisecond fades out so the tick ends without a step.
        double tail = std::fmin(1.0, (length - 1 - n) / (0.001 * kRate));
        samples[n] = s * tail;
    }
    Normalise(samples, 0.6);
    return samples;
}

bool WriteWave(const std::filesystem::path& folder, const std::string& name, const std::vector<double>& samples) {
    const std::filesystem::path path = folder / (name + ".wav");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = WavBytes(samples);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "wavegen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wavegen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "wavegen: cannot create %s: %s\n", folder.string().c_str(), ec.message().c_str());
        return 1;
    }
    bool ok = WriteWave(folder, "beep", Beep());
    for (int n = 1; n <= 16; ++n) ok = WriteWave(folder, "click" + std::to_string(n), Click(n)) && ok;
    for (int voice = 1; voice <= 4; ++voice) {
        for (int octave = 0; octave <= 9; ++octave) {
            ok = WriteWave(folder, "snd" + std::to_string(voice) + std::to_string(octave), NoteLoop(voice, octave)) &&
                 ok;
        }
    }
    return ok ? 0 : 1;
}
