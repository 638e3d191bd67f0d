#pragma once
#include <string>

#include "app/braille_owner.h"
#include "platform/braille_display.h"

class QObject;

namespace tav {

// What the process needs of its windows. The window set (windows/window_set.h)
// implements it, so the application object never includes a window.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // Start-up: the main window takes the interface language's captions, and
    // shows the switches as the settings file left them.
    virtual void ShowCaptions() = 0;
    virtual void ShowStartUpSettings() = 0;
    // The end of start-up: the main window shows; returns it as the context
    // of the timers started for it.
    virtual QObject* ShowMainWindow() = 0;

    // Message boxes, modal, over the modal dialog open on top, else the main
    // window, with the main window's title (no parent and no title before the
    // main window exists). Information: code page 1250 text.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The error box: UTF-8 text, so a path keeps every character.
    virtual void ShowErrorBox(const std::string& utf8) = 0;
    // The runtime's INPUT: the input dialog, modal; false when it was cancelled.
    virtual bool ShowInputDialog(std::string& answer) = 0;
    // The runtime's screen changed: the main window shows it again.
    virtual void ScreenChanged() = 0;
    // The note timer of the runtime's SOUND.
    virtual void EnableTimer(int ms) = 0;
    virtual void DisableTimer() = 0;
    virtual void OpenVirtualScreen() = 0;
    // The system voice stops or starts speaking: the main window's voice items follow.
    virtual void SystemVoiceOff() = 0;
    virtual void SystemVoiceOn() = 0;

    // Braille (app/braille_owner.h): whether the window is open, and the
    // display's keys for the window whose line is shown.
    virtual bool IsOpen(BrailleUser user) = 0;
    virtual void BrailleInputArrived(BrailleUser user, const BrailleInput& input) = 0;
};

}  // namespace tav
