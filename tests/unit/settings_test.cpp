/*
 * Checks the INI file that keeps the program's settings: its path, the defaults, the exact bytes
 * written, and what happens when the file cannot be read or saved. A SettingsFile reads the file
 * once and answers from memory; a write updates memory and then changes just its own keys in the
 * file as it is on disk at that time. That is why many tests compare whole files byte for byte,
 * and why a new object is made to see a file changed by the test. Failures go to a reporter, once
 * per object, instead of being thrown. Each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "keyboard/chord.h"
#include "platform/cp1250.h"
#include "platform/error.h"
#include "runtime/runtime.h"
#include "shell/settings.h"
#include "temp_folder.h"

namespace {

using tav::GeneralSettings;
using tav::SettingsFile;
using tavtest::ReadBytes;
using tavtest::TempFolder;
using tavtest::WriteBytes;

// Leaves out voiceAllowed, whose start value depends on whether the file exists and, if not, on
// SAPI 4.
void ExpectStartValuesBesidesSpeech(const GeneralSettings& s) {
    EXPECT_TRUE(s.deviceSoundsOn);
    EXPECT_EQ(s.soundVolume, 0);
    EXPECT_FALSE(s.brailleKeysOn);
    EXPECT_FALSE(s.sapi5Checked);
}

// Only the last dot of the file name starts the extension: "my.game.exe" becomes "my.game.ini",
// and the dot in the folder "tavela.app" is no extension. A name without one gets it added.
TEST(SettingsFilePath, ReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* executable;
        const char* expected;
    } cases[] = {
        {"/opt/tavela/tavela.exe", "/opt/tavela/tavela.ini"},
        {"/opt/tavela/tavela", "/opt/tavela/tavela.ini"},
        {"/opt/tavela.app/tavela", "/opt/tavela.app/tavela.ini"},
        {"/opt/game.v2/hra.bin", "/opt/game.v2/hra.ini"},
        {"/opt/my.game.exe", "/opt/my.game.ini"},
        {"tavela", "tavela.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tav::SettingsFilePath(c.executable), c.expected) << c.executable;
    }
}

TEST(LoadSettings, FirstRunWithoutSapi4WritesOnlyVoiceAllowedOff) {
    TempFolder folder;
    SettingsFile settings(folder.File("tavela.ini"));
    GeneralSettings s;
    // Set to the opposite of what is expected, so that the false below must come from loading.
    s.voiceAllowed = true;
    settings.LoadSettings(s, /*sapi4Available=*/false);
    EXPECT_FALSE(s.voiceAllowed);
    ExpectStartValuesBesidesSpeech(s);
    // The first run records this one decision; the other keys are not written until settings are
    // saved.
    EXPECT_EQ(ReadBytes(settings.Path()), "[voice]\r\nvoiceallowed=0\r\n");
}

TEST(LoadSettings, FirstRunWithSapi4AllowsSpeechAndRecordsIt) {
    TempFolder folder;
    SettingsFile settings(folder.File("tavela.ini"));
    GeneralSettings s;
    settings.LoadSettings(s, /*sapi4Available=*/true);
    EXPECT_TRUE(s.voiceAllowed);
    ExpectStartValuesBesidesSpeech(s);
    EXPECT_EQ(ReadBytes(settings.Path()), "[voice]\r\nvoiceallowed=1\r\n");

    // The second start finds the file and reads it.
    GeneralSettings again;
    // SAPI 4 is now reported as missing, yet speech stays on: it matters only while there is no
    // file.
    settings.LoadSettings(again, /*sapi4Available=*/false);
    EXPECT_TRUE(again.voiceAllowed);
    EXPECT_EQ(ReadBytes(settings.Path()), "[voice]\r\nvoiceallowed=1\r\n");
}

