#pragma once
#include <QFont>
#include <QSize>

namespace tav {

// The least size of a text area that shows `columns` x `rows` characters of
// its fixed-pitch font without scrolling. The area's frame and its document's
// margin lie on both sides, with a few pixels to spare. The main window's
// screen and the virtual screen both show the 24x80 screen this way.
QSize ScreenAreaSize(const QFont& font, int frameWidth, qreal documentMargin, int columns, int rows);

}  // namespace tav
