#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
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

struct RuntimeState;
struct ChordState;

// The general settings as the session holds them now. The voice switches are
// the voice session's, so they are handed in.
GeneralSettings CurrentGeneralSettings(bool voiceAllowed, const RuntimeState& runtime, const ChordState& chord,
                                       bool sapi5Checked);
// Puts the general settings other than the voice switches into the session's
// state; the voice session takes those (the program's voice switch, the
// system voice), and the main window shows their check marks.
void UseGeneralSettings(const GeneralSettings& settings, RuntimeState& runtime, ChordState& chord);

struct VoiceSettings {
    std::string person;
    int pitch = 0;
    int speed = 0;
    int volume = 255;
};

// The settings file. It is read once, on first use, in one pass for every key
// of the table below, and what it held is kept (not the text); every later
// read comes from memory. A write changes only its own keys, and only those
// whose value differs from what the file held (or an earlier write could not
// save): the file is read anew as it is on disk at that moment, the keys are
// changed in it, and it replaces the file atomically, so a hand edit or a
// second running copy's write made meanwhile stays, byte for byte. A file
// marked as Unicode (UTF-8 or UTF-16 with a byte-order mark) is read and
// written back in its own form. Nothing here throws for the file's sake:
// - a file that is there but cannot be read gives every setting its default,
//   is never replaced (changes stay in memory for this session), and is told once;
// - a Unicode file that is not valid Unicode is read as far as it can be,
//   never replaced, and told once;
// - a file that cannot be written keeps the settings in memory; the first
//   failure is told, later ones are not.
class SettingsFile {
public:
    explicit SettingsFile(std::string path);

    // Where the failures above are told (the general error report).
    void SetReporter(std::function<void(const Error& report)> report) { report_ = std::move(report); }

    int LoadLanguageSetting() const;
    void SaveLanguageSetting(int languageBase) const;

    // With a file, reads every general setting; without one (the first run)
    // allows speech only when the SAPI 4 engine is there and records just
    // that, which creates the file; the other settings keep their values.
    void LoadSettings(GeneralSettings& settings, bool sapi4Available) const;
    void SaveSettings(const GeneralSettings& settings) const;

    bool ReadVoiceAllowed() const;

    VoiceSettings ReadVoiceSettings() const;
    // keepStoredValues: a voice saved for the first time (the preferred one)
    // keeps the pitch, speed and volume the file already holds.
    void WriteVoiceSettings(const VoiceSettings& voice, bool keepStoredValues = false) const;

    void WriteSapi5(bool checked) const;

    // [braille] display: whether to write to a braille display (on unless 0).
    bool BrailleDisplayOn() const;

    // [screen] fontsize: the screen's font size in points the user chose with
    // the keys; 0 (or none) for the desktop's own size.
    int ReadScreenFontSize() const;
    void WriteScreenFontSize(int points) const;

    const std::string& Path() const { return profile_.Path(); }

    // Every key the program reads or writes, with the spelling it writes.
    enum class Key { Language, VoiceAllowed, DeviceSounds, SoundVolume, BrailleKeys, Sapi5,
                     Person, Pitch, Speed, Volume, BrailleDisplay, ScreenFontSize, Count };

private:
    enum class State { Unread, Present, Missing, Unreadable, ReadOnly };
    struct Change {
        Key key;
        std::string value;
    };
    void Load() const;
    std::optional<std::string> Value(Key key) const;
    int ReadInt(Key key, int def) const;
    bool ReadBool(Key key, bool def) const;
    // Records the changed values; writes them into the file as it is now.
    void Apply(const std::vector<Change>& changes) const;
    void Tell(const Error& report) const;

    ProfileFile profile_;
    std::function<void(const Error&)> report_;
    mutable State state_ = State::Unread;
    mutable ProfileEncoding encoding_ = ProfileEncoding::Cp1250;
    // What the file holds as far as this program knows: read at first use,
    // then each value written (or meant to be written).
    mutable std::array<std::optional<std::string>, static_cast<std::size_t>(Key::Count)> known_;
    // Changed values not yet in the file (a write failed), in the order made.
    mutable std::vector<Change> unsaved_;
    mutable bool writeFailureTold_ = false;
};

}  // namespace tav
