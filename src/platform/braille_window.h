#pragma once
#include <cstddef>

namespace tav {

// Which part of a line a display of a given width shows: the window starts at
// a multiple of the width, follows the cursor, and is moved by whole widths
// with the display's panning keys. Routing keys name cells of the window.
class BrailleWindow {
public:
    // width: the display's cells (at least 1).
    void SetWidth(int width);
    int Width() const { return width_; }

    // A new line (or the same one again) with its cursor (negative: none).
    // A cursor outside the window brings the window to it; a different line
    // without a cursor is shown from its start; the same line keeps its pan.
    void SetLine(size_t length, int cursor, bool sameText);

    int Start() const { return start_; }
    // False at the edge, where the window stays.
    bool PanLeft();
    bool PanRight();

    // The line position under a cell of the window (0 = leftmost cell).
    int OffsetOfCell(int cell) const { return start_ + cell; }
    // The cursor's cell in the window, or negative when it is outside it or absent.
    int CursorCell() const;

private:
    // The positions the window may show: the line, and the cursor after its end.
    size_t Extent() const;

    int width_ = 40;
    size_t length_ = 0;
    int cursor_ = -1;
    int start_ = 0;
};

}  // namespace tav
