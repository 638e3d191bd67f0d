#pragma once
#include <string>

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
};

struct VoiceSettings {
    std::string person;
    int pitch = 0;
    int speed = 0;
    int volume = 255;
};

// Every operation opens the file, reads or writes its keys and closes it, so
// changes made by hand between operations are honoured.
class SettingsFile {
public:
    explicit SettingsFile(std::string path);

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

    const std::string& Path() const { return profile_.Path(); }

private:
    ProfileFile profile_;
};

}  // namespace tav
