#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <unistd.h>

#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

// Start-up as a user meets it when one file is broken: the other steps still
// run, every report is heard as well as shown, and a game can be played.

namespace {

namespace fs = std::filesystem;
using tavtest::UiApp;
using tavtest::UiAppOptions;

// A report as it is spoken: without the system's own words (the box's line
// under the report), its lines run on, a file by its name alone.
std::string SpokenForm(const std::string& shown) {
    std::string spoken = std::regex_replace(shown, std::regex("\nHlášení systému: [^\n]*"), "");
    spoken = std::regex_replace(spoken, std::regex("\"/[^\"\n]*/"), "\"");
    std::replace(spoken.begin(), spoken.end(), '\n', ' ');
    return spoken;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Plays a short game ("a", then "1" for no more) and returns what was heard during it.
std::vector<std::string> PlayShortGame(UiApp& ui) {
    const size_t before = ui.heard.size();
    tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
    ui.windows->form1->Startsubmenu->trigger();
    EXPECT_EQ(answerer.Left(), 0u);
    const auto heard = ui.Heard();
    return std::vector<std::string>(heard.begin() + static_cast<long>(before), heard.end());
}

// One broken file per case: the report names it, and everything that does not
// need it is there: captions, speech, the wave bank, the braille table, the
// key texts (so the key echo), and a game that plays to its end.
TEST(StartUp, ABrokenFileCostsOnlyWhatItHolds) {
    struct Case {
        const char* name;
        std::function<void(UiApp&)> breakIt;
        std::string named;  // what the one report must contain
        bool bankLoaded = true, brailleLoaded = true, keyTextsLoaded = true;
    } cases[] = {
        {"settings file unreadable",
         [](UiApp& ui) { fs::create_directory(ui.folder.File("tavela.ini")); }, "tavela.ini\": není to obyčejný soubor"},
        {"wave bank with a wave that does not decode",
         [](UiApp& ui) { ui.device->loadError = "The wave 'click3' in sounds.dat cannot be decoded: no data"; },
         "The wave 'click3' in sounds.dat"},
        {"braille table missing", [](UiApp& ui) { fs::remove(ui.folder.File("czech.tbt")); },
         "Nelze přečíst soubor \"czech.tbt\": soubor nebyl nalezen", true, false, true},
        {"key texts unreadable",
         [](UiApp& ui) {
             fs::remove(ui.folder.File("czech.tky"));
             fs::create_directory(ui.folder.File("czech.tky"));
         },
         "czech.tky\": není to obyčejný soubor", true, true, false},
        {"memory image unreadable", [](UiApp& ui) { fs::create_directory(ui.folder.File("ram.dat")); },
         "ram.dat\": není to obyčejný soubor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        c.breakIt(ui);
        ui.Start();
        auto* form1 = ui.windows->form1.get();

        ASSERT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
        EXPECT_NE(ui.errors[0].find(c.named), std::string::npos) << ui.errors[0];
        EXPECT_EQ(ui.Heard(), std::vector<std::string>{SpokenForm(ui.errors[0])})
            << "the report is heard before any voice was chosen";

        EXPECT_EQ(form1->Startsubmenu->text().toStdString(), "&Spustit");
        EXPECT_EQ(form1->windowTitle().toStdString(), "tavela - Překladač Tavela Basicu");
        EXPECT_TRUE(ui.app->voice->VoiceAllowed());
        EXPECT_TRUE(ui.app->runtime.state.deviceSoundsOn);
        EXPECT_EQ(Contains(ui.device->calls, "load sounds.dat"), c.bankLoaded);
        EXPECT_EQ(ui.app->braille.characterCount > 0, c.brailleLoaded);
        EXPECT_EQ(ui.app->braille.KeyTextOf('a').has_value(), c.keyTextsLoaded);

        const auto heard = PlayShortGame(ui);
        EXPECT_TRUE(Contains(heard, "hotovo")) << tavtest::Dump(heard);
        if (c.keyTextsLoaded) {
            EXPECT_TRUE(Contains(heard, tav::Cp1250ToUtf8(*ui.app->braille.KeyTextOf('a'))))
                << "the typed answer is echoed\n"
                << tavtest::Dump(heard);
        }
        EXPECT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
        EXPECT_TRUE(form1->Startsubmenu->isEnabled());
    }
}

// The program's own reports come in the language in force; the box shows the
// whole quote (its first 80 bytes), the voice says its first few words.
TEST(StartUp, AReportComesInTheLanguageInForceAndIsSpokenWithAShortQuote) {
    const std::string code = "jedna dva tri ctyri pet sest sedm osm devet deset jedenact dvanact trinact ctrnact";
    const std::string quote = code.substr(0, 80) + "...";
    struct Case {
        int base;
        const char* file;
        std::string shown, spoken;
    } cases[] = {
        {1000, "czech.tky", "'" + quote + "' není platné celé číslo (czech.tky, řádek 4)",
         "'jedna dva tri' není platné celé číslo (czech.tky, řádek 4)"},
        {2000, "english.tky", "'" + quote + "' is not a valid integer value (english.tky, line 4)",
         "'jedna dva tri' is not a valid integer value (english.tky, line 4)"},
        {3000, "slovak.tky", "'" + quote + "' nie je platné celé číslo (slovak.tky, riadok 4)",
         "'jedna dva tri' nie je platné celé číslo (slovak.tky, riadok 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        UiAppOptions options;
        options.settingsText = "[environment]\r\nlanguage=" + std::to_string(c.base) + "\r\n";
        UiApp ui(options);
        tavtest::WriteBytes(ui.folder.File(c.file), "65=a\r\n66=b\r\n\r\n" + code + "=x\r\n");
        ui.Start();
        EXPECT_EQ(ui.errors, std::vector<std::string>{c.shown});
        EXPECT_EQ(ui.Heard(), std::vector<std::string>{c.spoken});
    }
}

// A first start where the settings file cannot be created (its folder is not
// there): said once, and the game starts and plays all the same.
TEST(StartUp, SettingsThatCannotBeSavedAreSaidOnceAndTheGameStillStarts) {
    UiAppOptions options;
    // A folder name with Czech letters is shown as it is on disk.
    options.executable = "složka, jež není/tavela";
    UiApp ui(options);
    ui.Start();
    ASSERT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
    EXPECT_NE(ui.errors[0].find("/složka, jež není/tavela.ini\""), std::string::npos) << ui.errors[0];
    EXPECT_NE(ui.errors[0].find("\": soubor nebo složka neexistuje\nNastavení se neuloží.\nHlášení systému: "),
              std::string::npos)
        << "the reason in the user's words, the system's under it: " << ui.errors[0];
    EXPECT_EQ(ui.Heard(), std::vector<std::string>{SpokenForm(ui.errors[0])});

    // The first run saves the preferred voice: that fails too, silently now.
    const auto heard = PlayShortGame(ui);
    EXPECT_TRUE(Contains(heard, "hotovo")) << tavtest::Dump(heard);
    EXPECT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
    EXPECT_EQ(ui.app->settings.ReadVoiceSettings().person, "Jakub") << "the session keeps the voice";
}

// Who speaks a start-up report: the in-process voice's preferred mode with its
// defaults; nobody when the user switched the voice off; the error tone when
// there is no voice at all.
TEST(StartUp, ReportsAreHeardUnlessTheUserSwitchedTheVoiceOff) {
    struct Case {
        const char* name;
        std::string settings;
        bool sapi4Available;
        bool spoken;
        bool toned;
    } cases[] = {
        {"no voice chosen yet", "", true, true, false},
        {"voice switched off", "[voice]\r\nvoiceallowed=0\r\n", true, false, false},
        {"no in-process voice", "[voice]\r\nvoiceallowed=1\r\n", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppOptions options;
        options.settingsText = c.settings;
        options.sapi4Available = c.sapi4Available;
        UiApp ui(options);
        fs::remove(ui.folder.File("czech.tbt"));
        ui.Start();
        ASSERT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
        EXPECT_EQ(ui.Heard().size(), c.spoken ? 1u : 0u) << tavtest::Dump(ui.Heard());
        if (c.spoken) {
            EXPECT_EQ(ui.Heard()[0], ui.errors[0]);
            ASSERT_NE(ui.enumerator, nullptr);
            ASSERT_EQ(ui.enumerator->created.size(), 1u);
            EXPECT_EQ(ui.enumerator->created[0]->ModeName(), "Jakub");
            EXPECT_TRUE(ui.enumerator->created[0]->tags.empty()) << "the engine keeps its default settings";
        }
        EXPECT_EQ(Contains(ui.device->calls, "beep play wait"), c.toned) << tavtest::Dump(ui.device->calls);
    }
}

// Without the wave bank the program still ends as before, after saying why.
TEST(StartUp, TheEndForAMissingWaveBankIsHeardAfterTheReportsBeforeIt) {
    UiAppOptions options;
    options.withWaveBank = false;
    options.settingsText = "[environment]\r\nlanguage=2000\r\n";
    UiApp ui(options);
    fs::create_directory(ui.folder.File("ram.dat"));
    EXPECT_THROW(ui.Start(), tav::ProcessEnded);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("ram.dat"), std::string::npos);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Can't find the file sounds.dat"});
    EXPECT_EQ(ui.Heard(), (std::vector<std::string>{ui.errors[0], "Can't find the file sounds.dat"}));
    EXPECT_TRUE(fs::is_directory(ui.folder.File("ram.dat")));
}

// A memory image that could not be read is not replaced at the end; the end
// says once that it was kept.
TEST(StartUp, AnUnreadableMemoryImageIsKeptAtTheEndAndThatIsSaidOnce) {
    UiApp ui;
    fs::create_directory(ui.folder.File("ram.dat"));
    fs::create_directory(ui.folder.File("ram.dat/inside"));
    ui.Start();
    ASSERT_EQ(ui.errors.size(), 1u);
    ui.windows->form1->exitsubmenu->trigger();
    ASSERT_EQ(ui.errors.size(), 2u) << tavtest::Dump(ui.errors);
    EXPECT_NE(ui.errors[1].find("Obraz paměti nebyl uložen"), std::string::npos) << ui.errors[1];
    EXPECT_TRUE(fs::is_directory(ui.folder.File("ram.dat/inside")));
    EXPECT_FALSE(ui.windows->form1->isVisible());
}

}  // namespace

// Installed: the working folder holds none of the data files; they come from
// the data folders (the first of which is missing), and the settings file and
// memory image go where the entry point chose, not beside the executable.
class InstalledFolders {
public:
    InstalledFolders() : top_(fs::temp_directory_path() / ("tav-installed-" + std::to_string(::getpid()))) {
        fs::remove_all(top_);
        fs::create_directories(Data());
        fs::create_directories(top_ / "config");
        fs::create_directories(top_ / "share");
        for (const char* f : {"czech.tbt", "czech.tky", "english.tky", "slovak.tky"})
            fs::copy_file(std::string(TAV_SOURCE_DIR) + "/data/" + f, Data() / f);
        tavtest::WriteBytes((Data() / "sounds.dat").string(), "test bank");
    }
    ~InstalledFolders() {
        std::error_code ignored;
        fs::remove_all(top_, ignored);
    }
    fs::path Data() const { return top_ / "data"; }
    std::string Settings() const { return (top_ / "config/tavela.ini").string(); }
    std::string Ram() const { return (top_ / "share/ram.dat").string(); }
    UiAppOptions Options() const {
        UiAppOptions options;
        options.withDataFiles = false;
        options.withWaveBank = false;
        options.settingsPath = Settings();
        options.ramImagePath = Ram();
        options.dataFolders = {(top_ / "missing").string(), Data().string()};
        return options;
    }

private:
    fs::path top_;
};

TEST(StartUp, AnInstalledProgramReadsTheDataFoldersAndWritesTheFilesChosenForIt) {
    InstalledFolders installed;
    UiApp ui(installed.Options());
    ui.Start();
    EXPECT_TRUE(ui.errors.empty()) << tavtest::Dump(ui.errors);
    EXPECT_TRUE(Contains(ui.device->calls, "load " + (installed.Data() / "sounds.dat").string()))
        << tavtest::Dump(ui.device->calls);
    EXPECT_GT(ui.app->braille.characterCount, 0);
    ASSERT_TRUE(ui.app->braille.KeyTextOf('a').has_value());
    EXPECT_EQ(tavtest::ReadBytes(installed.Settings()), "[voice]\r\nvoiceallowed=1\r\n");

    const auto heard = PlayShortGame(ui);
    EXPECT_TRUE(Contains(heard, "hotovo")) << tavtest::Dump(heard);
    EXPECT_TRUE(Contains(heard, tav::Cp1250ToUtf8(*ui.app->braille.KeyTextOf('a')))) << tavtest::Dump(heard);
    ui.windows->form1->exitsubmenu->trigger();
    EXPECT_TRUE(ui.errors.empty()) << tavtest::Dump(ui.errors);
    EXPECT_EQ(fs::file_size(installed.Ram()), 65536u);
    EXPECT_FALSE(fs::exists(ui.folder.File("ram.dat")));
    EXPECT_FALSE(fs::exists(ui.folder.File("tavela.ini")));
}

// A data file that no place holds is reported with every place it was looked for.
TEST(StartUp, AMissingDataFileNamesEveryPlaceItWasLookedFor) {
    for (const char* name : {"czech.tbt", "czech.tky"}) {
        SCOPED_TRACE(name);
        InstalledFolders installed;
        fs::remove(installed.Data() / name);
        UiApp ui(installed.Options());
        ui.Start();
        ASSERT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
        const std::string places = fs::current_path().string() + "/" + name + "\n" +
                                   installed.Options().dataFolders[0] + "/" + name + "\n" +
                                   (installed.Data() / name).string();
        EXPECT_EQ(ui.errors[0],
                  std::string("Nelze přečíst soubor \"") + name + "\": soubor nebyl nalezen. Hledáno:\n" + places);
        EXPECT_EQ(ui.Heard(), std::vector<std::string>{std::string("Nelze přečíst soubor \"") + name +
                                                       "\": soubor nebyl nalezen. Hledáno:\n"})
            << "the places are for the eye";
    }

    InstalledFolders installed;
    fs::remove(installed.Data() / "sounds.dat");
    UiApp ui(installed.Options());
    EXPECT_THROW(ui.Start(), tav::ProcessEnded);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The localized text first, as from the build tree, then the places.
    EXPECT_EQ(ui.messages[0], tav::Cp1250ToUtf8(ui.app->texts.Text(tav::TextId::FileNotFound)) + " sounds.dat\n" +
                                  fs::current_path().string() + "/sounds.dat\n" +
                                  installed.Options().dataFolders[0] + "/sounds.dat\n" +
                                  (installed.Data() / "sounds.dat").string());
}
