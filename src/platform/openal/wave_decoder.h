#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tav {

// A wave's sound as 16-bit samples, interleaved when it has two channels.
struct DecodedWave {
    int sampleRate = 0;
    int channels = 0;
    size_t frames = 0;
    std::vector<int16_t> samples;
};

// Decodes the bytes of a WAV file (any sample format libsndfile reads inside a
// WAV container) with one or two channels. Throws tav::Error with the reason
// only; the caller names the file and the wave.
DecodedWave DecodeWav(const std::string& bytes);

}  // namespace tav