// The expected values stand in the order voice allowed, device sounds, volume, braille keys, SAPI
// 5. Section and key names match in any case, and a number other than zero is true, so 7 and -1
// both switch on. The whole value must be an integer: "-25db" gives the default 0, not -25. An
// empty file allows speech even without SAPI 4, since it is not a first run.
TEST(LoadSettings, ReadsEveryKeyOrItsDefault) {
    const struct {
        const char* name;
        const char* file;
        GeneralSettings expected;
    } cases[] = {
        {"only SAPI 5 set", "[Voice]\r\nsapi5=1\r\n", {true, true, 0, false, true}},
        {"empty file", "", {true, true, 0, false, false}},
        {"every key set", "[voice]\nvoiceallowed=0\n[sounds]\ntavelasounds=0\nsndvolume=-2500\n"
                          "[keyboard]\nbraillekeys=1\n[Voice]\nSAPI5=0\n",
         {false, false, -2500, true, false}},
        {"other case and non-zero booleans",
         "[VOICE]\nVoiceAllowed=7\nsapi5=-1\n[Sounds]\nTAVELASOUNDS=2\nSndVolume=-10000\n"
         "[KEYBOARD]\nBrailleKeys=5\n",
         {true, true, -10000, true, true}},
        {"non-integer values give the defaults",
         "[voice]\nvoiceallowed=no\nsapi5=yes\n[sounds]\ntavelasounds=off\nsndvolume=-25db\n"
         "[keyboard]\nbraillekeys=on\n",
         {true, true, 0, false, false}},
        {"keys in sections of other names do not count",
         "[environment]\nvoiceallowed=0\nsndvolume=-5\n[keyboards]\nbraillekeys=1\n",
         {true, true, 0, false, false}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        WriteBytes(path, c.file);
        GeneralSettings s;
        SettingsFile(path).LoadSettings(s, /*sapi4Available=*/false);
        EXPECT_EQ(s.voiceAllowed, c.expected.voiceAllowed) << c.name;
        EXPECT_EQ(s.deviceSoundsOn, c.expected.deviceSoundsOn) << c.name;
        EXPECT_EQ(s.soundVolume, c.expected.soundVolume) << c.name;
        EXPECT_EQ(s.brailleKeysOn, c.expected.brailleKeysOn) << c.name;
        EXPECT_EQ(s.sapi5Checked, c.expected.sapi5Checked) << c.name;
        // Once a file exists, loading must not add missing keys or tidy up values.
        EXPECT_EQ(ReadBytes(path), c.file) << c.name << ": loading changed the file";
    }
}

TEST(SaveSettings, WritesTheFourKeysInOrderAndReadsThemBack) {
    TempFolder folder;
    SettingsFile settings(folder.File("tavela.ini"));
    // The last field is true on purpose: it must show up neither in the file nor in what is read
    // back.
    GeneralSettings saved{true, false, -2500, true, true};
    settings.SaveSettings(saved);
    EXPECT_EQ(ReadBytes(settings.Path()),
              "[voice]\r\nvoiceallowed=1\r\n\r\n[sounds]\r\ntavelasounds=0\r\nsndvolume=-2500\r\n"
              "\r\n[keyboard]\r\nbraillekeys=1\r\n");

    GeneralSettings loaded;
    settings.LoadSettings(loaded, /*sapi4Available=*/false);
    EXPECT_TRUE(loaded.voiceAllowed);
    EXPECT_FALSE(loaded.deviceSoundsOn);
    EXPECT_EQ(loaded.soundVolume, -2500);
    EXPECT_TRUE(loaded.brailleKeysOn);
    // The SAPI 5 mark has its own command and is not saved here.
    EXPECT_FALSE(loaded.sapi5Checked);
}

TEST(GeneralSettings, EverySettingGoesIntoTheSessionAndComesBack) {
    // Two sets that differ in every field: a field left out or crossed shows.
    for (const GeneralSettings& stored : {GeneralSettings{true, false, -2500, true, true},
                                          GeneralSettings{false, true, -10000, false, false}}) {
        // Fresh objects for each set, so a value left from the first set cannot hide a field that
        // the second fails to hand over.
        tav::RuntimeState runtime;
        tav::ChordState chord;
        tav::UseGeneralSettings(stored, runtime, chord);
        // The voice switches are the voice session's: handed through as they are.
        EXPECT_EQ(tav::CurrentGeneralSettings(stored.voiceAllowed, runtime, chord, stored.sapi5Checked), stored)
            << "voice " << stored.voiceAllowed;
    }
}

// Existing keys are changed in place and keep their spelling (VoiceAllowed), a missing key goes to
// the end of its section, and a missing section to the end of the file after a blank line. Added
// lines follow the file's own line ends, here a bare LF. The defaults tavelasounds=1 and
// braillekeys=0 are written too, because the file did not hold them.
TEST(SaveSettings, ChangesOnlyItsOwnKeysInAnExistingFile) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    WriteBytes(path,
               "; mine\n[Environment]\nlanguage=2000\n[Voice]\nperson=Anna\nVoiceAllowed=1\n"
               "[SOUNDS]\nsndvolume=-100\nextra=x\n");
    SettingsFile(path).SaveSettings({false, true, 0, false, true});
    EXPECT_EQ(ReadBytes(path),
              "; mine\n[Environment]\nlanguage=2000\n[Voice]\nperson=Anna\nVoiceAllowed=0\n"
              "[SOUNDS]\nsndvolume=0\nextra=x\ntavelasounds=1\n\n[keyboard]\nbraillekeys=0\n");
}

