#include "app/in_process_voice.h"

#include <QString>
#include <algorithm>
#include <climits>

#include "app/application.h"
#include "shell/settings.h"
#include "speech/speech_output.h"
#include "app/voice_dialog_view.h"
#include "app/voice_session.h"
#include "platform/qt/qt_text.h"
#include "platform/speech_log.h"

namespace tav {
namespace {

// Trackbars hold ints; an engine range beyond that is shown at the int limit.
int TrackbarValue(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, INT_MAX));
}

// The volume trackbar shows bits 8 to 15 of the engine's 32-bit volume.
int VolumeBits(uint32_t volume) {
    return static_cast<int>((volume >> 8) & 0xFF);
}

// A trackbar's range steps, which keep the position inside the range.
Sapi4Binding::Scale WithHighest(Sapi4Binding::Scale s, int highest) {
    s.lowest = std::min(s.lowest, highest);
    s.highest = highest;
    s.position = std::clamp(s.position, s.lowest, s.highest);
    return s;
}

Sapi4Binding::Scale WithLowest(Sapi4Binding::Scale s, int lowest) {
    s.highest = std::max(s.highest, lowest);
    s.lowest = lowest;
    s.position = std::clamp(s.position, s.lowest, s.highest);
    return s;
}

Sapi4Binding::Scale WithPosition(Sapi4Binding::Scale s, int position) {
    s.position = std::clamp(position, s.lowest, s.highest);
    return s;
}

}  // namespace

Sapi4Binding::Sapi4Binding(Application& app) : app_(app), speech_(app.speech), settings_(app.settings) {}

Sapi4Binding::~Sapi4Binding() {
    if (!sapi4Engine_) return;
    speech_.SetSapi4Engine(nullptr);
    try {
        // The sink goes away with the process: no notification may reach it.
        sapi4Engine_->Unregister(notifySinkKey_);
    } catch (...) {
        // The engine is being released at exit; nothing is left to tell.
    }
}

bool Sapi4Binding::SpeakReport(const std::string& text) {
    if (!sapi4Enumerator_) return false;
    VoiceEngine* engine = sapi4Engine_ ? sapi4Engine_.get() : reportEngine_.get();
    if (!engine) {
        // The mode the voice list would preselect, with the engine's own defaults.
        sapi4Enumerator_->Reset();
        std::optional<VoiceMode> preferred;
        VoiceMode mode;
        while (sapi4Enumerator_->Next(mode)) {
            if (!preferred || mode.name == "Jakub") preferred = mode;
            if (mode.name == "Jakub") break;
        }
        if (!preferred) return false;
        reportEngine_ = sapi4Enumerator_->Select(preferred->id);
        engine = reportEngine_.get();
    }
    if (app_.options.speechLog) app_.options.speechLog->Write("sapi4", "report", "", text);
    engine->Reset();
    engine->Speak(text);
    return true;
}

int Sapi4Binding::LowestAudibleVolume(int lowest, int highest) {
    // A tenth of the range up from the bottom: about -20 dB on a linear scale.
    return lowest + std::max(1, (highest - lowest) / 10);
}

void Sapi4Binding::SetEngine(std::unique_ptr<VoiceEngine> engine) {
    // The speech operations never see an engine that is about to be released;
    // they forget its audio, whose AudioStop can no longer arrive.
    speech_.SetSapi4Engine(engine.get());
    sapi4Engine_ = std::move(engine);
}

void Sapi4Binding::initSpeech() {
    SetEngine(nullptr);
    sapi4Enumerator_.reset();
    selectedMode_.reset();
    listed_.clear();
    chosenRow_ = -1;
    speedTicks_.reset();
    pitchTicks_.reset();
    valuesUsable_ = false;
    try {
        if (app_.platform.createVoiceEnumerator) sapi4Enumerator_ = app_.platform.createVoiceEnumerator();
    } catch (...) {
        // No in-process voice: it simply counts as not available.
        sapi4Enumerator_.reset();
    }
}

void Sapi4Binding::AttachDialog(VoiceDialogView* dialog) {
    dialog_ = dialog;
    ShowDialog();
}

void Sapi4Binding::ShowDialog() {
    if (!dialog_) return;
    InProcessVoiceState state;
    state.voices = listed_;
    state.chosenRow = chosenRow_;
    state.speed = {speed_.lowest, speed_.highest, speed_.position, speedTicks_};
    state.pitch = {pitch_.lowest, pitch_.highest, pitch_.position, pitchTicks_};
    state.volume = {volume_.lowest, volume_.highest, volume_.position, std::nullopt};
    state.valuesUsable = valuesUsable_;
    dialog_->Show(state);
}

