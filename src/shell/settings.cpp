#include "shell/settings.h"

#include <filesystem>

#include "platform/error.h"

namespace tav {

std::string SettingsFilePath(const std::string& executablePath) {
    std::filesystem::path path(executablePath);
    path.replace_extension(".ini");
    return path.string();
}

SettingsFile::SettingsFile(std::string path) : profile_(std::move(path)) {}

ProfileText& SettingsFile::Text() const {
    if (state_ != State::Unread) return text_;
    try {
        if (auto text = profile_.LoadIfPresent()) {
            text_ = std::move(*text);
            state_ = State::Present;
            // Every key this program reads, found in one pass over the file.
            text_.Prefetch({{"environment", "language"},
                            {"voice", "voiceallowed"},
                            {"sounds", "tavelasounds"},
                            {"sounds", "sndvolume"},
                            {"keyboard", "braillekeys"},
                            {"Voice", "sapi5"},
                            {"Voice", "person"},
                            {"Voice", "pitch"},
                            {"Voice", "speed"},
                            {"Voice", "volume"},
                            {"braille", "display"}});
        } else {
            state_ = State::Missing;
        }
    } catch (const Error& e) {
        state_ = State::Unreadable;
        Tell(std::string(e.what()) + "\nThe default settings are used, and changes are not saved.");
    }
    return text_;
}

bool SettingsFile::Unreadable() const {
    Text();
    return state_ == State::Unreadable;
}

void SettingsFile::Tell(const std::string& message) const {
    if (report_) report_(message);
}

void SettingsFile::Apply(const std::vector<Change>& changes) const {
    ProfileText& text = Text();
    bool changed = false;
    try {
        for (const Change& change : changes) {
            const std::optional<std::string> current = text.Find(change.section, change.key);
            bool same = false;
            if (current) {
                switch (change.kind) {
                    case Kind::String:
                        same = *current == change.value;
                        break;
                    case Kind::Int:
                        same = ParseProfileInt(*current) == ParseProfileInt(change.value);
                        break;
                    case Kind::Bool: {
                        const auto now = ParseProfileInt(*current);
                        same = now && (*now != 0) == (change.value != "0");
                        break;
                    }
                }
            }
            if (same) continue;
            text.Set(change.section, change.key, change.value);
            changed = true;
        }
    } catch (const Error& e) {
        // A value that cannot be stored on one line: the others still count.
        Tell(e.what());
    }
    // A file that could not be read is never replaced by what memory holds.
    if ((!changed && !unsaved_) || state_ == State::Unreadable) return;
    try {
        profile_.Save(text);
        state_ = State::Present;
        unsaved_ = false;
    } catch (const Error& e) {
        unsaved_ = true;
        if (writeFailureTold_) return;
        writeFailureTold_ = true;
        Tell(std::string(e.what()) + "\nThe settings are not saved.");
    }
}

int SettingsFile::LoadLanguageSetting() const {
    return Text().ReadInt("environment", "language", 1000);
}

void SettingsFile::SaveLanguageSetting(int languageBase) const {
    Apply({{"environment", "language", std::to_string(languageBase), Kind::Int}});
}

void SettingsFile::LoadSettings(GeneralSettings& settings, bool sapi4Available) const {
    const ProfileText& text = Text();
    if (state_ == State::Missing) {
        settings.voiceAllowed = sapi4Available;
        Apply({{"voice", "voiceallowed", settings.voiceAllowed ? "1" : "0", Kind::Bool}});
        return;
    }
    settings.voiceAllowed = text.ReadBool("voice", "voiceallowed", true);
    settings.deviceSoundsOn = text.ReadBool("sounds", "tavelasounds", true);
    settings.soundVolume = text.ReadInt("sounds", "sndvolume", 0);
    settings.brailleKeysOn = text.ReadBool("keyboard", "braillekeys", false);
    settings.sapi5Checked = text.ReadBool("Voice", "sapi5", false);
}

void SettingsFile::SaveSettings(const GeneralSettings& settings) const {
    // One replacement for all four keys: the file never holds half a save.
    Apply({{"voice", "voiceallowed", settings.voiceAllowed ? "1" : "0", Kind::Bool},
           {"sounds", "tavelasounds", settings.deviceSoundsOn ? "1" : "0", Kind::Bool},
           {"sounds", "sndvolume", std::to_string(settings.soundVolume), Kind::Int},
           {"keyboard", "braillekeys", settings.brailleKeysOn ? "1" : "0", Kind::Bool}});
}

bool SettingsFile::ReadVoiceAllowed() const {
    return Text().ReadBool("voice", "voiceallowed", true);
}

VoiceSettings SettingsFile::ReadVoiceSettings() const {
    const ProfileText& text = Text();
    VoiceSettings voice;
    voice.person = text.ReadString("Voice", "person", "");
    voice.pitch = text.ReadInt("Voice", "pitch", 0);
    voice.speed = text.ReadInt("Voice", "speed", 0);
    voice.volume = text.ReadInt("Voice", "volume", 255);
    return voice;
}

void SettingsFile::WriteVoiceSettings(const VoiceSettings& voice) const {
    Apply({{"Voice", "person", voice.person, Kind::String},
           {"Voice", "pitch", std::to_string(voice.pitch), Kind::Int},
           {"Voice", "speed", std::to_string(voice.speed), Kind::Int},
           {"Voice", "volume", std::to_string(voice.volume), Kind::Int}});
}

bool SettingsFile::BrailleDisplayOn() const {
    return Text().ReadBool("braille", "display", true);
}

void SettingsFile::WriteSapi5(bool checked) const {
    Apply({{"Voice", "SAPI5", checked ? "1" : "0", Kind::Bool}});
}

}  // namespace tav
