#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A 100 MB settings file for the start-up and write benches: "random" bytes,
// or "lines" of one short key each, with the voice switch at the end.
inline std::string BigSettings(const std::string& kind) {
    constexpr std::size_t kSize = 100u * 1000u * 1000u;
    std::string bytes;
    bytes.reserve(kSize + 64);
    if (kind == "random") {
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        while (bytes.size() < kSize) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int i = 0; i < 8; ++i) bytes += static_cast<char>((state >> (8 * i)) & 0xFF);
        }
    } else {
        bytes += "[sounds]\n";
        while (bytes.size() < kSize) bytes += "k=1\n";
        bytes += "[voice]\nvoiceallowed=1\n";
    }
    return bytes;
}
