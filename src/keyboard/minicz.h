#pragma once
#include <array>

namespace tav {

// The Czech and Slovak accented letters in eight encodings, one row each:
// pairs lower case then upper case in the order á ä č ď é ě í ĺ ľ ň ó ô ö ŕ ř
// š ť ú ů ü ý ž, then one character that is not a letter. Rows: 0 Kamenický,
// 1 CP852, 2 Windows-1250, 3 ISO 8859-2, 4 KOI8-ČS, 5 Mac Central European,
// 6 CP437 (missing letters as their base letters), 7 seven-bit ASCII.
constexpr int kCzechLetterRowLength = 45;
constexpr int kCzechLetterRows = 8;
constexpr int kWindows1250Row = 2;
extern const std::array<std::array<unsigned char, kCzechLetterRowLength>, kCzechLetterRows>
    czechLetterTable;

// A to Z, or an upper-case Czech or Slovak letter of the encoding's row.
bool IsUpperLetter(unsigned char c, int encodingIndex);

}  // namespace tav
