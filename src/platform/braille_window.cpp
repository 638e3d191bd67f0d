/*
 * Keeps the first shown position valid as width, line, cursor and pan change. The setters realign
 * it so that a present cursor stays in view; panning moves it by whole widths and may leave the
 * cursor outside.
 */
#include "platform/braille_window.h"

#include <algorithm>

namespace tav {

void BrailleWindow::SetWidth(int width) {
    width_ = std::max(1, width);
    start_ -= start_ % width_;
    // Width 40 and cursor 95 give start 95 - 15 = 80, so the cursor sits in cell 15.
    if (cursor_ >= 0 && CursorCell() < 0) start_ = cursor_ - cursor_ % width_;
}

size_t BrailleWindow::Extent() const {
    return std::max(length_, cursor_ >= 0 ? static_cast<size_t>(cursor_) + 1 : size_t{0});
}

void BrailleWindow::SetLine(size_t length, int cursor, bool sameText) {
    length_ = length;
    cursor_ = cursor < 0 ? -1 : cursor;
    if (cursor_ >= 0) {
        if (cursor_ < start_ || cursor_ >= start_ + width_) start_ = cursor_ - cursor_ % width_;
        return;
    }
    if (!sameText) {
        start_ = 0;
        return;
    }
    // The same line grown shorter: the window stays on what is left of it.
    while (start_ > 0 && static_cast<size_t>(start_) >= Extent()) start_ -= width_;
    start_ = std::max(start_, 0);
}

bool BrailleWindow::PanLeft() {
    if (start_ == 0) return false;
    start_ = std::max(0, start_ - width_);
    return true;
}

bool BrailleWindow::PanRight() {
    // Length 80 at width 40 ends at start 40; a cursor at 80 allows start 80 too.
    if (static_cast<size_t>(start_ + width_) >= Extent()) return false;
    start_ += width_;
    return true;
}

int BrailleWindow::CursorCell() const {
    if (cursor_ < start_ || cursor_ >= start_ + width_) return -1;
    return cursor_ - start_;
}

}  // namespace tav
