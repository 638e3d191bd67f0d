/*
 * Fills the braille table and the key-text table from files and answers lookups in them.
 * LineReader hands both loaders lines already stripped of their endings and in code page 1250.
 * LoadBrailleTable sorts lines by the section they stand in; LoadKeyTexts parses each line's code
 * with ParseKeyCode and quotes a bad one through QuoteForReport. DecodeChord and KeyTextOf search
 * from the first slot on, so of two entries that match equally the earlier one wins.
 */
#include "keyboard/braille_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/read_file.h"

namespace tav {
namespace {

Error ReadError(const std::string& fileName, int error) {
    if (error == ENOENT) return Error(TextId::FileMissing, {{fileName, ReportPiece::Kind::Path}});
    return FileError(TextId::FileUnreadable, fileName, error);
}

// Reads a text file line by line. Lines end in CR LF; a lone LF is accepted
// too, so one trailing CR is all that is stripped. A file that begins with a
// UTF-8 byte-order mark (an editor may add one) is UTF-8: its lines are
// converted to code page 1250, as the rest of the program's text is.
class LineReader {
public:
    // Opens the file or throws. A constructor that throws gets no destructor call, so the
    // destructor never meets a null file_, and the descriptor must be closed by hand when fdopen
    // fails.
    explicit LineReader(const std::string& fileName) : fileName_(fileName) {
        int error = 0;
        const int fd = OpenPlainFile(fileName, error);
        if (fd < 0) throw ReadError(fileName_, error);
        file_ = ::fdopen(fd, "rb");
        if (file_ == nullptr) {
            // Taken before close, which may overwrite errno.
            error = errno;
            ::close(fd);
            throw ReadError(fileName_, error);
        }
    }
    ~LineReader() { std::fclose(file_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Gives false only when no byte was left to read. An empty line gives true with empty text,
    // and a last line without a line end still counts.
    bool Next(std::string& line) {
        line.clear();
        bool readAny = false;
        int c;
        while ((c = std::getc(file_)) != EOF) {
            readAny = true;
            if (c == '\n') break;
            line += static_cast<char>(c);
        }
        if (std::ferror(file_)) throw ReadError(fileName_, errno);
        if (!readAny) return false;
        ++lineNumber_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The mark is looked for in the first line alone, but utf8_ stays set, so later lines are
        // converted too. A line shorter than the mark simply does not match.
        if (lineNumber_ == 1 && line.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0) {
            utf8_ = true;
            line.erase(0, kUtf8Mark.size());
        }
        if (utf8_) line = Utf8ToCp1250(line);
        return true;
    }

    // The number of the line Next returned last, counting from 1.
    long LineNumber() const { return lineNumber_; }

private:
    static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    std::string fileName_;
    std::FILE* file_ = nullptr;
    long lineNumber_ = 0;
    bool utf8_ = false;
};

// The part before the first "=" and the part after it; a line without "="
// gives its whole text to both.
std::pair<std::string, std::string> SplitDefinition(const std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) return {line, line};
    return {line.substr(0, equals), line.substr(equals + 1)};
}

// Drops the first and last characters: "[prefixes]" gives "prefixes". A lone "[" gives an empty
// name, which matches no section.
std::string SectionName(const std::string& header) {
    return header.size() < 2 ? std::string() : header.substr(1, header.size() - 2);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string QuoteForReport(std::string_view text, std::size_t limit) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The limit counts bytes of text, not of the result, where a control byte takes four
    // characters.
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // Where char is signed, a letter such as 0xE1 would be negative and pass for a control
        // byte in the test below.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Control bytes and the five bytes code page 1250 leaves undefined.
        const bool hidden = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x83 || byte == 0x88 ||
                            byte == 0x90 || byte == 0x98;
        if (byte == '\\') {
            out += "\\\\";
        } else if (hidden) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

// "$41" gives 65, "$FFFFFFFF" and "-$1" both give -1; an empty text, a lone sign or a lone "$"
// gives none.
std::optional<std::int32_t> ParseKeyCode(const std::string& text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos < text.size() && text[pos] == '$') {
        ++pos;
        if (pos == text.size()) return std::nullopt;
        std::uint64_t value = 0;
        for (; pos < text.size(); ++pos) {
            const int digit = HexDigit(text[pos]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Tested after each digit, so value fits 32 bits before the next multiplication and
            // cannot overflow 64, however long the text is.
            if (value > UINT32_MAX) return std::nullopt;
        }
        auto bits = static_cast<std::uint32_t>(value);
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (pos == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Lets 2147483648 itself through, because it is valid after a minus sign; without one the
        // test below the loop refuses it.
        if (value > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void BrailleTables::LoadBrailleTable(const std::string& fileName) {
    // A table loaded over another must not inherit its prefixes.
    prefixCount = 0;
    characterCount = 0;
    LineReader reader(fileName);
    std::string line;
    bool haveHeader = false;
    while (!haveHeader && reader.Next(line)) haveHeader = !line.empty() && line[0] == '[';
    // Both loops share line: the inner one stops at a header and leaves it there for the outer one
    // to name the next section. Text before the first header and sections with other names are
    // passed over.
    while (haveHeader) {
        const std::string section = SectionName(line);
        const bool prefixes = section == "prefixes";
        // A section named with a leading "#" holds the cells typed under that prefix; its name is
        // stored in each entry for DecodeChord to compare.
        const bool characters = section == "characters" || (!section.empty() && section[0] == '#');
        // A later prefixes section replaces an earlier one, while character sections add up until
        // the limit.
        if (prefixes) prefixCount = 0;
        haveHeader = false;
        while (reader.Next(line)) {
            if (!line.empty() && line[0] == '[') {
                haveHeader = true;
                break;
            }
            if (prefixes) {
                if (line.empty() || line[0] != '#' || prefixCount == kPrefixSlots) continue;
                auto [name, dots] = SplitDefinition(line);
                prefixTable[prefixCount++] = {std::move(name), std::move(dots)};
            } else if (characters) {
                if (line.empty() || characterCount == kCharacterFileLimit) continue;
                auto [text, dots] = SplitDefinition(line);
                const std::string prefix = section == "characters" ? std::string() : section;
                characterTable[characterCount++] = {prefix, std::move(text), std::move(dots)};
            }
        }
    }
}

void BrailleTables::LoadKeyTexts(const std::string& fileName) {
    keyTextTable.fill(echokeytype{});
    LineReader reader(fileName);
    std::string line;
    int slot = 0;
    // Reading ends once the slots are full, so lines beyond that are not checked for a valid code
    // either.
    while (slot < kKeyTextSlots && reader.Next(line)) {
        if (line.empty()) continue;
        const auto equals = line.find('=');
        // A line without "=" has no code part; the whole line is what is shown as wrong.
        const std::string codeText = equals == std::string::npos ? line : line.substr(0, equals);
        const auto code = equals == std::string::npos ? std::nullopt : ParseKeyCode(codeText);
        if (!code) {
            throw Error(TextId::NotAnInteger, {{QuoteForReport(codeText), ReportPiece::Kind::Quote},
                                               {fileName, ReportPiece::Kind::Path},
                                               {std::to_string(reader.LineNumber())}});
        }
        // Only the low byte of the code is kept: 321 is 0x141 and is stored as 0x41, and -1 as
        // 0xFF.
        keyTextTable[slot++] = {static_cast<std::uint8_t>(static_cast<std::uint32_t>(*code) & 0xFF),
                                line.substr(equals + 1)};
    }
}

// Prefix cells are searched first, so dots listed in both tables set a prefix. Under "#cap" the
// next character found gives its text and clears the prefix; another prefix lasts until the space
// or a new prefix cell. A cell found in neither table types nothing and leaves the prefix as it
// was.
std::string BrailleTables::DecodeChord(const std::string& dots, std::string& currentPrefix) const {
    if (dots == " ") {
        currentPrefix.clear();
        return " ";
    }
    // No chord in progress: a release after the chord's first one must type
    // nothing, even where a malformed table holds a cell with empty dots.
    if (dots.empty()) return std::string();
    for (int i = 0; i < prefixCount; ++i) {
        if (prefixTable[i].dots == dots) {
            currentPrefix = prefixTable[i].name;
            return std::string();
        }
    }
    for (int i = 0; i < characterCount; ++i) {
        const brlchartype& entry = characterTable[i];
        if (entry.dots == dots && entry.prefix == currentPrefix) {
            if (currentPrefix == "#cap") currentPrefix.clear();
            return entry.text;
        }
    }
    return std::string();
}

// Free slots hold code 0 with empty text, so while one is left, code 0 gives empty text instead of
// none when no line defines it.
std::optional<std::string> BrailleTables::KeyTextOf(unsigned char code) const {
    for (const echokeytype& slot : keyTextTable) {
        if (slot.code == code) return slot.text;
    }
    return std::nullopt;
}

}  // namespace tav
