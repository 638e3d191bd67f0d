#pragma once
#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/braille_display.h"

class QInputMethodEvent;
class QPushButton;

namespace tav {

class Application;
class MainWindowView;
class KeySerializer;
class TForm2;
struct AnswerStep;

// The answer box: lets the dialog act before the edit box takes a key, and
// speak only after the edit box has taken it, so that keys handled inside an
// echo's wait can never overtake the key being echoed.
class InputEdit : public QLineEdit {
    Q_OBJECT
public:
    InputEdit(TForm2& form, QWidget* parent) : QLineEdit(parent), form_(form) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Characters composed from several keys (dead keys, compose sequences)
    // arrive as an input method's commit, not as a key press.
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    friend class TForm2;
    TForm2& form_;
};

// The input dialog of INPUT.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(Application& app, MainWindowView& mainWindow);

    InputEdit* inputedit;
    QPushButton* Enterbitbtn;
    QPushButton* exitprogrambtn;

    // The text of the edit box in code page 1250.
    std::string Text() const;
    // The runtime's INPUT: an empty edit box, the dialog modal; false when it
    // was not accepted.
    bool Ask(std::string& answer);

    // The answer and the caret, for the braille display (whose owner puts the
    // question before them).
    void ShowBraille();
    // Routing (a place in the answer) moves the caret; the braille keyboard types, erases and enters
    // as the keyboard does. Each takes its turn with the dialog's keys.
    void BrailleInputArrived(const BrailleInput& input);

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class InputEdit;

    // Key press in the edit box. Returns false when the edit box must not see
    // the key (a braille dot key typing nothing itself).
    bool inputeditKeyDown(QKeyEvent& event);
    void inputeditKeyUp(QKeyEvent& event);
    void inputeditEnter();
    // A commit of composed characters: put in and echoed as typed keys are.
    void inputeditComposed(const QInputMethodEvent& event);
    void EnterbitbtnEnter() { AnnounceButton(Enterbitbtn); }
    void exitprogrambtnEnter() { AnnounceButton(exitprogrambtn); }
    // A button that takes the focus says its caption, without the "&".
    void AnnounceButton(QPushButton* button);
    void exitprogrambtnClick();
    // Runs what the last key-down left to do after the edit box acted.
    void RunAfterKey();
    // Keys held when the edit box loses the focus are dropped.
    void keyStateLost();

    // Carries out one step of the answer's key rules (keyboard/answer_keys.h).
    void Do(const AnswerStep& step);
    // The braille keyboard's release: the chord held is decoded and its text
    // goes in at the caret.
    void TypeChord();

    // Handles the dialog's keys one after another, never inside each other.
    KeySerializer* keySerializer;
    bool inputFocusSeen = false;
    bool inputEdgeReached = false;

    Application& app_;
    MainWindowView& mainWindow_;
    // What the key-down handler does once the edit box has acted: speaking,
    // opening the virtual screen, ending the process.
    std::vector<std::function<void()>> afterKey_;
};

}  // namespace tav
