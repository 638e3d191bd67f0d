#include "app/application.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app_windows.h"
#include "app/in_process_voice.h"
#include "app/voice_session.h"
#include "keyboard/minicz.h"
#include "platform/atomic_file.h"
#include "platform/cp1250.h"
#include "shell/file_places.h"

namespace tav {

Application::Application(PlatformServices services, AppOptions opts, EventPump& eventPump)
    : pump(eventPump),
      options(std::move(opts)),
      platform(std::move(services)),
      settings(options.settingsPath.empty() ? SettingsFilePath(options.executablePath) : options.settingsPath),
      runtime(*this, pump),
      speech(pump),
      brailleOwner(runtime) {
    runtime.SetSoundDevice(platform.sound.get());
    speech.SetLog(options.speechLog);
    speech.SetKeyWaiting([this] { return keyTurns.PressWaiting(); });
    speech.SetCapitalTone([this] { runtime.Sound({2000}, 1, 20); });
    speech.SetKeyText([this](unsigned char code) { return braille.KeyTextOf(code); },
                      [](unsigned char c) { return IsUpperLetter(c, 2); });
    sapi4 = std::make_unique<Sapi4Binding>(*this);
    voice = std::make_unique<VoiceSession>(*this);
    settings.SetReporter([this](const Error& report) { ReportError(report); });

    messageBox = [this](const std::string& text) {
        if (windows_) windows_->ShowMessageBox(text);
    };
    errorBox = [this](const std::string& text) {
        if (windows_) windows_->ShowErrorBox(text);
    };
    endProcess = [this](int code) { EndProcessAtOnce(code, options.speechLog); };
}

Application::~Application() {
    // Its connection attempt ends before anything it uses goes.
    voice.reset();
}

void EndProcessAtOnce(int code, SpeechLog* log) {
    // Only the program's own streams: fflush(nullptr) would also wait for the
    // lock of libspeechd's socket stream, which its reader thread holds while
    // it sits in getline() for as long as the connection is open.
    std::fflush(stdout);
    std::fflush(stderr);
    if (log) log->Flush();
    std::_Exit(code);
}

void Application::BeginWindows(AppWindows* windows) {
    windows_ = windows;
    brailleOwner.SetWindows(windows);
    // The reports of start-up are told once the voice settings are known.
    if (windows_) holdReports_ = true;
}

void Application::RunSteps(const StartUpStep* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        try {
            steps[i].run();
        } catch (const std::exception& e) {
            ReportError(e);
        }
    }
}

void Application::StartUp() {
    // What the main window shows; the rest waits until it is on the screen.
    const StartUpStep steps[] = {
        // A save killed part way left its temporary file beside the one it replaced.
        {"stale temporary files",
         [this] {
             RemoveStaleTemporaries(settings.Path());
             RemoveStaleTemporaries(options.ramImagePath);
         }},
        {"language", [this] { texts.languageBase = settings.LoadLanguageSetting(); }},
        {"captions", [this] { if (windows_) windows_->ShowCaptions(); }},
        {"screen",
         [this] {
             runtime.InitScreen();
             if (windows_) windows_->ScreenChanged();
         }},
        {"defaults",
         [this] {
             voice->BeginStartUp();
             programStarted = false;
             runtime.state.deviceSoundsOn = true;
             runtime.state.soundVolume = 0;
             chord.brailleKeysOn = false;
         }},
        {"memory image",
         [this] {
             runtime.state.ramImage.fill(0);
             runtime.LoadRamImage(options.ramImagePath);
         }},
        {"braille table",
         [this] {
             brailleTableFileName = "czech.tbt";
             braille.LoadBrailleTable(DataFile(brailleTableFileName));
         }},
        {"key texts",
         [this] {
             chord.currentPrefix.clear();
             keyTextFileName = texts.Text(TextId::FileWord) + ".tky";
             braille.LoadKeyTexts(DataFile(keyTextFileName));
         }},
    };
    RunSteps(steps, std::size(steps));
}

void Application::FinishStartUp() {
    // Nothing here is needed to show the window, and the voice's engine and
    // the audio output cost more than the window itself: they come once it
    // shows. No key is handled before this has ended.
    const StartUpStep steps[] = {
        {"in-process voice", [this] { sapi4->initSpeech(); }},
        {"general settings", [this] { LoadGeneralSettings(); }},
        {"switches", [this] { if (windows_) windows_->ShowStartUpSettings(); }},
        // The bank loads with or without an audio output: its waves keep their timing.
        {"sound device", [this] { platform.sound->Initialize(); }},
        {"wave bank", [this] { LoadWaveBank(); }},
        // The voice dialog's list holds the in-process voices when the user allows the voice.
        {"voice list", [this] { if (voice->VoiceAllowed()) sapi4->fillVoiceList(); }},
        // A user who chose the system voice hears nothing before it is known to
        // speak; when it cannot, the session starts with the in-process voice.
        {"stored choice", [this] { voice->SettleStoredChoice(); }},
    };
    RunSteps(steps, std::size(steps));
    TellStartupReports();
    StartBraille();
    voice->MainWindowShown();
}