Sapi4Binding::Scale& Sapi4Binding::ScaleOf(VoiceAttribute attribute) {
    switch (attribute) {
        case VoiceAttribute::Speed:
            return speed_;
        case VoiceAttribute::Pitch:
            return pitch_;
        case VoiceAttribute::Volume:
            break;
    }
    return volume_;
}

const Sapi4Binding::Scale& Sapi4Binding::ValueScale(VoiceAttribute attribute) const {
    return const_cast<Sapi4Binding*>(this)->ScaleOf(attribute);
}

std::vector<std::string> Sapi4Binding::ModeNames() {
    std::vector<std::string> names;
    if (!sapi4Enumerator_) return names;
    sapi4Enumerator_->Reset();
    VoiceMode mode;
    while (sapi4Enumerator_->Next(mode)) names.push_back(mode.name);
    return names;
}

void Sapi4Binding::fillVoiceList() {
    const std::vector<std::string> names = ModeNames();
    int preferred = names.empty() ? -1 : 0;
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        if (names[row] == "Jakub") {
            preferred = row;
            break;
        }
    }
    // Filling and selecting are not the user's choice: the choice is made
    // once, below, and says nothing.
    listed_ = names;
    chosenRow_ = preferred;
    ShowDialog();
    if (preferred >= 0) ChooseVoice(preferred);
}

void Sapi4Binding::ChooseVoice(int row) {
    if (!sapi4Enumerator_) return;
    const bool active = dialog_ && dialog_->Active();
    if (active && sapi4Engine_) speech_.ResetSapi4();
    std::string name;
    if (row >= 0) {
        sapi4Enumerator_->Reset();
        VoiceMode mode;
        int fetched = 0;
        while (fetched <= row && sapi4Enumerator_->Next(mode)) ++fetched;
        // A list that no longer matches the enumeration keeps the previous mode.
        if (fetched == row + 1) {
            selectedMode_ = mode;
            chosenRow_ = row;
            name = mode.name;
        }
    }
    ShowDialog();
    if (active) app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, dialog_->VoicesAnnouncement());
    if (active) speech_.speakAndWait(name);
}

bool Sapi4Binding::ProbeRange(VoiceAttribute attribute, uint32_t top, Range& range) {
    VoiceEngine& engine = *sapi4Engine_;
    std::optional<uint32_t> current = engine.GetAttribute(attribute);
    if (!current) return false;
    if (!engine.SetAttribute(attribute, *current)) return false;
    range.current = *current;
    // The engine clamps what it is given, so the extremes read back as its range.
    engine.SetAttribute(attribute, 0);
    range.lowest = engine.GetAttribute(attribute).value_or(*current);
    engine.SetAttribute(attribute, top);
    range.highest = engine.GetAttribute(attribute).value_or(*current);
    engine.SetAttribute(attribute, *current);
    return true;
}

void Sapi4Binding::MoveScale(VoiceAttribute attribute, Scale next) {
    Scale& scale = ScaleOf(attribute);
    const bool moved = next.position != scale.position;
    scale = next;
    ShowDialog();
    if (moved) SendValue(attribute, next.position);
}

void Sapi4Binding::SetValue(VoiceAttribute attribute, int position) {
    ScaleOf(attribute).position = position;
    ShowDialog();
    SendValue(attribute, position);
}

void Sapi4Binding::SendValue(VoiceAttribute attribute, int position) {
    speech_.ResetSapi4();
    switch (attribute) {
        case VoiceAttribute::Speed:
            speech_.InjectSapi4("\\Spd=" + std::to_string(position) + "\\");
            break;
        case VoiceAttribute::Pitch:
            speech_.InjectSapi4("\\Pit=" + std::to_string(position) + "\\");
            break;
        case VoiceAttribute::Volume:
            speech_.InjectSapi4("\\Vol=" + std::to_string(position * 256) + "\\");
            break;
    }
}

void Sapi4Binding::TakeRange(VoiceAttribute attribute, int lowest, int highest, int position) {
    // Each step may move the position, and a moved position is sent to the new engine.
    MoveScale(attribute, WithHighest(ScaleOf(attribute), highest));
    MoveScale(attribute, WithLowest(ScaleOf(attribute), lowest));
    MoveScale(attribute, WithPosition(ScaleOf(attribute), position));
}

