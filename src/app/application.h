#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

#include "app/braille_owner.h"
#include "keyboard/braille_table.h"
#include "keyboard/chord.h"
#include "keyboard/key_turns.h"
#include "platform/braille_display.h"
#include "platform/event_pump.h"
#include "platform/key_state.h"
#include "platform/sound_device.h"
#include "platform/speech_log.h"
#include "platform/string_table.h"
#include "platform/system_voice.h"
#include "platform/voice_engine.h"
#include "runtime/runtime.h"
#include "shell/settings.h"
#include "speech/speech_output.h"

namespace tav {

class AppWindows;
class Sapi4Binding;
class VoiceSession;

// What the operating system provides; the real program fills it with the
// OpenAL, espeak-ng and speech-dispatcher backends, tests with test doubles.
struct PlatformServices {
    std::unique_ptr<SoundDevice> sound;
    // initSpeech: creates the engine enumerator; throws or returns null when
    // the in-process voice is not available.
    std::function<std::unique_ptr<VoiceEnumerator>()> createVoiceEnumerator;
    // Null when the speech service is not built in.
    std::unique_ptr<SystemVoice> systemVoice;
    // Why the audio output plays nothing (none when it works), asked once after start-up.
    std::function<std::optional<TextId>()> audioError;
    // Null when no braille display output is built in.
    std::unique_ptr<BrailleDisplay> braille;
};

struct AppOptions {
    std::string executablePath;  // the window title's name; the settings file lies beside it by default
    // The settings file; "" for the one beside the executable.
    std::string settingsPath;
    std::string ramImagePath = "ram.dat";
    // Searched for the data files after the current folder (shell/file_places.h).
    std::vector<std::string> dataFolders;
    SpeechLog* speechLog = nullptr;  // shared with the backends; null: no speech log
};

// The process: every piece of state the system keeps, grouped by owner.
// It reaches the windows only through AppWindows (the window set, created by
// the entry point). One instance per process (or per test).
class Application : public RuntimeHost {
public:
    Application(PlatformServices services, AppOptions options, EventPump& pump);
    ~Application() override;

    // Start-up, driven by the window set: reports wait from the start of the
    // windows' creation until it has ended and the voice settings are known;
    // then the braille display starts. Null detaches the windows again.
    void BeginWindows(AppWindows* windows);
    // Once the main window exists: the start-up steps, in a fixed order. Each
    // is reported on its own and the next one still runs, so a broken file
    // costs only what it holds. The settings file never throws (it tells its
    // own failures), so the language and the general settings always arrive.
    void StartUp();
    // The last step of start-up, once the windows exist: the main window
    // shows (only here), then FinishStartUp, and a missing audio output is
    // told.
    void ShowMainWindow();
    // The steps the window does not need (the voices, the settings, the
    // sounds), the reports held until then, the braille display; then the
    // voice may speak.
    void FinishStartUp();
    // The windows, while they exist.
    AppWindows* Windows() const { return windows_; }

    EventPump& pump;
    AppOptions options;
    PlatformServices platform;
    Localizer texts;
    SettingsFile settings;
    Runtime runtime;
    BrailleTables braille;
    ChordState chord;
    KeyState keys;
    // The key handlers running, over all windows (see KeySerializer).
    KeyTurns keyTurns;
    SpeechOutput speech;
    std::unique_ptr<Sapi4Binding> sapi4;
    // Which voice speaks, the user's choice, its loss and return.
    std::unique_ptr<VoiceSession> voice;
    // What the braille display shows; the windows hand it their lines.
    BrailleOwner brailleOwner;
    bool programStarted = false;
    std::string brailleTableFileName = "czech.tbt";
    std::string keyTextFileName;

    // The general error report: stderr, speech (SayReport) and a message box.
    // Reports made while the windows are being created wait until creation has
    // ended, when it is known whether the user wants the voice. Tests replace the box.
    void ReportError(const std::string& message);
    // The same for a failure: the program's own reports (tav::Error with texts
    // of the string table) are shown and said in the language in force, the
    // spoken form with short quotes; any other failure by its message.
    void ReportError(const std::exception& failure);
    // Speaks a report unless the user switched the voice off (and no voice
    // stands in for a lost system voice): by the engine in use, else by the
    // in-process voice with its default settings, else (no voice at all) by
    // the error tone, the beep. Never throws.
    void SayReport(const std::string& message);
    // Tells the reports held back during start-up, in order.
    void TellStartupReports();
    struct StartUpStep {
        const char* what;
        std::function<void()> run;
    };
    // Each step is reported on its own and the next one still runs.
    void RunSteps(const StartUpStep* steps, size_t count);
    // An information message box (code page 1250 text), shown by the windows
    // (none without them: the report has gone to stderr). Tests replace it.
    std::function<void(const std::string& text)> messageBox;
    // Ends the process at once. Tests replace it with one that throws.
    std::function<void(int code)> endProcess;
    // The error box itself (UTF-8 text: a path keeps every character); tests replace it.
    std::function<void(const std::string& text)> errorBox;

    // Runs an action at a Qt boundary: an error goes to the general error
    // report. True when the action ran to its end, false when it failed.
    template <typename F>
    bool Guarded(F&& action) {
        try {
            action();
            return true;
        } catch (const std::exception& e) {
            ReportError(e);
            return false;
        }
    }

    // Saves the memory image (a failure is reported, the end goes on), then ends.
    void EndAtOnce();
    // Saves the memory image, reporting a failure; true when it was written.
    bool SaveRamImageReported();
    // A data file's path: the current folder first, then the installed data
    // folders; throws a report naming every place when none holds it.
    std::string DataFile(const std::string& name) const;


    void OpenVirtualScreen();

    // The Sound statement the system's own signals use; errors are reported.
    void PlaySignal(double note, double octave, double duration);

    // RuntimeHost
    void SpeakAndWait(const std::string& text) override { speech.speakAndWait(text); }
    bool ShowInputDialog(std::string& answer) override;
    std::string LocalText(int n) override { return texts.Text(n); }
    bool VoiceAllowed() const override;
    void ScreenChanged() override;
    void EnableTimer(int ms) override;
    void DisableTimer() override;
    bool KeyWaiting() const override { return keyTurns.PressWaiting(); }

private:
    struct Report {
        std::string shown;   // UTF-8
        std::string spoken;  // code page 1250
    };
    void ReportError(Report report);
    void TellError(const Report& report);
    void StartBraille();
    void LoadGeneralSettings();
    // The wave bank; without one the program ends, in order, after telling why.
    void LoadWaveBank();

    AppWindows* windows_ = nullptr;

    bool holdReports_ = false;
    std::vector<Report> heldReports_;
};

// The real end at once: flushes stdout, stderr and the speech log, and ends
// the process without running destructors or library exit handlers.
[[noreturn]] void EndProcessAtOnce(int code, SpeechLog* log);

// Thrown by a test's endProcess so that an "end at once" unwinds the test.
struct ProcessEnded {
    int code;
};

}  // namespace tav
