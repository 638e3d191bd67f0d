#pragma once
#include <string>
#include <vector>

#include "platform/words.h"

namespace tav {

// The review copy of the screen as the virtual screen reads it: offsets count
// characters from 0, and every line break is the pair CR LF, two characters.
// A final line break opens no further line, yet the caret may stand after it.
class ReviewText {
public:
    ReviewText() = default;
    explicit ReviewText(std::string text);

    const std::string& Text() const { return text_; }
    int Length() const { return static_cast<int>(text_.size()); }

    // Lines of the text: a 24-line screen that ends with a break has 24.
    int LineCount() const;
    // The line an offset lies on; the position after a final break is line LineCount().
    int LineOf(int offset) const;
    // The text of a line without its break; empty for a line beyond the last.
    std::string Line(int line) const;
    // The 1-based column of the offset: the offset less, for every line above
    // its own, that line's length plus 2, plus 1.
    int ColumnOf(int offset) const;
    // The character at the offset; code 0 at or beyond the end.
    char CharAt(int offset) const;
    // The characters from the offset up to a word delimiter or the end.
    std::string WordAt(int offset) const;

    // Up and Down: the first line, or the position after the last line break.
    bool AtLineEdge(int offset) const;
    // Left, Right, Home and End: the start or the end of the whole text.
    bool AtTextEdge(int offset) const;

    // The rows a text area shows, one per line and one more after a final
    // break: lines are split at CR LF only. A lone CR or LF inside a line
    // would start a new row there, so it is shown as a blank and every row
    // keeps its line's length.
    std::vector<std::string> DisplayRows() const;
    // The offset of a text area's caret given as a row and a position in it.
    int OffsetOf(int row, int positionInRow) const;

private:
    std::string text_;
    // Offset of the first character of every row (DisplayRows order).
    std::vector<int> rowStarts_{0};
};

// The edge rule shared by every review key: the first key that leaves the
// caret at an edge marks it, every further one there clicks, and a key that
// leaves the caret elsewhere clears the mark. Returns true when to click.
bool NoteEdge(bool& edgeReached, bool atEdge);

// The F2 report: "<lineWord> <line>, <columnWord> <column>", both counted from 1.
std::string PositionReport(const ReviewText& text, int offset, const std::string& lineWord,
                           const std::string& columnWord);

}  // namespace tav
