#include <string>
#include <vector>

#include "fuzz_file.h"
#include "platform/error.h"
#include "platform/wave_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = tavfuzz::WriteInput("sounds.dat", data, size);
    std::vector<tav::WaveBankEntry> waves;
    try {
        waves = tav::ReadWaveBank(path);
    } catch (const tav::Error& e) {
        // Every complaint names the bank.
        FUZZ_CHECK(std::string(e.what()).rfind(path + " ", 0) == 0);
        return 0;
    }
    // A bank that reads writes back to the very same bytes.
    FUZZ_CHECK(tav::SerializeWaveBank(waves) == bytes);
    for (size_t i = 0; i < waves.size(); ++i)
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(!tav::SameWaveName(waves[i].name, waves[j].name));
    return 0;
}
