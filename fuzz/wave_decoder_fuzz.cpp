#include <string>

#include "fuzz_file.h"
#include "platform/error.h"
#include "platform/openal/wave_decoder.h"

// The waves of a bank are WAV files that the sound device decodes as it loads
// the bank: a damaged one must be refused, never read out of bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const tav::DecodedWave wave = tav::DecodeWav(bytes);
        FUZZ_CHECK(wave.channels == 1 || wave.channels == 2);
        FUZZ_CHECK(wave.sampleRate > 0 && wave.frames > 0);
        FUZZ_CHECK(wave.samples.size() == wave.frames * static_cast<size_t>(wave.channels));
    } catch (const tav::Error& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }
    return 0;
}
