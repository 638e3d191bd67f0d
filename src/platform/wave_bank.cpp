/*
 * Converts a wave bank between its file bytes and a list of named waves. Reading takes the whole
 * file into memory, then walks it once from front to back, and the first damage found ends the
 * walk. One parser returns the waves that came before the damage together with a report; the
 * strict one built on it throws that report instead. Writing applies the same rules on names and
 * duplicates before any file is touched, so both directions must change together when the layout
 * does.
 */
#include "platform/wave_bank.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/read_file.h"

namespace tav {

namespace {

// The array's size counts the terminating zero, which is not part of the file.
constexpr size_t kMagicSize = sizeof(kWaveBankMagic) - 1;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts only printable ASCII without the space, 0x21 to 0x7E. The unsigned loop variable keeps
// bytes from 0x80 up from turning negative where char is signed.
bool IsValidName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// Reads little-endian fields and reports how far it got.
class Cursor {
public:
    // Keeps a reference, so the bytes must outlive the cursor.
    explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

    // Must succeed before Uint or Bytes is called with the same size, as neither checks. That
    // keeps pos_ within the size, so the subtraction cannot wrap, whereas pos_ + n could for a
    // huge n.
    bool Has(size_t n) const { return bytes_.size() - pos_ >= n; }
    size_t Remaining() const { return bytes_.size() - pos_; }

    // The width is at most 4. Bytes 02 01 with width 2 give 2 + (1 << 8) = 258. Without the cast
    // to unsigned char, a byte such as 0xFF could be sign-extended and set all higher bits.
    uint32_t Uint(size_t width) {
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        }
        pos_ += width;
        return v;
    }