void Sapi4Binding::createSapi4Engine() {
    if (!selectedMode_) return;
    if (app_.voice->CanSpeak() && sapi4Engine_) sapi4Engine_->Unregister(notifySinkKey_);
    SetEngine(nullptr);
    // From now on reports are spoken by the engine in use.
    reportEngine_.reset();
    SetEngine(sapi4Enumerator_->Select(selectedMode_->id));
    app_.voice->InProcessVoiceReady();

    Range range;
    if (ProbeRange(VoiceAttribute::Speed, 0xFFFFFFFFu, range)) {
        const int lowest = TrackbarValue(range.lowest), highest = TrackbarValue(range.highest);
        TakeRange(VoiceAttribute::Speed, lowest, highest, TrackbarValue(range.current));
        speedTicks_ = (highest - lowest) / 10;
    }
    if (ProbeRange(VoiceAttribute::Pitch, 0xFFFFu, range)) {
        const int lowest = TrackbarValue(range.lowest), highest = TrackbarValue(range.highest);
        TakeRange(VoiceAttribute::Pitch, lowest, highest, TrackbarValue(range.current));
        pitchTicks_ = (highest - lowest) / 10;
    }
    if (ProbeRange(VoiceAttribute::Volume, 0xFFFFFFFFu, range)) {
        TakeRange(VoiceAttribute::Volume, VolumeBits(range.lowest), VolumeBits(range.highest),
                  VolumeBits(range.current));
    }
    valuesUsable_ = true;
    ShowDialog();

    notifySinkKey_ = sapi4Engine_->Register(&speech_);
}

void Sapi4Binding::BringUpForReports() {
    if (!sapi4Enumerator_) return;
    if (!selectedMode_) fillVoiceList();
    createSapi4Engine();
    if (app_.voice->VoiceAllowed()) restoreVoiceSettings();
}

void Sapi4Binding::saveVoiceSettings(bool keepStoredValues) {
    // With no voice listed there is nothing to remember.
    if (!selectedMode_) return;
    VoiceSettings voice;
    voice.person = selectedMode_->name;
    voice.pitch = pitch_.position;
    voice.speed = speed_.position;
    voice.volume = volume_.position;
    settings_.WriteVoiceSettings(voice, keepStoredValues);
}

void Sapi4Binding::PrepareVoice() {
    // Saving the preferred voice over a saved one would replace the user's
    // voice and values with defaults.
    if (!app_.voice->CanSpeak() && settings_.ReadVoiceSettings().person.empty()) {
        createSapi4Engine();
        // Values the user stored without a voice are not replaced by the defaults.
        saveVoiceSettings(/*keepStoredValues=*/true);
    }
    restoreVoiceSettings();
}

void Sapi4Binding::restoreVoiceSettings() {
    if (!app_.voice->VoiceAllowed()) return;
    // Without the engine, or with no mode installed, there is nothing to restore.
    const std::vector<std::string> names = ModeNames();
    if (names.empty()) return;
    const VoiceSettings saved = settings_.ReadVoiceSettings();
    if (saved.person.empty()) return;

    const QString person = ToQString(saved.person);
    int match = -1;
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        if (ToQString(names[row]).compare(person, Qt::CaseInsensitive) == 0) {
            match = row;
            break;
        }
    }
    if (match < 0) {
        app_.SayReport(app_.texts.Text(TextId::StoredVoiceNotFound) + " " + saved.person);
        app_.messageBox(app_.texts.Text(TextId::StoredVoiceNotFound) + " " + saved.person);
        app_.endProcess(0);
        return;
    }
    ChooseVoice(match);
    createSapi4Engine();

    // A value equal to the position sends nothing; one outside the range is
    // clamped to it, and a volume too low to be heard (a hand-edited -1 or 0)
    // is raised to the lowest audible one. The file keeps what it holds.
    const int top = volume_.highest;
    const int audibleVolume = std::clamp(saved.volume, std::min(LowestAudibleVolume(volume_.lowest, top), top), top);
    MoveScale(VoiceAttribute::Pitch, WithPosition(pitch_, saved.pitch));
    MoveScale(VoiceAttribute::Speed, WithPosition(speed_, saved.speed));
    MoveScale(VoiceAttribute::Volume, WithPosition(volume_, audibleVolume));
}

}  // namespace tav
