#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/voice_engine.h"

namespace tav {

class Application;
class TForm4;

// The in-process voice engine as the system uses it: its modes listed in the
// voice dialog, the engine of the selected mode, its attribute ranges on the
// dialog's trackbars, and the chosen voice saved and restored.
class Sapi4Binding {
public:
    explicit Sapi4Binding(Application& app);
    ~Sapi4Binding();

    // Main window creation: creates the enumerator; failures are swallowed.
    void initSpeech();
    bool sapi4Available() const { return sapi4Enumerator_ != nullptr; }

    void fillVoiceList();
    void voicelistClick();
    void createSapi4Engine();
    void restoreVoiceSettings();
    void saveVoiceSettings();

    VoiceEngine* Engine() const { return sapi4Engine_.get(); }
    const std::optional<VoiceMode>& SelectedMode() const { return selectedMode_; }

private:
    Application& app_;
    std::unique_ptr<VoiceEnumerator> sapi4Enumerator_;
    std::unique_ptr<VoiceEngine> sapi4Engine_;
    std::optional<VoiceMode> selectedMode_;
    int notifySinkKey_ = 0;
};

}  // namespace tav