// Only a whole integer under [environment] counts: "2000x" and an empty value fall back to 1000.
// The number is not checked against a list, so 4000 comes back as it is.
TEST(LanguageSetting, ReadsTheBaseOrDefaultsToCzech) {
    const struct {
        const char* file;
        int expected;
    } cases[] = {
        {nullptr, 1000},
        {"", 1000},
        {"[environment]\r\nlanguage=2000\r\n", 2000},
        {"[ENVIRONMENT]\nLANGUAGE=3000\n", 3000},
        {"[environment]\nlanguage=abc\n", 1000},
        {"[environment]\nlanguage=\n", 1000},
        {"[environment]\nlanguage=4000\n", 4000},
        {"[environment]\nlanguage=2000x\n", 1000},
        {"[voice]\nlanguage=2000\n", 1000},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        // A null entry means that no file is made, which is a different case from an empty file.
        if (c.file != nullptr) {
            WriteBytes(path, c.file);
        }
        EXPECT_EQ(SettingsFile(path).LoadLanguageSetting(), c.expected)
            << (c.file ? c.file : "(no file)");
    }
}

TEST(LanguageSetting, SavedBaseIsReadBack) {
    TempFolder folder;
    SettingsFile settings(folder.File("tavela.ini"));
    settings.SaveLanguageSetting(3000);
    EXPECT_EQ(settings.LoadLanguageSetting(), 3000);
    settings.SaveLanguageSetting(2000);
    EXPECT_EQ(settings.LoadLanguageSetting(), 2000);
    // The second save replaced the value in place; a second language line would show here.
    EXPECT_EQ(ReadBytes(settings.Path()), "[environment]\r\nlanguage=2000\r\n");
}

// The key must land in the section that is there, however its name is written, as its last line
// and before [sounds]. The second toggle then changes that line from 1 to 0 and adds nothing.
TEST(Sapi5Setting, ToggledTwiceEndsAtZeroInTheExistingSectionWhateverItsCase) {
    for (const char* header : {"[voice]", "[VOICE]", "[Voice]", "[vOiCe]"}) {
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        const std::string before = std::string(header) + "\r\nvoiceallowed=1\r\n[sounds]\r\nsndvolume=0\r\n";
        WriteBytes(path, before);
        SettingsFile settings(path);
        bool checked = false;
        checked = !checked;
        settings.WriteSapi5(checked);
        checked = !checked;
        settings.WriteSapi5(checked);
        EXPECT_EQ(ReadBytes(path),
                  std::string(header) + "\r\nvoiceallowed=1\r\nSAPI5=0\r\n[sounds]\r\nsndvolume=0\r\n")
            << header;
        GeneralSettings s;
        settings.LoadSettings(s, /*sapi4Available=*/true);
        EXPECT_FALSE(s.sapi5Checked) << header;
    }
}

