#pragma once
#include <string>
#include <vector>

#include "platform/voice_engine.h"

namespace tav {

// What the voice dialog shows of the in-process voice: its modes with the
// chosen one, and each value on its scale. The binding (app/in_process_voice.h)
// holds the choice and the values and tells the dialog; the dialog's handlers
// hand the user's changes to the binding and the voice session. Showing is
// silent: no change handler runs. The dialog (windows/voice_dialog.h)
// implements this.
class VoiceDialogView {
public:
    // The modes' names (code page 1250), the one at row chosen (-1: none).
    virtual void ShowVoices(const std::vector<std::string>& names, int row) = 0;
    virtual void ShowChosenVoice(int row) = 0;
    // A value's range and position.
    virtual void ShowScale(VoiceAttribute attribute, int lowest, int highest, int position) = 0;
    virtual void ShowTickInterval(VoiceAttribute attribute, int interval) = 0;
    // The values with their labels become usable: an engine is there.
    virtual void EnableValues() = 0;

    // Whether the dialog is the active window (then a new choice is spoken).
    virtual bool Active() const = 0;
    // What the dialog says when the list takes the focus (code page 1250).
    virtual std::string VoicesAnnouncement() const = 0;

protected:
    ~VoiceDialogView() = default;
};

}  // namespace tav
