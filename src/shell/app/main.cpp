/*
 * Starts the program: reads the command line, builds the Application on the platform services and
 * runs Qt's event loop until it ends. Requests for help or the version take a separate path that
 * creates no QApplication. Both paths share ParseArguments, so they know the same options. A
 * standard exception during setup goes to stderr and gives exit code 1.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <cstring>
#include <iostream>

#include "platform/qt/qt_event_pump.h"
#include "shell/app/platform_services.h"
#include "shell/forms/application.h"

namespace {

const QCommandLineOption kSpeechLog("speech-log",
                                    "Append every call handed to a speech engine or the sound device to FILE.",
                                    "FILE");

void ParseArguments(QCommandLineParser& parser, const QCoreApplication& app) {
    QCoreApplication::setApplicationName("tavela");
    QCoreApplication::setApplicationVersion("1.7");
    parser.setApplicationDescription(
        "Runs the guessing game on a talking 24x80 screen.\n"
        "A braille display shows what is spoken when BRLTTY runs (it is found also when\n"
        "started later); \"display=0\" in the [braille] section of tavela.ini turns that off.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kSpeechLog);
    // process() ends the program itself after printing help or the version, and also on an unknown
    // option.
    parser.process(app);
}

// --help and --version answer without a display.
bool AsksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForInformation(argc, argv)) {
        QCoreApplication information(argc, argv);
        QCommandLineParser parser;
        ParseArguments(parser, information);
        return 0;
    }

    QApplication qtApp(argc, argv);
    QCommandLineParser parser;
    ParseArguments(parser, qtApp);

    // These three are declared before app and so outlive it: app keeps a reference to pump and
    // hands the log's address to its speech.
    tav::QtEventPump pump;
    tav::SpeechLog log;
    tav::AppOptions options;
    options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    options.speechLog = &log;

    try {
        if (parser.isSet(kSpeechLog)) log.Open(parser.value(kSpeechLog).toStdString());
        tav::Application app(tav::CreatePlatformServices(pump, &log), options, pump);
        // Set before the windows are made; a locale that writes 3,5 gives ','.
        app.runtime.state.decimalSeparator = QLocale::system().decimalPoint().at(0).toLatin1();
        app.CreateWindows();
        app.ShowMainWindow();
        return qtApp.exec();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
