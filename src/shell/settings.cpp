/*
 * Reads settings from a profile file once, answers from memory and writes back only what changed.
 * The first access runs Load, which fills known_ and sets state_; later reads take their values
 * from known_ or use a default. Writers go through Apply, which updates known_, collects the
 * changes in unsaved_ and merges them into a freshly read copy of the file. state_ decides whether
 * writing is allowed: a file that is unreadable or read-only is left alone. Problems go to the
 * report_ callback instead of being thrown.
 */
#include "shell/settings.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "platform/error.h"

namespace tav {

// Both "bin/tavela" and "bin/tavela.exe" give "bin/tavela.ini".
std::string SettingsFilePath(const std::string& executablePath) {
    std::filesystem::path path(executablePath);
    path.replace_extension(".ini");
    return path.string();
}

namespace {

enum class Kind { String, Int, Bool };

struct KeySpec {
    const char* section;
    const char* name;
    Kind kind;
};

// Every key, by SettingsFile::Key, as it is written; names match without
// case, so "SAPI5" is also the "sapi5" start-up reads, and "Voice" the
// section "voice".
constexpr KeySpec kKeys[] = {
    {"environment", "language", Kind::Int},
    {"voice", "voiceallowed", Kind::Bool},
    {"sounds", "tavelasounds", Kind::Bool},
    {"sounds", "sndvolume", Kind::Int},
    {"keyboard", "braillekeys", Kind::Bool},
    {"Voice", "SAPI5", Kind::Bool},
    {"Voice", "person", Kind::String},
    {"Voice", "pitch", Kind::Int},
    {"Voice", "speed", Kind::Int},
    {"Voice", "volume", Kind::Int},
    {"braille", "display", Kind::Bool},
    {"screen", "fontsize", Kind::Int},
};
// This checks the number of entries, not their order: a new key must stand at the same position
// here as in SettingsFile::Key, because Spec and known_ use the key as the index.
static_assert(std::size(kKeys) == static_cast<std::size_t>(SettingsFile::Key::Count));

const KeySpec& Spec(SettingsFile::Key key) {
    return kKeys[static_cast<std::size_t>(key)];
}

// Whether the file already holds what a write would put there.
bool Same(Kind kind, const std::optional<std::string>& current, const std::string& value) {
    // A key that is absent from the file is written even when the value equals its default.
    if (!current) return false;
    switch (kind) {
        case Kind::String:
            return *current == value;
        case Kind::Int:
            return ParseProfileInt(*current) == ParseProfileInt(value);
        case Kind::Bool: {
            const auto now = ParseProfileInt(*current);
            // Bools compare as on or off: a stored 2 already counts as on, so writing "1" leaves
            // it alone. A stored value that is no number counts as different and is replaced.
            return now && (*now != 0) == (value != "0");
        }
    }
    return false;
}

// A report followed by a line of its own.
Error Followed(const Error& report, TextId then) {
    std::vector<ReportLine> lines = report.Lines();
    // An error without lines of its own gets its what() text as the first line, so the added line
    // has something to follow.
    if (lines.empty()) lines.push_back({std::nullopt, {{report.what()}}});
    // The system's own words stay last, under what the user is told.
    auto detail = std::find_if(lines.begin(), lines.end(), [](const ReportLine& line) { return line.boxOnly; });
    // Goes before the first boxOnly line, or at the end when there is none.
    lines.insert(detail, {then, {}});
    return Error(std::move(lines));
}

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

SettingsFile::SettingsFile(std::string path) : profile_(std::move(path)) {}

void SettingsFile::Load() const {
    // The file is read once per object; every outcome below moves state_ away from Unread, so a
    // failure is not tried or reported again on each read.
    if (state_ != State::Unread) return;
    try {
        std::optional<LoadedProfile> loaded = profile_.LoadIfPresent();
        if (!loaded) {
            // A missing file is no error and is not reported: known_ stays empty and readers get
            // their defaults.
            state_ = State::Missing;
            return;
        }
        // Every key this program reads, found in one pass over the file.
        std::vector<std::pair<std::string, std::string>> names;
        for (const KeySpec& spec : kKeys) names.emplace_back(spec.section, spec.name);
        loaded->text.Prefetch(names);
        for (std::size_t i = 0; i < known_.size(); ++i) known_[i] = loaded->text.Find(kKeys[i].section, kKeys[i].name);
        state_ = State::Present;
        if (!loaded->writable) {
            // The values just read stay in use; the state only keeps Apply from writing.
            state_ = State::ReadOnly;
            Tell(Error(TextId::SettingsNotUnicode, {{Path(), ReportPiece::Kind::Path}, {"UTF-16"}}));
        }
    } catch (const Error& e) {
        state_ = State::Unreadable;
        Tell(Followed(e, TextId::SettingsDefaultsUsed));
    }
}

std::optional<std::string> SettingsFile::Value(Key key) const {
    Load();
    return known_[static_cast<std::size_t>(key)];
}

int SettingsFile::ReadInt(Key key, int def) const {
    const std::optional<std::string> value = Value(key);
    // The default serves both for a missing key and for a value that does not parse as a number.
    return value ? ParseProfileInt(*value).value_or(def) : def;
}

bool SettingsFile::ReadBool(Key key, bool def) const {
    return ReadInt(key, def ? 1 : 0) != 0;
}

void SettingsFile::Tell(const Error& report) const {
    // Without a callback the report is dropped.
    if (report_) report_(report);
}

// Takes the changes into memory first and then tries the file, so the session uses a new value
// even when saving fails. Changes that failed to save stay in unsaved_ and go out with the next
// call.
void SettingsFile::Apply(const std::vector<Change>& changes) const {
    // Without this, known_ would be empty and every change would look new.
    Load();
    for (const Change& change : changes) {
        const KeySpec& spec = Spec(change.key);
        auto& known = known_[static_cast<std::size_t>(change.key)];
        if (Same(spec.kind, known, change.value)) continue;
        try {
            // A value that cannot be stored on one line: the others still count.
            ProfileText().Set(spec.section, spec.name, change.value);
        } catch (const Error& e) {
            Tell(e);
            continue;
        }
        known = change.value;
        // One entry per key, the newest: if volume 3 could not be saved and 5 follows, only 5 is
        // left to write.
        std::erase_if(unsaved_, [&](const Change& c) { return c.key == change.key; });
        unsaved_.push_back(change);
    }
    // A file that could not be read is never replaced by what memory holds.
    if (unsaved_.empty() || state_ == State::Unreadable || state_ == State::ReadOnly) return;
    try {
        // The file as it is now: what others wrote since it was read stays.
        std::optional<LoadedProfile> file = profile_.LoadIfPresent();
        // With no file yet, the changes go into an empty profile, and saving it creates the file.
        if (!file) file.emplace();
        if (!file->writable) {
            state_ = State::ReadOnly;
            Tell(Error(TextId::SettingsNotUnicode, {{Path(), ReportPiece::Kind::Path}, {"UTF-16"}}));
            return;
        }
        for (const Change& change : unsaved_) file->text.Set(Spec(change.key).section, Spec(change.key).name, change.value);
        profile_.Save(file->text, file->encoding);
        state_ = State::Present;
        // Cleared only after Save has returned; an exception from it leaves the changes for the
        // next attempt.
        unsaved_.clear();
    } catch (const Error& e) {
        // Write failures are told once per object, so a folder that stays closed does not bring up
        // a report at every change.
        if (writeFailureTold_) return;
        writeFailureTold_ = true;
        Tell(Followed(e, TextId::SettingsNotSaved));
    }
}

int SettingsFile::LoadLanguageSetting() const {
    return ReadInt(Key::Language, 1000);
}

void SettingsFile::SaveLanguageSetting(int languageBase) const {
    Apply({{Key::Language, std::to_string(languageBase)}});
}

void SettingsFile::LoadSettings(GeneralSettings& settings, bool sapi4Available) const {
    Load();
    // With no file, voiceAllowed follows sapi4Available and is written at once, while the other
    // fields keep what the caller put in them. If that write succeeds the state becomes Present,
    // and a later call reads the values normally.
    if (state_ == State::Missing) {
        settings.voiceAllowed = sapi4Available;
        Apply({{Key::VoiceAllowed, Flag(settings.voiceAllowed)}});
        return;
    }
    settings.voiceAllowed = ReadBool(Key::VoiceAllowed, true);
    settings.deviceSoundsOn = ReadBool(Key::DeviceSounds, true);
    settings.soundVolume = ReadInt(Key::SoundVolume, 0);
    settings.brailleKeysOn = ReadBool(Key::BrailleKeys, false);
    settings.sapi5Checked = ReadBool(Key::Sapi5, false);
}

// sapi5Checked is not stored here; WriteSapi5 writes it on its own.
void SettingsFile::SaveSettings(const GeneralSettings& settings) const {
    // One replacement for all four keys: the file never holds half a save.
    Apply({{Key::VoiceAllowed, Flag(settings.voiceAllowed)},
           {Key::DeviceSounds, Flag(settings.deviceSoundsOn)},
           {Key::SoundVolume, std::to_string(settings.soundVolume)},
           {Key::BrailleKeys, Flag(settings.brailleKeysOn)}});
}

bool SettingsFile::ReadVoiceAllowed() const {
    return ReadBool(Key::VoiceAllowed, true);
}

VoiceSettings SettingsFile::ReadVoiceSettings() const {
    VoiceSettings voice;
    voice.person = Value(Key::Person).value_or("");
    voice.pitch = ReadInt(Key::Pitch, 0);
    voice.speed = ReadInt(Key::Speed, 0);
    voice.volume = ReadInt(Key::Volume, 255);
    return voice;
}

void SettingsFile::WriteVoiceSettings(const VoiceSettings& voice, bool keepStoredValues) const {
    std::vector<Change> changes{{Key::Person, voice.person}};
    for (const auto& [key, value] : {std::pair{Key::Pitch, voice.pitch}, std::pair{Key::Speed, voice.speed},
                                     std::pair{Key::Volume, voice.volume}}) {
        // With keepStoredValues, a pitch of 3 in the file survives a voice.pitch of 0; keys the
        // file lacks are still filled in. The person is written in both cases.
        if (keepStoredValues && Value(key)) continue;
        changes.push_back({key, std::to_string(value)});
    }
    Apply(changes);
}

bool SettingsFile::BrailleDisplayOn() const {
    return ReadBool(Key::BrailleDisplay, true);
}

void SettingsFile::WriteSapi5(bool checked) const {
    Apply({{Key::Sapi5, Flag(checked)}});
}

int SettingsFile::ReadScreenFontSize() const {
    // A negative size in the file is read as 0.
    return std::max(0, ReadInt(Key::ScreenFontSize, 0));
}

void SettingsFile::WriteScreenFontSize(int points) const {
    Apply({{Key::ScreenFontSize, std::to_string(points)}});
}

}  // namespace tav
