#include "platform/qt/screen_area.h"

#include <QFontMetrics>
#include <QString>

namespace tav {

QSize ScreenAreaSize(const QFont& font, int frameWidth, qreal documentMargin, int columns, int rows) {
    const QFontMetrics metrics(font);
    const int frame = 2 * frameWidth + 2 * static_cast<int>(documentMargin) + 4;
    return {metrics.horizontalAdvance(QString(columns, 'M')) + frame, metrics.lineSpacing() * rows + frame};
}

}  // namespace tav
