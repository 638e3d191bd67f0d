/*
 * Starts the program: picks the file places, reads the command line, builds the application with
 * its windows and runs the Qt event loop. Requests for help or the version take a separate path
 * with no graphical application object. On both paths the Qt object comes first, then the file
 * places, then the parser, because the places depend on the executable's path and the help text
 * lists them. A standard exception thrown while starting or running is printed and ends the
 * process with code 1.
 */
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/application.h"
#include "main/platform_services.h"
#include "platform/qt/key_repeat.h"
#include "platform/qt/qt_event_pump.h"
#include "shell/file_places.h"
#include "shell/version.h"
#include "windows/window_set.h"

namespace {

// Shared by ParseArguments, which registers it, and main, which asks the parser for its value.
const QCommandLineOption kSpeechLog("speech-log",
                                    "Append every call handed to a speech engine or the sound device to FILE.",
                                    "FILE");

tav::UserFolders UserFoldersOfThisUser() {
    auto variable = [](const char* name) {
        // getenv gives null for an unset variable, and a std::string must not be built from null;
        // unset and empty therefore look the same to the callers.
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    tav::UserFolders user{variable("HOME"), variable("XDG_CONFIG_HOME"), variable("XDG_DATA_HOME")};
    // With no HOME, the home folder comes from the user database; it stays empty if that has no
    // entry either.
    if (user.home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) user.home = entry->pw_dir;
    }
    return user;
}

// Where this start reads and writes its files (shell/file_places.h).
void ChooseFilePlaces(tav::AppOptions& options) {
    const tav::UserFolders user = UserFoldersOfThisUser();
    // Qt knows this path only once an application object exists, so main creates one before
    // calling here.
    options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    options.settingsPath = tav::ChooseSettingsPath(options.executablePath, user);
    options.ramImagePath = tav::ChooseRamImagePath(user);
    options.dataFolders =
        tav::InstalledDataFolders(options.executablePath, TAV_DATA_DIR_FROM_EXECUTABLE, TAV_INSTALLED_DATA_DIR);
}

// Used for display in the help text. If the path cannot be resolved, the path as given is returned
// instead of an exception.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// The name, version and options must be set before process(), which prints the answer to --help or
// --version, or an error for an unknown option, and ends the process itself.
void ParseArguments(QCommandLineParser& parser, const QCoreApplication& app, const tav::AppOptions& options) {
    QCoreApplication::setApplicationName("tavela");
    QCoreApplication::setApplicationVersion(tav::kVersion);
    std::string folders;
    // Folders are joined in search order after the current one: two folders A and B read "the
    // current folder, then A, then B".
    for (const std::string& folder : options.dataFolders) folders += ", then " + folder;
    const std::string files = "\n\nFiles in use:\n  settings:      " + Absolute(options.settingsPath) +
                              "\n  memory image:  " + Absolute(options.ramImagePath) +
                              "\n  data files (sounds.dat, czech.tbt, *.tky): the current folder" + folders;
    parser.setApplicationDescription(
        "Runs the guessing game on a talking 24x80 screen.\n"
        "A braille display shows what is spoken when BRLTTY runs (it is found also when\n"
        "started later); \"display=0\" in the [braille] section of the settings file\n"
        "turns that off." +
        QString::fromStdString(files));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kSpeechLog);
    parser.process(app);
}

// --help and --version answer without a display.
bool AsksForInformation(int argc, char** argv) {
    // Looks at the raw arguments because the choice of application object has to be made before
    // Qt's parser can run.
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForInformation(argc, argv)) {
        // QCoreApplication needs no display, unlike the QApplication below.
        QCoreApplication information(argc, argv);
        tav::AppOptions options;
        ChooseFilePlaces(options);
        QCommandLineParser parser;
        ParseArguments(parser, information, options);
        return 0;
    }

    // Before Qt starts its threads: the libraries read the environment then.
    tav::PrepareAudioLibraries();
    QApplication qtApp(argc, argv);
    // A held chord types once: every release the windows see is a key going up.
    tav::RepeatHeldKeysByPressesOnly();
    tav::AppOptions options;
    ChooseFilePlaces(options);
    QCommandLineParser parser;
    ParseArguments(parser, qtApp, options);

    tav::QtEventPump pump;
    // The log and the pump are declared outside the try block, so they outlive the application,
    // which is given references or pointers to them.
    tav::SpeechLog log;
    options.speechLog = &log;
    // The user's own folders are made when they are the ones in use; a folder
    // that cannot be made is reported by the first write into it.
    if (options.settingsPath != tav::SettingsFilePath(options.executablePath))
        tav::CreateUserFolder(std::filesystem::path(options.settingsPath).parent_path().string());
    // The bare name "ram.dat" lies in the current folder and has no parent folder to make.
    if (options.ramImagePath != "ram.dat")
        tav::CreateUserFolder(std::filesystem::path(options.ramImagePath).parent_path().string());

    try {
        if (parser.isSet(kSpeechLog)) log.Open(parser.value(kSpeechLog).toStdString());
        tav::Application app(tav::CreatePlatformServices(pump, &log), options, pump);
        // A char holds the separator, so only its first character is taken; toLatin1 gives 0 for
        // one outside Latin-1.
        app.runtime.state.decimalSeparator = QLocale::system().decimalPoint().at(0).toLatin1();
        // Declared after app, which it refers to, so it is destroyed first, also when an exception
        // leaves the block.
        tav::WindowSet windows(app);
        windows.Create();
        app.ShowMainWindow();
        return qtApp.exec();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
