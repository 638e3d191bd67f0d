#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tav {

// The wave bank file ("sounds.dat"): a container of named waves, each holding
// the bytes of a standard WAV file. The container neither decodes nor checks
// the WAV bytes; the sound device does that when it loads the bank.
//
// Layout, little-endian:
//   "TAVWAVES", uint32 version (1), uint32 wave count,
//   per wave: uint16 name length, name (ASCII), uint8 looped (0 or 1),
//             uint32 data length, data (a WAV file).
// Nothing follows the last wave.

struct WaveBankEntry {
    std::string name;
    bool looped = false;
    std::string data;
};

inline constexpr char kWaveBankMagic[] = "TAVWAVES";
inline constexpr unsigned kWaveBankVersion = 1;

// wave_bank.cpp

// Reads a bank file. Throws tav::Error naming the file, and the wave where one
// is at fault: "<file> is not a wave bank", "<file> is truncated at wave 'x'".
std::vector<WaveBankEntry> ReadWaveBank(const std::string& path);

// The same over bytes already in memory; fileName is only used in messages.
std::vector<WaveBankEntry> ParseWaveBank(const std::string& bytes, const std::string& fileName);

// The waves before the first damage, in order; damage is the report that
// ParseWaveBank would throw (none for a whole bank). A file that is no wave
// bank at all gives no waves.
std::vector<WaveBankEntry> ParseWaveBankPrefix(const std::string& bytes, const std::string& fileName,
                                               std::optional<ReportLine>& damage);

// The largest bank read: the real ones hold a few megabytes.
inline constexpr std::uint64_t kWaveBankSizeLimit = 64u << 20;

// The file's bytes; throws "Cannot read the wave bank <file>: <reason>", also
// for a file larger than the limit (refused without reading it) and for one
// that is no plain file.
std::string ReadWaveBankBytes(const std::string& path);

// Throws tav::Error when an entry cannot be stored (a name that is empty, too
// long, not printable ASCII, or held twice ignoring case; data over 4 GiB).
std::string SerializeWaveBank(const std::vector<WaveBankEntry>& waves);

// Replaces the file atomically (ReplaceFileAtomically), so a failed write
// never leaves a half bank behind.
void WriteWaveBank(const std::string& path, const std::vector<WaveBankEntry>& waves);

// ASCII case-insensitive comparison, as wave names are looked up.
bool SameWaveName(const std::string& a, const std::string& b);

}  // namespace tav
