#pragma once
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace tav {

// Keeps the main window's text area showing the runtime's screen lines by
// changing only what changed, so that a screen reader is told what was
// printed: text goes in where it was printed, and lines scrolled off the top
// go as one deletion at the start. Lines are shown without their trailing
// blanks, which look the same and read better.
class ScreenMirror {
public:
    explicit ScreenMirror(QPlainTextEdit& memo) : memo_(memo) {}

    // Brings the text area to these lines; the caret goes to the end of the
    // last line with text at or above the screen cursor's row, where a screen
    // reader that comes to the screen starts reading.
    void Show(const std::vector<std::string>& lines, int cursorRow, int cursorCol);

    // The lines written since the last call that hold text, top to bottom, as
    // they read now.
    QStringList TakeWritten();

private:
    void Replace(int row, const QString& line);

    QPlainTextEdit& memo_;
    std::vector<QString> shown_;
    // Rows written since TakeWritten, moved up as the screen scrolls.
    std::vector<int> written_;
};

}  // namespace tav
