#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace tav {

// The settings file lies beside the executable: its path with the file
// name's extension replaced by ".ini" (or ".ini" appended when it has none).
std::string SettingsFilePath(const std::string& executablePath);

// The start values that hold until the settings file is read.
struct GeneralSettings {
    bool voiceAllowed = false;
    bool deviceSoundsOn = true;
    int soundVolume = 0;  // hundredths of a decibel, -10000 to 0
    bool brailleKeysOn = false;
    bool sapi5Checked = false;

    bool operator==(const GeneralSettings&) const = default;
};

struct SpeechFlags;
struct RuntimeState;
struct ChordState;

// The general settings as the session holds them now. The system voice's
// check mark is the main window's, so it is handed in.
GeneralSettings CurrentGeneralSettings(const SpeechFlags& speech, const RuntimeState& runtime,
                                       const ChordState& chord, bool sapi5Checked);
// Puts general settings into the session's state; the check marks are the
// main window's to set.
void UseGeneralSettings(const GeneralSettings& settings, SpeechFlags& speech, RuntimeState& runtime,
                        ChordState& chord);

struct VoiceSettings {
    std::string person;
    int pitch = 0;
    int speed = 0;
    int volume = 255;
};

// The settings file, read once on first use and kept in memory; every later
// read comes from memory, and a write goes to disk only when it changes a
// value (or an earlier write could not be saved), replacing the file
// atomically. Nothing here throws for the file's sake:
// - a file that is there but cannot be read gives every setting its default,
//   is never replaced (changes stay in memory for this session), and is told once;
// - a file that cannot be written keeps the settings in memory; the first
//   failure is told, later ones are not.
class SettingsFile {
public:
    explicit SettingsFile(std::string path);

    // Where the failures above are told (the general error report).
    void SetReporter(std::function<void(const std::string& message)> report) { report_ = std::move(report); }

    int LoadLanguageSetting() const;
    void SaveLanguageSetting(int languageBase) const;

    // With a file, reads every general setting; without one (the first run)
    // allows speech only when the SAPI 4 engine is there and records just
    // that, which creates the file; the other settings keep their values.
    void LoadSettings(GeneralSettings& settings, bool sapi4Available) const;
    void SaveSettings(const GeneralSettings& settings) const;

    bool ReadVoiceAllowed() const;

    VoiceSettings ReadVoiceSettings() const;
    void WriteVoiceSettings(const VoiceSettings& voice) const;

    void WriteSapi5(bool checked) const;

    // [braille] display: whether to write to a braille display (on unless 0).
    bool BrailleDisplayOn() const;

    const std::string& Path() const { return profile_.Path(); }
    // True when the file was there but could not be read.
    bool Unreadable() const;

private:
    enum class State { Unread, Present, Missing, Unreadable };
    enum class Kind { String, Int, Bool };
    struct Change {
        const char* section;
        const char* key;
        std::string value;
        Kind kind;
    };
    ProfileText& Text() const;
    // Applies the changes in memory; writes the file when one changed a value.
    void Apply(const std::vector<Change>& changes) const;
    void Tell(const std::string& message) const;

    ProfileFile profile_;
    std::function<void(const std::string&)> report_;
    mutable State state_ = State::Unread;
    mutable ProfileText text_;
    // An earlier write failed: the next change writes whatever memory holds.
    mutable bool unsaved_ = false;
    mutable bool writeFailureTold_ = false;
};

}  // namespace tav
