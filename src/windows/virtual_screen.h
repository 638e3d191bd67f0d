#pragma once
#include <QDialog>
#include <QPlainTextEdit>

#include "review/review_text.h"

class QPushButton;
class QVBoxLayout;

namespace tav {

class Application;
class MainWindowView;
class KeySerializer;
class TForm6;

// The review copy: the dialog acts on a key before the text area moves the
// caret, and speaks after the release, when the caret has arrived.
class VirtualScreenMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    VirtualScreenMemo(TForm6& form, QWidget* parent) : QPlainTextEdit(parent), form_(form) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TForm6& form_;
};

// The virtual screen: a modal, read-only copy of the 24-line screen that the
// user walks by line, character and word.
class TForm6 : public QDialog {
    Q_OBJECT
public:
    TForm6(Application& app, MainWindowView& mainWindow);

    // Does nothing while byte 50730 of the memory image is 1; otherwise shows
    // a fresh copy of the screen and returns when the dialog has closed.
    void OpenVirtualScreen();

    VirtualScreenMemo* virtualscrmemo;
    QPushButton* closebitbtn;

    // The previous review key left the caret at an edge. Shared by the line
    // and the character keys, and kept from one opening to the next.
    bool edgeReached = false;

    // Stops speech, reports the position on F2, closes on Esc.
    void virtualscrmemoKeyDown(QKeyEvent& event);
    // Speaks what the caret now stands on.
    void virtualscrmemoKeyUp(QKeyEvent& event);

    // The caret as an offset into the review copy, CR LF counting two.
    int CaretOffset() const;
    const ReviewText& Review() const { return review_; }

    // The braille display's line: the review line under the caret, with the
    // display's cursor at the caret.
    void ShowBraille();
    // A routing key on the display: the caret goes to that place of the line
    // under it, and the character there is said, as the arrow keys do.
    void RouteReview(int offset);

protected:
    void done(int result) override;

private:
    void PlayOpeningSound();
    // The main window's screen font, the dialog sized to it.
    void TakeScreenFont();

    Application& app_;
    MainWindowView& mainWindow_;
    ReviewText review_;
    KeySerializer* keySerializer_;
    QVBoxLayout* column_;
};

}  // namespace tav