// A value that is not an integer, such as "false", counts as missing and therefore gives true.
TEST(VoiceAllowed, ReadAgainByTheVoiceDialogDefaultsToTrue) {
    const struct {
        const char* file;
        bool expected;
    } cases[] = {
        {nullptr, true},
        {"[Voice]\nperson=x\n", true},
        {"[voice]\nvoiceallowed=0\n", false},
        {"[VOICE]\nvoiceallowed=1\n", true},
        {"[voice]\nvoiceallowed=false\n", true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        if (c.file != nullptr) {
            WriteBytes(path, c.file);
        }
        EXPECT_EQ(SettingsFile(path).ReadVoiceAllowed(), c.expected) << (c.file ? c.file : "(no file)");
        // This reading must not create the file, unlike the first LoadSettings, which writes its
        // decision.
        EXPECT_EQ(std::filesystem::exists(path), c.file != nullptr);
    }
}

// The volume defaults to 255, the pitch and speed to 0. A bad value affects its own key only:
// "high" gives pitch 0 while speed 12 is still read.
TEST(VoiceSettings, DefaultsWhenMissingOrNotIntegers) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    tav::VoiceSettings none = SettingsFile(path).ReadVoiceSettings();
    EXPECT_EQ(none.person, "");
    EXPECT_EQ(none.pitch, 0);
    EXPECT_EQ(none.speed, 0);
    EXPECT_EQ(none.volume, 255);

    WriteBytes(path, "[voice]\nperson=Anna\npitch=high\nspeed=12\nvolume=\n");
    // A new object, because the first has already read the path as missing and answers from
    // memory.
    tav::VoiceSettings some = SettingsFile(path).ReadVoiceSettings();
    EXPECT_EQ(some.person, "Anna");
    EXPECT_EQ(some.pitch, 0);
    EXPECT_EQ(some.speed, 12);
    EXPECT_EQ(some.volume, 255);
}

TEST(VoiceSettings, WrittenInOrderIntoTheOneVoiceSection) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    WriteBytes(path, "[voice]\r\nvoiceallowed=1\r\n[sounds]\r\nsndvolume=0\r\n");
    SettingsFile settings(path);
    // The name is stored as code page 1250 bytes, and the same bytes must be found in the file and
    // read back.
    const std::string name = tav::Utf8ToCp1250("Žofie čeština");
    settings.WriteVoiceSettings({name, 40, -3, 128});
    EXPECT_EQ(ReadBytes(path), "[voice]\r\nvoiceallowed=1\r\nperson=" + name +
                                   "\r\npitch=40\r\nspeed=-3\r\nvolume=128\r\n[sounds]\r\nsndvolume=0\r\n");

    tav::VoiceSettings read = settings.ReadVoiceSettings();
    EXPECT_EQ(read.person, name);
    EXPECT_EQ(read.pitch, 40);
    EXPECT_EQ(read.speed, -3);
    EXPECT_EQ(read.volume, 128);

    // A second write replaces the four values where they stand, so their order and the sections
    // around them stay.
    settings.WriteVoiceSettings({"Petr", 1, 2, 3});
    EXPECT_EQ(ReadBytes(path),
              "[voice]\r\nvoiceallowed=1\r\nperson=Petr\r\npitch=1\r\nspeed=2\r\nvolume=3\r\n"
              "[sounds]\r\nsndvolume=0\r\n");
}

