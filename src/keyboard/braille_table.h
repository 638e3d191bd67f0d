#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// A prefix cell such as the capital sign: its name always begins with "#".
struct brlpreftype {
    std::string name;
    std::string dots;
};

// One cell of the braille table; prefix is empty for cells read without one.
struct brlchartype {
    std::string prefix;
    std::string text;
    std::string dots;
};

// The words spoken for one character code.
struct echokeytype {
    std::uint8_t code = 0;
    std::string text;
};

// The braille table and the key-text table, loaded once at start-up. Dot
// strings name the dots of a cell in ascending order ("12456"); a single
// space stands for the space bar pressed alone. All text is code page 1250.
struct BrailleTables {
    static constexpr int kPrefixSlots = 10;
    static constexpr int kCharacterSlots = 256;
    // A table file fills no more than this many character slots.
    static constexpr int kCharacterFileLimit = 254;
    static constexpr int kKeyTextSlots = 256;

    std::array<brlpreftype, kPrefixSlots> prefixTable{};
    int prefixCount = 0;
    std::array<brlchartype, kCharacterSlots> characterTable{};
    int characterCount = 0;
    std::array<echokeytype, kKeyTextSlots> keyTextTable{};

    // Both loaders start from empty tables and throw tav::Error when the file
    // cannot be opened or read (Cannot read the file "<name>": File not found,
    // when it is missing); the entries read before a failure stay loaded.
    void LoadBrailleTable(const std::string& fileName);
    // Also throws "'<code part>' is not a valid integer value (<file>, line <n>)"
    // at the first line whose code is not an integer, the code part quoted by
    // QuoteForReport.
    void LoadKeyTexts(const std::string& fileName);

    // Translates one cell under the prefix in force and updates it (the
    // keyboard's prefix, keyboard/chord.h); the empty result means the cell
    // typed nothing.
    std::string DecodeChord(const std::string& dots, std::string& currentPrefix) const;
    // The spoken text of a character code; none when no slot holds the code.
    std::optional<std::string> KeyTextOf(unsigned char code) const;
};

// A piece of a file as an error box can show it: at most its first limit
// bytes, then "..." when it is longer; control bytes and the bytes code page
// 1250 leaves undefined written as \xNN, a backslash as \\.
std::string QuoteForReport(std::string_view text, std::size_t limit = 80);

// The integers a key-text file may give as codes: an optional sign and either
// decimal digits or "$" and hexadecimal digits, within 32 bits, nothing else
// (no blanks). Hexadecimal values wrap as 32-bit two's complement.
std::optional<std::int32_t> ParseKeyCode(const std::string& text);

}  // namespace tav
