#pragma once
#include <QFont>
#include <QSize>

namespace tav {

// The least size of a text area that shows `columns` x `rows` characters of
// its fixed-pitch font without scrolling. The area's frame and its document's
// margin lie on both sides, with a few pixels to spare. The main window's
// screen and the virtual screen both show the 24x80 screen this way.
QSize ScreenAreaSize(const QFont& font, int frameWidth, qreal documentMargin, int columns, int rows);

// The screen's font sizes in points: never below 12 unless the user asks for
// it with the keys, within the range the keys reach.
constexpr int kLeastDefaultScreenPoints = 12;
constexpr int kSmallestScreenPoints = 8;
constexpr int kLargestScreenPoints = 72;
constexpr int kScreenPointsStep = 2;

// The size the screen's text has when the user has chosen none: the
// desktop's fixed font's, but never smaller than 12 points.
int DefaultScreenPoints(const QFont& desktopFixedFont, qreal logicalDpiY);
// The size after `steps` presses of the larger (+) or smaller (-) key, held
// within the keys' range.
int SteppedScreenPoints(int points, int steps);

// The screen's font: the desktop's fixed font at `points`, or when that one is
// not fixed-pitch (a desktop with no fixed font configured answers with a
// proportional one), the first known monospace family that is.
QFont FixedScreenFont(int points);

// What a window shows of the screen's area: all of it where the desktop has
// room, otherwise as much as fits beside the window's other parts (`around`),
// the area scrolling the rest.
QSize FitScreenArea(QSize wanted, QSize available, QSize around);

}  // namespace tav
