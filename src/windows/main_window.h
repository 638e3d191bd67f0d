#pragma once
#include <QMainWindow>
#include <memory>
#include <string>

#include "windows/main_window_view.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace tav {

class Application;
class KeySerializer;
class ScreenMirror;

// The main window: the 24x80 screen, the menu, the note timer and the keys
// that the running program reads.
class TForm1 : public QMainWindow, public MainWindowView {
    Q_OBJECT
public:
    TForm1(Application& app, DialogOpener& dialogs);
    ~TForm1() override;

    void StartsubmenuClick();
    void exitsubmenuClick();
    void aboutsubmenuClick();
    void braillekeyboarditemClick();
    void usesapi5submenuClick();
    void TimerTimer();

    void FormKeyDown(int virtualKey, bool shift, bool alt);
    void FormKeyPress(char key);
    void FormKeyUp(int virtualKey);

    // Start-up: the captions in the interface's language, and the switches as
    // the settings file left them.
    void SetCaptions();
    void ShowStartUpSettings();
    // The runtime's screen changed: printmemo follows before the next paint.
    // Items printed in one go reach a screen reader as one change.
    void RefreshScreen();
    // Brings printmemo to the runtime's screen now.
    void FlushScreen();
    // Shown at start-up, the screen taking the keys.
    void ShowAtStart();
    // The note timer of the runtime's SOUND.
    void StartNoteTimer(int ms);
    void StopNoteTimer();
    // The system voice cannot be used: its check mark goes, and the voice
    // settings come back unless a run holds the menu.
    void SystemVoiceOff();
    // The system voice speaks: its check mark comes, the voice settings go.
    void SystemVoiceOn();
    bool Running() const { return running_; }
    // The screen's font size in points.
    int ScreenPoints() const { return screenPoints_; }

    // MainWindowView
    QWidget* Widget() override { return this; }
    QString Title() const override { return windowTitle(); }
    QFont ScreenFont() const override;
    void StepScreenFont(int steps) override;
    bool SystemVoiceChosen() const override;
    void SetVoiceSettingsEnabled(bool enabled) override;
    QStringList TakePrintedLines() override;

    QPlainTextEdit* printmemo;
    QMenu* Programmenu;
    QAction* Startsubmenu;
    QAction* exitsubmenu;
    QMenu* settingsmenu;
    QAction* braillekeyboarditem;
    QAction* soundssubmenu;
    QAction* Voicesubmenu;
    QAction* usesapi5submenu;
    QAction* environmentsubmenu;
    QMenu* helpmenu;
    QAction* aboutsubmenu;
    QTimer* Timer;
    // Handles the window's keys one after another, never inside each other.
    KeySerializer* keySerializer;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void SetRunItemsEnabled(bool enabled);
    // The screen's text at this size (0: the desktop's), the window sized to it.
    void ApplyScreenFont(int points);
    // A close request that came while a modal dialog blocked the window.
    void CloseWhileBlocked();
    // What every key-down does first: silence speech, end a sounding note.
    void SilenceForKey();
    // The screen's description, for a screen reader: the lines printed since
    // the last input while the screen had no focus, given as it gets it back.
    void ScreenEntered();
    void ScreenLeft();

    Application& app_;
    DialogOpener& dialogs_;
    bool running_ = false;
    std::string pendingKeyText_;
    std::unique_ptr<ScreenMirror> screen_;
    bool screenFlushPosted_ = false;
    int screenPoints_ = 0;
};

}  // namespace tav
