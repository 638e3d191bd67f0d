#include <string>

#include "fuzz_file.h"
#include "platform/error.h"
#include "platform/profile.h"
#include "shell/settings.h"

namespace {

bool Same(const tav::GeneralSettings& a, const tav::GeneralSettings& b) {
    return a.voiceAllowed == b.voiceAllowed && a.deviceSoundsOn == b.deviceSoundsOn &&
           a.soundVolume == b.soundVolume && a.brailleKeysOn == b.brailleKeysOn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = tavfuzz::WriteInput("tavela.ini", data, size);
    tav::SettingsFile settings(path);

    // Reading: every value the system reads, as start-up and the dialogs read them.
    const int language = settings.LoadLanguageSetting();
    tav::GeneralSettings general;
    settings.LoadSettings(general, true);
    settings.ReadVoiceAllowed();
    const tav::VoiceSettings voice = settings.ReadVoiceSettings();
    FUZZ_CHECK(tavfuzz::ReadBack(path) == bytes);

    // Writing: a value written reads back, and the text around it stays.
    tav::GeneralSettings changed = general;
    changed.voiceAllowed = !general.voiceAllowed;
    changed.brailleKeysOn = !general.brailleKeysOn;
    changed.soundVolume = general.soundVolume == -1234 ? 0 : -1234;
    settings.SaveSettings(changed);
    tav::GeneralSettings reread;
    settings.LoadSettings(reread, false);
    FUZZ_CHECK(Same(reread, changed));
    FUZZ_CHECK(reread.sapi5Checked == general.sapi5Checked);
    FUZZ_CHECK(settings.LoadLanguageSetting() == language);

    tav::VoiceSettings newVoice{"Eva", voice.pitch == 3 ? 4 : 3, 7, 255};
    settings.WriteVoiceSettings(newVoice);
    const tav::VoiceSettings voiceBack = settings.ReadVoiceSettings();
    FUZZ_CHECK(voiceBack.person == "Eva" && voiceBack.pitch == newVoice.pitch && voiceBack.speed == 7 &&
               voiceBack.volume == 255);
    settings.WriteSapi5(!general.sapi5Checked);
    settings.SaveLanguageSetting(2000);
    FUZZ_CHECK(settings.LoadLanguageSetting() == 2000);
    settings.LoadSettings(reread, false);
    FUZZ_CHECK(Same(reread, changed) && reread.sapi5Checked != general.sapi5Checked);

    // A person read from the file goes back unchanged, unless it cannot be
    // stored on one line: then the one before stays, and the failure is told.
    std::string told;
    settings.SetReporter([&](const tav::Error& message) { told = message.what(); });
    settings.WriteVoiceSettings(voice);
    if (voice.person.find_first_of("\r\n") == std::string::npos) {
        FUZZ_CHECK(settings.ReadVoiceSettings().person == voice.person && told.empty());
    } else {
        FUZZ_CHECK(settings.ReadVoiceSettings().person == "Eva" && !told.empty());
    }
    return 0;
}
