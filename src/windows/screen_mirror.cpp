/*
 * Turns each new state of the screen into small edits of the text document. Show first deletes the
 * lines that scrolled off the top, then edits the rows that differ, then appends the new bottom
 * rows, and last places the caret. shown_ holds what the document reads and must change with every
 * edit, since positions are worked out from its line lengths and row numbers serve as block
 * numbers. written_ collects the rows that got text, in ascending order, until TakeWritten empties
 * it.
 */
#include "windows/screen_mirror.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/qt/qt_text.h"

namespace tav {
namespace {

// A line of nothing but spaces becomes empty, which the code below takes to mean a line without
// text.
QString WithoutTrailingBlanks(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    return ToQString(line.substr(0, end));
}

// How many lines scrolled off the top: the shift under which most lines with
// text stand where they stood. Every shift gives the right text; this one
// tells a screen reader what really happened.
int ScrolledBy(const std::vector<QString>& shown, const std::vector<QString>& lines) {
    const int count = static_cast<int>(lines.size());
    int best = 0;
    int bestKept = -1;
    // Both lists must have the same length. With A, B, C shown and B, C, D wanted, shift 0 keeps
    // no line and shift 1 keeps two, so the result is 1.
    for (int shift = 0; shift < count; ++shift) {
        int kept = 0;
        for (int row = 0; row + shift < count; ++row)
            if (!lines[row].isEmpty() && lines[row] == shown[row + shift]) ++kept;
        // Strictly greater, so the smallest shift wins a tie, and a screen with no line in common
        // counts as not scrolled.
        if (kept > bestKept) {
            best = shift;
            bestKept = kept;
        }
    }
    return best;
}

}  // namespace

void ScreenMirror::Show(const std::vector<std::string>& screen, int cursorRow, int cursorCol) {
    std::vector<QString> lines;
    lines.reserve(screen.size());
    for (const auto& line : screen) lines.push_back(WithoutTrailingBlanks(line));
    // At least one line must remain: the caret's row is clamped to 0 through size - 1 below.
    if (lines.empty()) lines.emplace_back();
    QTextDocument* document = memo_.document();

    if (shown_.size() != lines.size()) {
        // The first showing: every line at once.
        memo_.setPlainText(QStringList(lines.begin(), lines.end()).join('\n'));
        shown_ = lines;
        written_.clear();
        for (int row = 0; row < static_cast<int>(lines.size()); ++row)
            if (!lines[row].isEmpty()) written_.push_back(row);
    } else if (shown_ != lines) {
        const int count = static_cast<int>(lines.size());
        const int shift = ScrolledBy(shown_, lines);
        if (shift > 0) {
            QTextCursor cursor(document);
            cursor.setPosition(0);
            // The selection ends where the first kept line begins, so the line breaks of the
            // deleted lines go too. The block exists because the shift is below the line count.
            cursor.setPosition(document->findBlockByNumber(shift).position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            shown_.erase(shown_.begin(), shown_.begin() + shift);
            // Rows that scrolled off turn negative and are dropped: with a shift of 2, rows 1 and
            // 3 become -1 and 1, and only 1 stays.
            for (int& row : written_) row -= shift;
            written_.erase(std::remove_if(written_.begin(), written_.end(), [](int row) { return row < 0; }),
                           written_.end());
        }
        for (int row = 0; row < static_cast<int>(shown_.size()); ++row)
            if (shown_[row] != lines[row]) Replace(row, lines[row]);
        // Each new line at the bottom is its own insertion, its line break first.
        for (int row = static_cast<int>(shown_.size()); row < count; ++row) {
            QTextCursor cursor(document);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText("\n" + lines[row]);
            shown_.push_back(lines[row]);
            if (!lines[row].isEmpty()) written_.push_back(row);
        }
    }

    // In column 0 nothing has been printed on the cursor's row yet, so the row above is taken: row
    // 5, column 0 gives row 4. At row 0 the clamp holds it at 0.
    int row = std::clamp(cursorRow - (cursorCol == 0 ? 1 : 0), 0, static_cast<int>(shown_.size()) - 1);
    while (row > 0 && shown_[row].isEmpty()) --row;
    const QTextBlock block = document->findBlockByNumber(row);
    if (block.isValid()) {
        const int caret = block.position() + static_cast<int>(shown_[row].size());
        if (memo_.textCursor().position() != caret) {
            QTextCursor cursor = memo_.textCursor();
            cursor.setPosition(caret);
            memo_.setTextCursor(cursor);
        }
    }
}

void ScreenMirror::Replace(int row, const QString& line) {
    const QString& old = shown_[row];
    int same = 0;
    while (same < old.size() && same < line.size() && old[same] == line[same]) ++same;
    // Printing after what a line holds is an insertion at its end; anything
    // else replaces the line from the first character that differs.
    const int start = memo_.document()->findBlockByNumber(row).position();
    // From "AB" to "ABCD" the selection is empty and "CD" goes in at the end; from "ABCD" to "AB"
    // the selected "CD" is removed; from "10 OK" to "12 OK" all after the "1" is replaced.
    QTextCursor cursor(memo_.document());
    cursor.setPosition(start + same);
    cursor.setPosition(start + static_cast<int>(old.size()), QTextCursor::KeepAnchor);
    if (same == line.size()) cursor.removeSelectedText();
    else cursor.insertText(line.mid(same));
    // Only now, since old refers to this same entry and its length was needed for the selection.
    shown_[row] = line;
    if (!line.isEmpty() && std::find(written_.begin(), written_.end(), row) == written_.end()) {
        // Inserted in order and only once, so that TakeWritten can list the rows from top to
        // bottom without sorting.
        written_.insert(std::upper_bound(written_.begin(), written_.end(), row), row);
    }
}

QStringList ScreenMirror::TakeWritten() {
    QStringList taken;
    // A row that was written and later blanked is still in the list, so its text is checked again
    // here.
    for (int row : written_)
        if (row < static_cast<int>(shown_.size()) && !shown_[row].isEmpty()) taken << shown_[row];
    written_.clear();
    return taken;
}

}  // namespace tav