void Application::LoadGeneralSettings() {
    GeneralSettings general =
        CurrentGeneralSettings(voice->VoiceAllowed(), runtime.state, chord, voice->SystemVoiceChosen());
    settings.LoadSettings(general, sapi4->sapi4Available());
    UseGeneralSettings(general, runtime.state, chord);
    voice->RestoreVoiceAllowed(general.voiceAllowed);
    voice->RestoreStoredChoice(general.sapi5Checked);
}

void Application::LoadWaveBank() {
    const std::optional<std::string> bank = FindDataFile("sounds.dat", options.dataFolders);
    if (!bank) {
        // An orderly end: what start-up found before it is told first.
        TellStartupReports();
        std::string message = texts.Text(TextId::FileNotFound) + " sounds.dat";
        // Installed, the places searched tell the user where the file belongs.
        if (!options.dataFolders.empty()) {
            message += "\n" + Utf8ToCp1250(PlacesLookedIn("sounds.dat", options.dataFolders));
        }
        SayReport(message);
        messageBox(message);
        endProcess(1);
        return;
    }
    platform.sound->LoadWaveBank(*bank);
}

void Application::StartBraille() {
    // The display is reached in the background: start-up never waits for it.
    if (!platform.braille || !settings.BrailleDisplayOn()) return;
    brailleOwner.Start(platform.braille.get());
}

void Application::ShowMainWindow() {
    if (!windows_) return;
    QObject* context = windows_->ShowMainWindow();
    FinishStartUp();
    // One report when there is no audio output; everything goes on silently.
    if (platform.audioError) {
        if (const std::optional<TextId> why = platform.audioError())
            QTimer::singleShot(0, context, [this, why] { ReportError(Error(*why, {})); });
    }
}

void Application::ReportError(const std::string& message) {
    ReportError(Report{Cp1250ToUtf8(message), message});
}

void Application::ReportError(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        ReportError(Report{error->ShownUtf8(texts.languageBase), error->Spoken(texts.languageBase)});
    } else {
        ReportError(std::string(failure.what()));
    }
}

void Application::ReportError(Report report) {
    if (holdReports_) {
        heldReports_.push_back(std::move(report));
        return;
    }
    TellError(report);
}

void Application::TellStartupReports() {
    holdReports_ = false;
    std::vector<Report> reports;
    reports.swap(heldReports_);
    for (const Report& report : reports) TellError(report);
}

void Application::TellError(const Report& report) {
    std::cerr << report.shown << std::endl;
    SayReport(report.spoken);
    errorBox(report.shown);
}

bool Application::VoiceAllowed() const {
    return voice->VoiceAllowed();
}

void Application::SayReport(const std::string& message) {
    try {
        if (voice->CanSpeak()) {
            speech.speakText(message);
            return;
        }
        // Speech not allowed while the in-process voice is there: the user's choice.
        const bool heard = voice->InProcessVoiceHeard();
        if (!heard && sapi4->sapi4Available()) return;
        if (heard && sapi4->SpeakReport(message)) return;
        runtime.Beep();
    } catch (const std::exception& e) {
        // A report that cannot be heard is still shown.
        std::cerr << Cp1250ToUtf8(e.what()) << std::endl;
    }
}

bool Application::SaveRamImageReported() {
    return Guarded([this] { runtime.SaveRamImage(options.ramImagePath); });
}

std::string Application::DataFile(const std::string& name) const {
    return DataFilePath(name, options.dataFolders);
}

void Application::EndAtOnce() {
    SaveRamImageReported();
    try {
        platform.sound->Release();
    } catch (...) {
        // A failure while releasing the sound objects does not stop the end.
    }
    endProcess(0);
}

void Application::OpenVirtualScreen() {
    windows_->OpenVirtualScreen();
}

void Application::PlaySignal(double note, double octave, double duration) {
    Guarded([&] { runtime.Sound({note}, octave, duration); });
}

bool Application::ShowInputDialog(std::string& answer) {
    return windows_->ShowInputDialog(answer);
}

void Application::ScreenChanged() {
    if (windows_) windows_->ScreenChanged();
    brailleOwner.ScreenChanged();
}

void Application::EnableTimer(int ms) {
    windows_->EnableTimer(ms);
}

void Application::DisableTimer() {
    windows_->DisableTimer();
}

}  // namespace tav