// A settings file that is there but cannot be read (here: a folder of that
// name): every setting takes its default, the failure is told once, naming
// the file and the reason, and the file is never replaced; changes live on
// in memory for the session.
TEST(SettingsErrors, AnUnreadableFileGivesDefaultsIsToldOnceAndIsNeverReplaced) {
    TempFolder folder;
    const std::string aFolder = folder.File("tavela.ini");
    // A folder under the file's name makes reading fail whatever rights the tests run with.
    std::filesystem::create_directory(aFolder);
    WriteBytes(aFolder + "/inside", "kept");
    SettingsFile settings(aFolder);
    std::vector<std::string> told;
    settings.SetReporter([&](const tav::Error& m) { told.push_back(m.what()); });

    EXPECT_EQ(settings.LoadLanguageSetting(), 1000);
    GeneralSettings s;
    settings.LoadSettings(s, /*sapi4Available=*/false);
    EXPECT_TRUE(s.voiceAllowed) << "the file is there: speech keeps its default, on";
    ExpectStartValuesBesidesSpeech(s);
    // Two loads have met the folder by now, but there is one message.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(aFolder), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("it is not a plain file"), std::string::npos) << told[0];

    s.brailleKeysOn = true;
    // Four different writes follow, none of which may add a message, replace the folder or lose
    // its value in memory.
    settings.SaveSettings(s);
    settings.WriteVoiceSettings({"Eva", 1, 2, 3});
    settings.WriteSapi5(true);
    settings.SaveLanguageSetting(2000);
    EXPECT_EQ(told.size(), 1u) << told.back();
    EXPECT_TRUE(std::filesystem::is_directory(aFolder));
    EXPECT_EQ(ReadBytes(aFolder + "/inside"), "kept");
    EXPECT_EQ(settings.ReadVoiceSettings().person, "Eva") << "the session keeps what was chosen";
    EXPECT_EQ(settings.LoadLanguageSetting(), 2000);
}

// A file that cannot be written: the settings stay in memory, the first
// failure is told with the file and the reason, later ones are not; nothing
// throws, so no start-up step or run depends on the disk.
TEST(SettingsErrors, AnUnwritableFileIsToldOnceAndTheSettingsLiveOnInMemory) {
    TempFolder folder;
    // The parent folder is missing, so this counts as a first run: loading decides on speech and
    // tries to write it, which fails with ENOENT.
    const std::string path = folder.File("no such folder/tavela.ini");
    SettingsFile settings(path);
    std::vector<std::string> told;
    settings.SetReporter([&](const tav::Error& m) { told.push_back(m.what()); });

    GeneralSettings s;
    settings.LoadSettings(s, /*sapi4Available=*/true);
    EXPECT_TRUE(s.voiceAllowed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(std::strerror(ENOENT)), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("not saved"), std::string::npos) << told[0];

    // These changes fail to reach the disk as well and are kept as pending, to be written by a
    // later save that works.
    settings.WriteVoiceSettings({"Eva", 1, 2, 3});
    settings.WriteSapi5(true);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(settings.ReadVoiceSettings().person, "Eva");
    EXPECT_FALSE(std::filesystem::exists(path));

    // Once the folder is there, the next change saves everything memory holds.
    std::filesystem::create_directory(folder.File("no such folder"));
    // Only SAPI5 changes here, yet the file receives the speech decision and the voice values too,
    // since none of them has been saved before. Success is not reported.
    settings.WriteSapi5(false);
    EXPECT_EQ(ReadBytes(path), "[voice]\r\nvoiceallowed=1\r\nperson=Eva\r\npitch=1\r\nspeed=2\r\nvolume=3\r\nSAPI5=0\r\n");
    EXPECT_EQ(told.size(), 1u);
}

