/*
 * Chooses a fixed-pitch font and point size for a text screen, measures the pixels a grid of
 * characters needs in it, and limits that to the room available. No state is kept between calls.
 */
#include "platform/qt/screen_area.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <cmath>

namespace tav {

QSize ScreenAreaSize(const QFont& font, int frameWidth, qreal documentMargin, int columns, int rows) {
    const QFontMetricsF metrics(font);
    // The margin loses its fraction before it is doubled: frame width 1 and margin 4.5 give 2 + 8
    // + 4 = 14.
    const int frame = 2 * frameWidth + 2 * static_cast<int>(documentMargin) + 4;
    // A text area lays its lines out at whole pixels, each rounded up.
    const int line = static_cast<int>(std::ceil(metrics.lineSpacing()));
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString(columns, 'M'))));
    // Rounding before multiplying matters: a spacing of 18.2 counts as 19, so 24 rows take 456
    // pixels, not 437.
    return {width + frame, line * rows + frame};
}

int DefaultScreenPoints(const QFont& desktopFixedFont, qreal logicalDpiY) {
    qreal points = desktopFixedFont.pointSizeF();
    // A font given in pixels has no point size of its own.
    if (points <= 0 && desktopFixedFont.pixelSize() > 0 && logicalDpiY > 0)
        points = desktopFixedFont.pixelSize() * 72.0 / logicalDpiY;
    // 20 pixels at 96 dpi arrive here as 15 points; a size still unknown is -1 and ends at the
    // least default.
    const int whole = static_cast<int>(std::lround(points));
    return std::clamp(whole, kLeastDefaultScreenPoints, kLargestScreenPoints);
}

int SteppedScreenPoints(int points, int steps) {
    return std::clamp(points + steps * kScreenPointsStep, kSmallestScreenPoints, kLargestScreenPoints);
}

QFont FixedScreenFont(int points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    if (QFontInfo(font).fixedPitch()) return font;
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono",
                               "FreeMono", "Courier New", "Nimbus Mono PS", "Courier"}) {
        QFont known(QString::fromLatin1(family), points);
        known.setStyleHint(QFont::TypeWriter);
        known.setFixedPitch(true);
        const QFontInfo info(known);
        // Qt substitutes another font for a missing family, so the resolved name must match as
        // well as the pitch.
        if (info.fixedPitch() && info.family().compare(QString::fromLatin1(family), Qt::CaseInsensitive) == 0)
            return known;
    }
    // None of them installed: whatever fontconfig gives for a typewriter hint.
    QFont any(QString(), points);
    any.setStyleHint(QFont::TypeWriter);
    any.setFixedPitch(true);
    return any;
}

QSize FitScreenArea(QSize wanted, QSize available, QSize around) {
    // Surroundings larger than the desktop would make the room negative; at least 1x1 is kept.
    const QSize room = (available - around).expandedTo(QSize(1, 1));
    return wanted.boundedTo(room);
}

}  // namespace tav
