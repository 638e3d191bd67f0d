/*
 * Maps between character offsets and rows of a text whose line breaks are CR LF pairs. The
 * constructor records where each row starts, and the line, column and row queries work from that
 * table. It begins with 0 and ascends, so it is never empty and can be searched by bisection.
 */
#include "review/review_text.h"

#include <algorithm>

namespace tav {

ReviewText::ReviewText(std::string text) : text_(std::move(text)) {
    // The bound is written as i + 1 < size because size - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < text_.size();) {
        if (text_[i] == '\r' && text_[i + 1] == '\n') {
            i += 2;
            rowStarts_.push_back(static_cast<int>(i));
        } else {
            ++i;
        }
    }
}

int ReviewText::LineCount() const {
    const int rows = static_cast<int>(rowStarts_.size());
    // "A" plus CR LF has length 3 and row starts 0 and 3; the last start equals the length, so one
    // line is counted. An empty text has 0 lines.
    return rowStarts_.back() == Length() ? rows - 1 : rows;
}

int ReviewText::LineOf(int offset) const {
    offset = std::clamp(offset, 0, Length());
    auto after = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), offset);
    return static_cast<int>(after - rowStarts_.begin()) - 1;
}

std::string ReviewText::Line(int line) const {
    if (line < 0 || line >= LineCount()) return {};
    const int start = rowStarts_[line];
    const int end = line + 1 < static_cast<int>(rowStarts_.size()) ? rowStarts_[line + 1] - 2 : Length();
    return text_.substr(start, end - start);
}

int ReviewText::ColumnOf(int offset) const {
    const int line = LineOf(offset);
    int above = 0;
    for (int l = 0; l < line; ++l) above += static_cast<int>(Line(l).size()) + 2;
    return offset - above + 1;
}

char ReviewText::CharAt(int offset) const {
    if (offset < 0 || offset >= Length()) return '\0';
    return text_[offset];
}

std::string ReviewText::WordAt(int offset) const {
    return WordFrom(text_, offset);
}

bool ReviewText::AtLineEdge(int offset) const {
    const int line = LineOf(offset);
    return line == 0 || line >= LineCount();
}

bool ReviewText::AtTextEdge(int offset) const {
    return offset == 0 || offset == Length();
}

std::vector<std::string> ReviewText::DisplayRows() const {
    std::vector<std::string> rows;
    for (size_t r = 0; r < rowStarts_.size(); ++r) {
        const int start = rowStarts_[r];
        const int end = r + 1 < rowStarts_.size() ? rowStarts_[r + 1] - 2 : Length();
        std::string row = text_.substr(start, end - start);
        std::replace_if(row.begin(), row.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        rows.push_back(std::move(row));
    }
    return rows;
}

int ReviewText::OffsetOf(int row, int positionInRow) const {
    row = std::clamp(row, 0, static_cast<int>(rowStarts_.size()) - 1);
    // The row is clamped first so that the index is valid. The position is limited by the whole
    // text, not by the row's own length.
    return std::clamp(rowStarts_[row] + std::max(positionInRow, 0), 0, Length());
}

bool NoteEdge(bool& edgeReached, bool atEdge) {
    if (!atEdge) {
        edgeReached = false;
        return false;
    }
    if (edgeReached) return true;
    edgeReached = true;
    return false;
}

std::string PositionReport(const ReviewText& text, int offset, const std::string& lineWord,
                           const std::string& columnWord) {
    return lineWord + " " + std::to_string(text.LineOf(offset) + 1) + ", " + columnWord + " " +
           std::to_string(text.ColumnOf(offset));
}

}  // namespace tav