// The file is read once: what is changed on disk later is not seen. A write
// changes only its own keys in the file as it is on disk at that moment, and
// only the values that differ from what the file held: a section added by
// hand or a key written by a second running copy meanwhile stays, byte for
// byte, and so does a hand-edited value the program did not change.
TEST(SettingsFile, AWriteChangesOnlyItsOwnChangedKeysInTheFileAsItIsNow) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    // The values 2 and " 7" are written unusually on purpose: they read as true and 7, and a write
    // that put them in normal form would show.
    const std::string original =
        "[Voice]\r\nvoiceallowed=2\r\nperson=Eva\r\npitch=5\r\nspeed= 7\r\nvolume=200\r\n"
        "[sounds]\r\ntavelasounds=1\r\nsndvolume=-500\r\n[keyboard]\r\nbraillekeys=0\r\n";
    WriteBytes(path, original);
    SettingsFile settings(path);
    GeneralSettings s;
    settings.LoadSettings(s, true);
    EXPECT_EQ(s.soundVolume, -500);

    // While the program runs: the user adds a section and changes the speed
    // by hand, a second copy switches the system voice on.
    const std::string edited =
        "[Voice]\r\nvoiceallowed=2\r\nperson=Eva\r\npitch=5\r\nspeed=400\r\nvolume=200\r\nSAPI5=1\r\n"
        "[sounds]\r\ntavelasounds=1\r\nsndvolume=-500\r\n[keyboard]\r\nbraillekeys=0\r\n"
        "\r\n; by hand\r\n[braille]\r\ndisplay=0\r\n";
    // From here memory and disk differ: the speed is 7 in memory and 400 on disk, and display=0
    // exists on disk only.
    WriteBytes(path, edited);
    EXPECT_EQ(settings.ReadVoiceSettings().speed, 7) << "read from memory";
    EXPECT_TRUE(settings.BrailleDisplayOn()) << "read from memory";

    // The same values (voiceallowed=2 is already true): nothing is written.
    settings.SaveSettings(s);
    // The speed 7 equals what memory holds, so it counts as unchanged and must not overwrite the
    // 400 on disk.
    settings.WriteVoiceSettings({"Eva", 5, 7, 200});
    EXPECT_EQ(ReadBytes(path), edited);

    s.brailleKeysOn = true;
    settings.SaveSettings(s);
    std::string expected = edited;
    expected.replace(expected.find("braillekeys=0"), 13, "braillekeys=1");
    EXPECT_EQ(ReadBytes(path), expected);

    // A new pitch: only the pitch, the hand-made speed stays.
    settings.WriteVoiceSettings({"Eva", 6, 7, 200});
    // The call passes speed 7 again, but only the pitch differs from memory, so only that line
    // changes.
    expected.replace(expected.find("pitch=5"), 7, "pitch=6");
    EXPECT_EQ(ReadBytes(path), expected);

    // The file removed meanwhile: the write makes a new one with its own keys.
    std::filesystem::remove(path);
    // The new file gets just the key being written, not everything memory holds, since the rest
    // had been in the file before. The header keeps the spelling [Voice] from the file first read.
    settings.WriteSapi5(true);
    EXPECT_EQ(ReadBytes(path), "[Voice]\r\nSAPI5=1\r\n");
}

