#pragma once
#include <QMainWindow>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace tav {

class Application;
class KeySerializer;

// The main window: the 24x80 screen, the menu, the note timer and the keys
// that the running program reads.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(Application& app);

    void FormCreate();
    void StartsubmenuClick();
    void exitsubmenuClick();
    void aboutsubmenuClick();
    void braillekeyboarditemClick();
    void usesapi5submenuClick();
    void TimerTimer();

    void FormKeyDown(int virtualKey, bool shift, bool alt);
    void FormKeyPress(char key);
    void FormKeyUp(int virtualKey);

    // Shows the runtime's screen lines in printmemo.
    void RefreshScreen();
    bool Running() const { return running_; }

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
    void SetCaptions();
    void SetRunItemsEnabled(bool enabled);
    void ApplyGeneralSettings();
    void LoadWaveBank();
    // What every key-down does first: silence speech, end a sounding note.
    void SilenceForKey();

    Application& app_;
    bool running_ = false;
    std::string pendingKeyText_;
};

}  // namespace tav
