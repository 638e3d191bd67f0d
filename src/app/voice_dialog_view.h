#pragma once
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QSlider;
class QWidget;

namespace tav {

// The voice dialog's controls that hold the in-process voice's choice: the
// list of its modes and the three trackbars. The binding (app/in_process_voice.h)
// fills and reads them; the dialog (windows/voice_dialog.h) implements this.
class VoiceDialogView {
public:
    virtual QListWidget* VoiceList() const = 0;
    virtual QSlider* SpeedTrackbar() const = 0;
    virtual QSlider* PitchTrackbar() const = 0;
    virtual QSlider* VolumeTrackbar() const = 0;
    // The trackbars with their labels, usable only when the engine has the attribute.
    virtual std::vector<QWidget*> AttributeControls() const = 0;

    // Whether the dialog is the active window (then a new choice is spoken).
    virtual bool Active() const = 0;
    // What the dialog says when the list takes the focus (code page 1250).
    virtual std::string VoicesAnnouncement() const = 0;
    // Changes a trackbar without its change being spoken or applied.
    virtual void ChangeTrackbar(QSlider* trackbar, const std::function<void()>& change) = 0;

protected:
    ~VoiceDialogView() = default;
};

}  // namespace tav