    std::string Bytes(size_t n) {
        std::string s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }

private:
    const std::string& bytes_;
    size_t pos_ = 0;
};

// The counterpart of Cursor::Uint, lowest byte first: 258 in width 2 becomes 02 01. Higher bits
// are dropped silently, so callers check the range first.
void PutUint(std::string& out, uint32_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Ignores case for ASCII letters only, independent of the locale: "Bell" equals "BELL".
bool SameWaveName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::vector<WaveBankEntry> ParseWaveBankPrefix(const std::string& bytes, const std::string& fileName,
                                               std::optional<ReportLine>& damage) {
    damage.reset();
    std::vector<WaveBankEntry> waves;
    const ReportPiece file{fileName, ReportPiece::Kind::Path};
    // Fills in the report, file name first as %1, and hands over the waves completed so far. The
    // list is moved out, so the caller must return at once.
    auto damaged = [&](TextId text, std::vector<ReportPiece> more = {}) {
        std::vector<ReportPiece> pieces{file};
        for (ReportPiece& piece : more) pieces.push_back(std::move(piece));
        damage = ReportLine{text, std::move(pieces)};
        return std::move(waves);
    };
    if (bytes.size() < kMagicSize || bytes.compare(0, kMagicSize, kWaveBankMagic) != 0) {
        return damaged(TextId::WaveBankNotABank);
    }
    Cursor in(bytes);
    in.Bytes(kMagicSize);
    if (!in.Has(8)) return damaged(TextId::WaveBankTruncated);
    uint32_t version = in.Uint(4);
    if (version != kWaveBankVersion) return damaged(TextId::WaveBankVersion, {{std::to_string(version)}});
    uint32_t count = in.Uint(4);

    // The count is not used to reserve memory: a damaged, huge one just runs into the end of the
    // bytes. A record is name length (2), name, loop flag (1), data length (4), data; a wave "ab"
    // with 3 data bytes takes 2 + 2 + 1 + 4 + 3 = 12.
    for (uint32_t i = 0; i < count; ++i) {
        // Until the name has been read and found valid, reports identify the wave by its number,
        // counted from 1.
        const ReportPiece number{std::to_string(i + 1)};
        if (!in.Has(2)) return damaged(TextId::WaveBankTruncatedAtNumber, {number});
        size_t nameLength = in.Uint(2);
        if (!in.Has(nameLength)) return damaged(TextId::WaveBankTruncatedAtNumber, {number});
        WaveBankEntry wave;
        wave.name = in.Bytes(nameLength);
        if (!IsValidName(wave.name)) return damaged(TextId::WaveBankDamagedAtNumber, {number});
        const ReportPiece name{wave.name, ReportPiece::Kind::Quote};
        if (!in.Has(5)) return damaged(TextId::WaveBankTruncatedAtWave, {name});
        uint32_t looped = in.Uint(1);
        if (looped > 1) return damaged(TextId::WaveBankDamagedAtWave, {name});
        wave.looped = looped == 1;
        size_t dataLength = in.Uint(4);
        // Checked before anything is allocated, so a damaged length cannot ask for gigabytes.
        if (!in.Has(dataLength)) return damaged(TextId::WaveBankTruncatedAtWave, {name});
        wave.data = in.Bytes(dataLength);
        // Checked before the wave is added, so the returned list never holds two waves of one
        // name.
        for (const WaveBankEntry& earlier : waves) {
            if (SameWaveName(earlier.name, wave.name)) return damaged(TextId::WaveBankWaveTwice, {name});
        }
        waves.push_back(std::move(wave));
    }
    if (in.Remaining() != 0) return damaged(TextId::WaveBankTrailingData);
    return waves;
}

// All or nothing: the waves read before the damage are discarded with the exception.
std::vector<WaveBankEntry> ParseWaveBank(const std::string& bytes, const std::string& fileName) {
    std::optional<ReportLine> damage;
    std::vector<WaveBankEntry> waves = ParseWaveBankPrefix(bytes, fileName, damage);
    if (damage) throw Error(std::vector<ReportLine>{*damage});
    return waves;
}

std::string ReadWaveBankBytes(const std::string& path) {
    auto fail = [&](int error) { throw FileError(TextId::WaveBankUnreadable, path, error); };
    int error = 0;
    std::uint64_t size = 0;
    Descriptor file(OpenPlainFile(path, error, &size));
    if (file.get() < 0) fail(error);
    // Refused before a byte is read: a bank of this size is no bank of ours.
    if (size > kWaveBankSizeLimit) fail(kFileTooLarge);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    // A read may deliver less than asked or be interrupted by a signal, so it repeats until the
    // size taken at opening is reached or the file ends.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A file cut short meanwhile is parsed as far as it goes; one that grew is read as it was.
    bytes.resize(filled);
    return bytes;
}

std::vector<WaveBankEntry> ReadWaveBank(const std::string& path) {
    return ParseWaveBank(ReadWaveBankBytes(path), path);
}

std::string SerializeWaveBank(const std::vector<WaveBankEntry>& waves) {
    std::string out(kWaveBankMagic, kMagicSize);
    PutUint(out, kWaveBankVersion, 4);
    PutUint(out, static_cast<uint32_t>(waves.size()), 4);
    for (size_t i = 0; i < waves.size(); ++i) {
        const WaveBankEntry& wave = waves[i];
        // The name length is stored in two bytes, hence the limit of 0xFFFF.
        if (!IsValidName(wave.name) || wave.name.size() > 0xFFFF) {
            throw Error("The wave name '" + wave.name + "' cannot be stored in a wave bank");
        }
        for (size_t j = 0; j < i; ++j) {
            if (SameWaveName(waves[j].name, wave.name)) {
                throw Error("The wave '" + wave.name + "' is given twice");
            }
        }
        if (wave.data.size() > 0xFFFFFFFFu) {
            throw Error("The wave '" + wave.name + "' is too long for a wave bank");
        }
        PutUint(out, static_cast<uint32_t>(wave.name.size()), 2);
        out += wave.name;
        PutUint(out, wave.looped ? 1 : 0, 1);
        PutUint(out, static_cast<uint32_t>(wave.data.size()), 4);
        out += wave.data;
    }
    return out;
}

// The bytes are built before the replacement starts, so a wave that cannot be stored throws while
// the old file is still untouched.
void WriteWaveBank(const std::string& path, const std::vector<WaveBankEntry>& waves) {
    ReplaceFileAtomically(path, SerializeWaveBank(waves));
}

}  // namespace tav