// Turns UTF-8 of one to three bytes per character into UTF-16 with its byte-order mark. It makes
// no surrogate pairs, so four-byte characters must not be passed in. Example: Ž is C5 BD; 5
// shifted left by 6 and joined with 3D gives 017D, stored as 7D 01 in little-endian order.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        unsigned c = b;
        std::size_t n = 1;
        // Three-byte leads are tested first, because they also satisfy the test for C0.
        if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A settings file in Unicode with a byte-order mark (as some Windows editors
// save INI files) is read as such and written back in its own form, every
// other byte as it was; the values reach the program in code page 1250.
TEST(SettingsFileEncodings, UnicodeFilesAreReadAndWrittenBackInTheirOwnForm) {
    const std::string before = "; Žluťoučký kůň\r\n[Voice]\r\nperson=Žofie\r\npitch=0\r\nspeed=400\r\nvolume=255\r\n"
                               "[sounds]\r\nsndvolume=-2500\r\n";
    // Differs from the text before in the name alone, plus a new section at the end. The comment
    // line with its accented letters must survive in the file's own encoding.
    const std::string after = "; Žluťoučký kůň\r\n[Voice]\r\nperson=Řehoř\r\npitch=0\r\nspeed=400\r\nvolume=255\r\n"
                              "[sounds]\r\nsndvolume=-2500\r\n\r\n[environment]\r\nlanguage=2000\r\n";
    const struct {
        const char* name;
        // Applied to the text before and after alike, so the final comparison covers the mark and
        // the byte order too.
        std::function<std::string(const std::string&)> encode;
    } cases[] = {
        {"code page 1250, no mark", [](const std::string& t) { return tav::Utf8ToCp1250(t); }},
        {"UTF-8 with its mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"UTF-16 little-endian", [](const std::string& t) { return Utf16(t, false); }},
        {"UTF-16 big-endian", [](const std::string& t) { return Utf16(t, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        WriteBytes(path, c.encode(before));
        SettingsFile settings(path);
        std::vector<std::string> told;
        settings.SetReporter([&](const tav::Error& m) { told.push_back(m.what()); });
        GeneralSettings s;
        settings.LoadSettings(s, false);
        EXPECT_EQ(s.soundVolume, -2500);
        const tav::VoiceSettings voice = settings.ReadVoiceSettings();
        EXPECT_EQ(voice.person, tav::Utf8ToCp1250("Žofie"));
        EXPECT_EQ(voice.speed, 400);

        settings.SaveLanguageSetting(2000);
        // Hands back the numbers just read, so the name is the only voice value that changes.
        settings.WriteVoiceSettings({tav::Utf8ToCp1250("Řehoř"), voice.pitch, voice.speed, voice.volume});
        EXPECT_EQ(ReadBytes(path), c.encode(after));
        // The message is evaluated only if the check fails, and then told has a first entry.
        EXPECT_TRUE(told.empty()) << told.front();
    }
}

// A file marked as UTF-16 that is not valid UTF-16 is read as far as it can
// be, never replaced, and told once: its settings are not saved.
TEST(SettingsFileEncodings, BrokenUtf16IsReadLeftUntouchedAndToldOnce) {
    // Ends with a full line, so the damage comes after readable settings and the volume must still
    // be found.
    const std::string valid = Utf16("[sounds]\r\nsndvolume=-2500\r\n", false);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an odd byte at the end", valid + "x"},
        {"a lone surrogate", valid + std::string("\x00\xD8\x0D\x00\x0A\x00", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        WriteBytes(path, c.bytes);
        SettingsFile settings(path);
        std::vector<std::string> told;
        settings.SetReporter([&](const tav::Error& m) { told.push_back(m.what()); });
        GeneralSettings s;
        settings.LoadSettings(s, false);
        EXPECT_EQ(s.soundVolume, -2500);
        s.brailleKeysOn = true;
        settings.SaveSettings(s);
        // A second failing save, to show that it adds no message to the one already given.
        settings.WriteSapi5(true);
        EXPECT_EQ(ReadBytes(path), c.bytes);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("UTF-16"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("not saved"), std::string::npos) << told[0];
    }
}

// A line that cannot be read (NUL bytes) is passed over: the lines around it
// are read, and a write leaves it as it was.
TEST(SettingsFile, ALineThatCannotBeReadIsSkippedAndKept) {
    const struct {
        const char* name;
        // Built with an explicit length, since a string made from the literal alone would end at
        // its first NUL.
        std::string broken;
    } cases[] = {
        {"NUL inside a key", std::string("pi\0tch=9", 8)},
        {"NUL inside a value", std::string("pitch=9\0\0", 9)},
        {"a line of NULs", std::string("\0\0\0\0", 4)},
        {"NUL inside a section header", std::string("[Vo\0ice]", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        const std::string before = "[Voice]\r\nperson=Eva\r\n" + c.broken + "\r\nspeed=400\r\nvolume=100\r\n";
        WriteBytes(path, before);
        SettingsFile settings(path);
        const tav::VoiceSettings voice = settings.ReadVoiceSettings();
        EXPECT_EQ(voice.person, "Eva");
        EXPECT_EQ(voice.pitch, 0);
        EXPECT_EQ(voice.speed, 400);
        EXPECT_EQ(voice.volume, 100);
        settings.WriteVoiceSettings({"Eva", 3, 400, 100});
        // With no readable pitch line to change, the new one goes to the end of the section and
        // the broken line keeps its bytes and its place.
        EXPECT_EQ(ReadBytes(path), "[Voice]\r\nperson=Eva\r\n" + c.broken + "\r\nspeed=400\r\nvolume=100\r\npitch=3\r\n");
    }
}

}  // namespace
