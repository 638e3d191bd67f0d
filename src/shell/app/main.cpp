#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <iostream>

#include "platform/qt/qt_event_pump.h"
#include "shell/forms/application.h"
#include "shell/forms/tform1.h"
#include "platform/speechd/speechd_voice.h"
#include "shell/app/platform_services.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("tavela");
    QApplication::setApplicationVersion("1.7");

    QCommandLineParser parser;
    parser.setApplicationDescription("Runs the guessing game on a talking 24x80 screen.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption speechLog("speech-log", "Append every call handed to a speech engine or the sound device to FILE.",
                                 "FILE");
    parser.addOption(speechLog);
    parser.process(qtApp);

    tav::QtEventPump pump;
    tav::SpeechLog log;
    tav::AppOptions options;
    options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    options.speechLog = &log;

    try {
        if (parser.isSet(speechLog)) log.Open(parser.value(speechLog).toStdString());
        tav::Application app(tav::CreatePlatformServices(pump, &log), options, pump);
        if (auto* service = dynamic_cast<tav::SpeechdVoice*>(app.platform.systemVoice.get()))
            service->SetErrorHandler([&app](const std::string& message) { app.ReportError(message); });
        app.runtime.state.decimalSeparator = QLocale::system().decimalPoint().at(0).toLatin1();
        app.CreateWindows();
        app.ShowMainWindow();
        return qtApp.exec();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
