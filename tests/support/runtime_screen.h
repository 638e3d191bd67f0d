#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "runtime/runtime.h"

namespace tavtest {

// A line that has been printed on: the text padded with blanks to 80 characters.
inline std::string Printed(const std::string& text) {
    std::string line = text;
    if (line.size() < 80) line.resize(80, ' ');
    return line;
}

// The same line as the windows show it: UTF-8 in and out.
inline std::string PrintedUtf8(const std::string& utf8) {
    return tav::Cp1250ToUtf8(Printed(tav::Utf8ToCp1250(utf8)));
}

inline std::string ScreenPicture(const std::vector<std::string>& lines, int cursorCol = -1, int cursorRow = -1) {
    std::ostringstream out;
    out << "    +" << std::string(80, '-') << "+\n";
    for (size_t r = 0; r < lines.size(); ++r) {
        std::string shown = tav::Cp1250ToUtf8(lines[r]);
        out << (r < 10 ? " " : "") << r << (lines[r].empty() ? " e |" : "   |") << shown;
        // Characters beyond 80 or missing padding show against the right border.
        if (lines[r].size() < 80) out << std::string(80 - lines[r].size(), '.');
        out << "|";
        if (static_cast<int>(r) == cursorRow) out << " <- col " << cursorCol;
        out << "\n";
    }
    out << "    +" << std::string(80, '-') << "+\n";
    out << "    (e: empty line; dots: missing padding)\n";
    return out.str();
}

// Compares every line; on a mismatch prints both whole screens.
inline ::testing::AssertionResult ScreenIs(const tav::RuntimeState& state, const std::vector<std::string>& expected) {
    if (state.screen == expected) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    result << "screen lines differ";
    for (size_t r = 0; r < std::max(expected.size(), state.screen.size()); ++r) {
        const bool same = r < expected.size() && r < state.screen.size() && expected[r] == state.screen[r];
        if (!same) result << " " << r;
    }
    result << "\nactual:\n"
           << ScreenPicture(state.screen, state.screenCursor.col, state.screenCursor.row) << "expected:\n"
           << ScreenPicture(expected);
    return result;
}

// Expected screen from its top lines; the rest are empty.
inline std::vector<std::string> ScreenOf(std::vector<std::string> top) {
    top.resize(24);
    return top;
}

inline std::string Transcript(const std::vector<std::string>& spoken) {
    std::ostringstream out;
    for (size_t i = 0; i < spoken.size(); ++i) out << "  " << i << ": [" << tav::Cp1250ToUtf8(spoken[i]) << "]\n";
    return out.str();
}

}  // namespace tavtest
