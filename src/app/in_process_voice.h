#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/voice_engine.h"

namespace tav {

class Application;
class SettingsFile;
class SpeechOutput;
class VoiceDialogView;

// The in-process voice engine as the system uses it: its modes, the engine of
// the selected mode, the values it was given on the scales of the engine's
// ranges, and the chosen voice saved and restored. It owns them end to end:
// it holds them as plain values, sends each value to the engine and saves
// them; the voice dialog calls its verbs and is shown its whole state
// (VoiceDialogView).
//
// Engine failures are exceptions that reach the caller; the callers at Qt
// boundaries report them.
class Sapi4Binding {
public:
    explicit Sapi4Binding(Application& app);
    ~Sapi4Binding();

    // Main window creation: creates the enumerator; failures are swallowed.
    void initSpeech();
    bool sapi4Available() const { return sapi4Enumerator_ != nullptr; }

    // The voice dialog attaches itself while it is created and is shown the
    // whole state, then after every change; null again when it is destroyed.
    void AttachDialog(VoiceDialogView* dialog);

    // A value's scale: the engine's range once probed (the trackbars' 0 to 10
    // before), and the position last given to the voice.
    struct Scale {
        int lowest = 0, highest = 10, position = 0;
        bool operator==(const Scale&) const = default;
    };
    const Scale& ValueScale(VoiceAttribute attribute) const;

    // Lists the modes and selects "Jakub" or else the first one, silently.
    void fillVoiceList();
    // The voice at this row of the list becomes the selected one (the user's
    // choice in the voice dialog, or the system's); its name is spoken when
    // the dialog is active. A row of no listed mode keeps the previous one.
    void ChooseVoice(int row);
    // Creates the selected mode's engine, takes its ranges (each position they
    // move is sent to it), registers the sink.
    void createSapi4Engine();
    // Selects the saved voice, creates its engine and applies the saved values;
    // a saved voice that is not listed ends the program.
    void restoreVoiceSettings();
    // Brings the in-process voice up as the user last had it: the saved voice
    // with its values, or, when none is saved yet, the preferred voice, saved
    // for the next time. Never saves over a saved voice. Needs the voice allowed.
    void PrepareVoice();
    // Creates the engine that speaks for a lost system voice: the selected
    // voice (the preferred one when none is), with the saved values when the
    // voice is allowed. Saves nothing.
    void BringUpForReports();
    // The user (the voice dialog's trackbars) gives the voice a value: it is
    // the position on its scale, what is saved, and the engine is silenced
    // and takes it as a tag ("\Spd=", "\Pit=", "\Vol=" the position times 256).
    void SetValue(VoiceAttribute attribute, int position);
    // Stores the selected voice and the values it was given; the first voice
    // saved (keepStoredValues) keeps the values the file holds.
    void saveVoiceSettings(bool keepStoredValues = false);

    // Speaks a report at once, before any engine was chosen: by the engine if
    // there is one, else by the preferred mode ("Jakub" or the first) with its
    // default settings, created for this and dropped when a real engine is
    // created. False when there is no mode to speak with.
    bool SpeakReport(const std::string& text);

    // The lowest volume trackbar position that is still heard, for a range.
    static int LowestAudibleVolume(int lowest, int highest);

    VoiceEngine* Engine() const { return sapi4Engine_.get(); }
    const std::optional<VoiceMode>& SelectedMode() const { return selectedMode_; }

private:
    void SetEngine(std::unique_ptr<VoiceEngine> engine);
    // Reads the attribute's current, lowest and highest values; false when the
    // engine does not implement it.
    struct Range {
        uint32_t current = 0, lowest = 0, highest = 0;
    };
    bool ProbeRange(VoiceAttribute attribute, uint32_t top, Range& range);
    // The modes' names in the enumerator's order; empty without the engine.
    std::vector<std::string> ModeNames();
    Scale& ScaleOf(VoiceAttribute attribute);
    // The tag of a value sent to the engine, which is silenced first.
    void SendValue(VoiceAttribute attribute, int position);
    // The dialog, when one is attached, is shown the whole state.
    void ShowDialog();
    // The system moves a scale, one step as a trackbar takes it: the dialog is
    // shown it, and a moved position is given to the voice.
    void MoveScale(VoiceAttribute attribute, Scale next);
    // The range steps of a new engine: highest, lowest, then its own value.
    void TakeRange(VoiceAttribute attribute, int lowest, int highest, int position);

    Application& app_;
    SpeechOutput& speech_;
    SettingsFile& settings_;
    VoiceDialogView* dialog_ = nullptr;
    std::unique_ptr<VoiceEnumerator> sapi4Enumerator_;
    std::unique_ptr<VoiceEngine> sapi4Engine_;
    // Speaks start-up reports while no engine exists yet.
    std::unique_ptr<VoiceEngine> reportEngine_;
    std::optional<VoiceMode> selectedMode_;
    // The values last given to the voice on their scales.
    Scale pitch_, speed_, volume_;
    // What the dialog's list holds: the modes as last listed, the chosen row.
    std::vector<std::string> listed_;
    int chosenRow_ = -1;
    std::optional<int> speedTicks_, pitchTicks_;
    bool valuesUsable_ = false;
    int notifySinkKey_ = 0;
};

}  // namespace tav
