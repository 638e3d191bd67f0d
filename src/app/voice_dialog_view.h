#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/voice_engine.h"

namespace tav {

// Everything the voice dialog shows of the in-process voice.
struct InProcessVoiceState {
    // The modes' names (code page 1250) as last listed, and the chosen row (-1: none).
    std::vector<std::string> voices;
    int chosenRow = -1;
    // A value's range and position, and the trackbar's tick spacing once an
    // engine's range gave one (until then the trackbar keeps its own).
    struct Value {
        int lowest = 0, highest = 10, position = 0;
        std::optional<int> tickInterval;
        bool operator==(const Value&) const = default;
    };
    Value speed, pitch, volume;
    // The values with their labels can be used: an engine was created.
    bool valuesUsable = false;

    const Value& Of(VoiceAttribute attribute) const {
        return attribute == VoiceAttribute::Speed ? speed : attribute == VoiceAttribute::Pitch ? pitch : volume;
    }
};

// The voice dialog as the in-process voice's binding (app/in_process_voice.h)
// sees it. The binding holds the choice and the values and shows the dialog
// its whole state when the dialog attaches and after every change; the
// dialog's handlers hand the user's changes to the binding. Showing is
// silent: no change handler runs. The dialog (windows/voice_dialog.h)
// implements this.
class VoiceDialogView {
public:
    virtual void Show(const InProcessVoiceState& state) = 0;

    // Whether the dialog is the active window (then a new choice is spoken).
    virtual bool Active() const = 0;
    // What the dialog says when the list takes the focus (code page 1250).
    virtual std::string VoicesAnnouncement() const = 0;

protected:
    ~VoiceDialogView() = default;
};

}  // namespace tav
