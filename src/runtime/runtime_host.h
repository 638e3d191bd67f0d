#pragma once
#include <string>

namespace tav {

// What the runtime of translated programs needs from the windows and the
// speech layer. The application object implements it; tests use a scripted double.
//
// Threads: every call comes on the UI thread. The calls that wait (speech,
// the input dialog) run window events while they wait, so handlers may run
// inside them. Failures are exceptions; the runtime lets them pass to the
// Run command.
class RuntimeHost {
public:
    virtual ~RuntimeHost() = default;

    // Speaks the text (code page 1250) and returns when it has been spoken or
    // cut short. Says nothing for "".
    virtual void SpeakAndWait(const std::string& text) = 0;

    // Empties inputedit, makes it the active control and shows the input
    // dialog modally. True when it was closed with OK; answer is then the
    // text of inputedit (code page 1250). False when it was closed otherwise.
    virtual bool ShowInputDialog(std::string& answer) = 0;

    // Localized text n in the language in force at the moment of the call.
    virtual std::string LocalText(int n) = 0;

    // voiceAllowed; ClearScreen consults it.
    virtual bool VoiceAllowed() const = 0;

    // The screen lines changed; the window mirrors them.
    virtual void ScreenChanged() = 0;

    // The main window's Timer: interval ms (> 0), enabled. When it fires the
    // window calls Runtime::TimerTimer.
    virtual void EnableTimer(int ms) = 0;
    virtual void DisableTimer() = 0;

    // A key press is waiting for the key handler that runs this statement:
    // a note then ends at once, as a key pressed during it ends it.
    virtual bool KeyWaiting() const { return false; }
};

}  // namespace tav
