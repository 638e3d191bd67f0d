/*
 * Converts text between code page 1250 and UTF-8, one character at a time by way of its Unicode
 * code point. One constant table serves both directions: it is indexed by byte on the way out and
 * searched by code point on the way in. Input that has no counterpart or is malformed turns into
 * '?' instead of an error.
 */
#include "platform/cp1250.h"

#include <array>

namespace tav {
namespace {

// Unicode code points of bytes 0x80 to 0xFF; 0 marks the bytes the code page leaves undefined.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The lead byte holds the highest bits and tells the length; each further byte holds six more.
// 0x0141 gives 0xC5 0x81.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

char32_t Cp1250ToUnicode(unsigned char byte) {
    if (byte < 0x80) return byte;
    char16_t c = kHighHalf[byte - 0x80];
    // Undefined bytes pass through as the C1 control of the same value, as Qt does.
    return c != 0 ? c : byte;
}

// A returned '?' may be a real question mark or a missing character, so a caller that must tell
// them apart compares c with '?' itself.
char UnicodeToCp1250(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    // ASCII has returned already, so c is at least 0x80 and cannot match the 0 entries of
    // undefined bytes. Byte 0x81 therefore becomes U+0081 one way, but U+0081 becomes '?' the
    // other way.
    for (int i = 0; i < 128; ++i) {
        if (kHighHalf[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::string Cp1250ToUtf8(std::string_view text) {
    std::string out;
    // Only a first guess: some characters of the table, such as 0x20AC, need three bytes, and the
    // string then grows.
    out.reserve(text.size() * 2);
    for (unsigned char b : text) AppendUtf8(out, Cp1250ToUnicode(b));
    return out;
}

std::string Utf8ToCp1250(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = text[i];
        char32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else { out += '?'; ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) { ok = false; break; }
            // Each continuation byte adds six bits: 0xC5 0x81 gives (5 << 6) | 1 = 0x141, found at
            // index 35, so byte 0xA3.
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Only the lead byte is given up, so a good character right after a broken sequence
        // survives: 0xC5 followed by 'a' gives "?a".
        if (!ok) { out += '?'; ++i; continue; }
        out += UnicodeToCp1250(c);
        i += extra + 1;
    }
    return out;
}

}  // namespace tav
