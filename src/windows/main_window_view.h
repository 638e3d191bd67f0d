#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace tav {

// What the dialogs need of the main window, so that none reaches into its
// widgets. The main window (windows/main_window.h) implements it.
class MainWindowView {
public:
    // Where keys typed as a dialog closes go on.
    virtual QWidget* Widget() = 0;
    // The window's title, as the voice dialog speaks it.
    virtual QString Title() const = 0;
    // The screen's font, which the virtual screen takes over.
    virtual QFont ScreenFont() const = 0;
    // The screen's font one step larger (+1) or smaller (-1): the main
    // window's screen takes it, the settings file keeps it and the new size is
    // said. The caller then takes ScreenFont() over.
    virtual void StepScreenFont(int steps) = 0;
    // The "use the system voice" item's check mark.
    virtual bool SystemVoiceChosen() const = 0;
    // The voice settings item, usable only while the in-process voice may speak.
    virtual void SetVoiceSettingsEnabled(bool enabled) = 0;
    // The screen's lines with text that were printed since the last call, as
    // they read now; the screen is brought up to date first.
    virtual QStringList TakePrintedLines() = 0;

protected:
    ~MainWindowView() = default;
};

// The main window's menu opens the settings dialogs and the about box
// through this; the window set implements it.
class DialogOpener {
public:
    virtual void OpenVoiceDialog() = 0;
    virtual void OpenSoundsDialog() = 0;
    virtual void OpenEnvironmentDialog() = 0;
    virtual void OpenAboutBox() = 0;

protected:
    ~DialogOpener() = default;
};

}  // namespace tav
