#include "shell/settings.h"

#include <filesystem>

namespace tav {

std::string SettingsFilePath(const std::string& executablePath) {
    std::filesystem::path path(executablePath);
    path.replace_extension(".ini");
    return path.string();
}

SettingsFile::SettingsFile(std::string path) : profile_(std::move(path)) {}

int SettingsFile::LoadLanguageSetting() const {
    return profile_.ReadInt("environment", "language", 1000);
}

void SettingsFile::SaveLanguageSetting(int languageBase) const {
    profile_.WriteInt("environment", "language", languageBase);
}

void SettingsFile::LoadSettings(GeneralSettings& settings, bool sapi4Available) const {
    if (!profile_.Exists()) {
        settings.voiceAllowed = sapi4Available;
        profile_.WriteBool("voice", "voiceallowed", settings.voiceAllowed);
        return;
    }
    const ProfileText text = profile_.Load();
    settings.voiceAllowed = text.ReadBool("voice", "voiceallowed", true);
    settings.deviceSoundsOn = text.ReadBool("sounds", "tavelasounds", true);
    settings.soundVolume = text.ReadInt("sounds", "sndvolume", 0);
    settings.brailleKeysOn = text.ReadBool("keyboard", "braillekeys", false);
    settings.sapi5Checked = text.ReadBool("Voice", "sapi5", false);
}

void SettingsFile::SaveSettings(const GeneralSettings& settings) const {
    // One replacement for all four keys: the file never holds half a save.
    ProfileText text = profile_.Load();
    text.SetBool("voice", "voiceallowed", settings.voiceAllowed);
    text.SetBool("sounds", "tavelasounds", settings.deviceSoundsOn);
    text.SetInt("sounds", "sndvolume", settings.soundVolume);
    text.SetBool("keyboard", "braillekeys", settings.brailleKeysOn);
    profile_.Save(text);
}

bool SettingsFile::ReadVoiceAllowed() const {
    return profile_.ReadBool("voice", "voiceallowed", true);
}

VoiceSettings SettingsFile::ReadVoiceSettings() const {
    const ProfileText text = profile_.Load();
    VoiceSettings voice;
    voice.person = text.ReadString("Voice", "person", "");
    voice.pitch = text.ReadInt("Voice", "pitch", 0);
    voice.speed = text.ReadInt("Voice", "speed", 0);
    voice.volume = text.ReadInt("Voice", "volume", 255);
    return voice;
}

void SettingsFile::WriteVoiceSettings(const VoiceSettings& voice) const {
    ProfileText text = profile_.Load();
    text.Set("Voice", "person", voice.person);
    text.SetInt("Voice", "pitch", voice.pitch);
    text.SetInt("Voice", "speed", voice.speed);
    text.SetInt("Voice", "volume", voice.volume);
    profile_.Save(text);
}

void SettingsFile::WriteSapi5(bool checked) const {
    profile_.WriteBool("Voice", "SAPI5", checked);
}

}  // namespace tav
