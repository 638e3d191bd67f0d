/*
 * Prints onto a screen of 24 lines by 80 columns held in memory, and speaks what it prints. The
 * print methods set state.endMode before calling WriteScreen, which wraps the text, places the
 * cursor and tells the host. Passing the bottom line scrolls the screen or, with screenPaging on,
 * waits for a key and continues at the top. While screenPaging is on, printed text is not spoken.
 */
#include <algorithm>

#include "platform/string_table.h"
#include "runtime/runtime.h"

namespace tav {
namespace {

constexpr int kWidth = RuntimeState::kScreenWidth;
constexpr int kHeight = RuntimeState::kScreenHeight;
constexpr int kZoneWidth = 8;
constexpr int kLastZoneColumn = 72;
constexpr int kPunctuationPauseMs = 300;

bool IsLeadingPunctuation(char c) { return c == '.' || c == ',' || c == ';' || c == '?'; }

}  // namespace

void Runtime::InitScreen() {
    state.screen.assign(kHeight, std::string());
    host_.ScreenChanged();
}

void Runtime::WriteScreen(const std::string& text) {
    auto& screen = state.screen;
    // The row index used below needs all 24 lines to exist.
    if (screen.size() != static_cast<size_t>(kHeight)) screen.resize(kHeight);
    int c = std::min<int>(state.screenCursor.GetCol(), kWidth);
    int r = std::min<int>(state.screenCursor.GetRow(), kHeight - 1);

    auto put = [&](size_t from, size_t length) {
        std::string& line = screen[r];
        // Padding to full width makes the column a valid position even when the line was shorter.
        // Text then overwrites what stood there and the line stays 80 characters long.
        if (line.size() < static_cast<size_t>(kWidth)) line.resize(kWidth, ' ');
        line.replace(c, length, text, from, length);
    };
    auto nextRow = [&] {
        ++r;
        c = 0;
        if (r < kHeight) return;
        if (state.screenPaging) {
            ScreenFullWait(c, r);
        } else {
            r = kHeight - 1;
            screen.erase(screen.begin());
            screen.emplace_back();
        }
    };

    size_t pos = 0;
    // Thirty characters printed at column 70 put 10 on this row and 20 on the next. Text that ends
    // exactly at column 80 does not wrap here; a cursor already at 80 writes an empty chunk and
    // moves on.
    while (text.size() - pos + c > static_cast<size_t>(kWidth)) {
        const size_t chunk = kWidth - c;
        put(pos, chunk);
        pos += chunk;
        nextRow();
    }
    put(pos, text.size() - pos);
    c += static_cast<int>(text.size() - pos);

    // Mode 0 ends the line, mode 2 moves on to a print zone, and other modes leave the cursor
    // right after the text.
    switch (state.endMode) {
    case 0:
        nextRow();
        break;
    case 2:
        // Column 72 starts the last zone, so from beyond it the next zone is on the following row.
        if (c > kLastZoneColumn) {
            nextRow();
        } else {
            // From column 10 the remainder is 2, so 6 are added to reach 16; column 9 moves only
            // to 10, and column 8 stays.
            const int m = c % kZoneWidth;
            // The device moves a single column from a column just past a zone start.
            c += m == 0 ? 0 : m == 1 ? 1 : kZoneWidth - m;
        }
        break;
    default:
        break;
    }
    state.screenCursor.SetCol(static_cast<uint8_t>(c));
    state.screenCursor.SetRow(static_cast<uint8_t>(r));
    host_.ScreenChanged();
}

void Runtime::PrintText(const std::string& text, uint8_t mode) {
    state.endMode = mode;
    WriteScreen(text);
    // The text is already on the screen at this point; only speech is skipped.
    if (state.screenPaging || text.empty()) return;

    std::string spoken = text;
    const size_t visible = std::find_if_not(text.begin(), text.end(), IsBlank) - text.begin();
    if (visible < text.size() && IsLeadingPunctuation(text[visible])) {
        // Each leading mark becomes a pause instead of being spoken: "..Yes" waits 600 ms and then
        // speaks "Yes". Blanks before the marks are dropped too, and text made only of marks is
        // not spoken at all.
        size_t from = visible;
        while (from < text.size() && IsLeadingPunctuation(text[from])) {
            pump_.Sleep(kPunctuationPauseMs);
            ++from;
        }
        spoken = text.substr(from);
    }
    if (!spoken.empty()) host_.SpeakAndWait(spoken);
}

void Runtime::PrintNumber(double x, uint8_t mode) {
    const std::string s = NumberText(x, state.decimalSeparator);
    state.endMode = mode;
    WriteScreen(s);
    if (!state.screenPaging && !s.empty()) host_.SpeakAndWait(s);
}

void Runtime::ScreenFullWait(int& c, int& r) {
    // With paging off, a print made by an event handler during the wait scrolls instead of
    // starting a second wait inside this one.
    state.screenPaging = false;
    host_.ScreenChanged();
    host_.SpeakAndWait(host_.LocalText(TextNumber(TextId::ScreenFull)));
    for (;;) {
        pump_.ProcessPending();
        // Taking the key also removes it from the buffer, so the program does not see it. A key
        // buffered earlier ends the wait at once.
        if (!TakeKey().empty()) break;
        pump_.WaitAndProcess();
    }
    state.screenPaging = true;
    ClearScreen();
    // These are WriteScreen's own working positions, which it stores into the cursor at its end;
    // resetting the cursor alone would be overwritten.
    c = 0;
    r = 0;
}

void Runtime::ClearScreen() {
    // Without the host's permission both the lines and the cursor stay as they are.
    if (!host_.VoiceAllowed()) return;
    state.screen.assign(kHeight, std::string());
    state.screenCursor.SetCol(0);
    state.screenCursor.SetRow(0);
    host_.ScreenChanged();
}

void Runtime::ResetRunState() {
    state.inputRest.clear();
    state.lastOctave = 1;
    state.lastDuration = 1;
    // Only the column returns to 0; the row and the printed lines remain, so output continues on
    // the same row.
    state.screenCursor.SetCol(0);
}

std::string Runtime::CurrentLine() const {
    const auto& screen = state.screen;
    int row = std::min<int>(state.screenCursor.GetRow(), kHeight - 1);
    // At column 0 the program has printed nothing on this row yet, so the search starts one row
    // higher. From row 0 that gives -1, and the result is empty.
    if (state.screenCursor.GetCol() == 0) --row;
    // A blank line has nothing to read: the one above it is shown instead
    // (the game prints one between its question and the answer).
    for (; row >= 0; --row) {
        if (row >= static_cast<int>(screen.size())) continue;
        std::string line = screen[row];
        // The reverse search stops at the last non-blank character and base() points just past it,
        // so only the trailing blanks are erased.
        line.erase(std::find_if(line.rbegin(), line.rend(), [](char c) { return !IsBlank(c); }).base(), line.end());
        if (!line.empty()) return line;
    }
    return {};
}

std::string Runtime::ScreenText() const {
    std::string all;
    for (const auto& line : state.screen) {
        all += line;
        all += "\r\n";
    }
    return all;
}

}  // namespace tav
