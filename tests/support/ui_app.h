#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <set>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/in_process_voice.h"
#include "app/voice_session.h"
#include "modal_driver.h"
#include "platform/cp1250.h"
#include "platform/qt/qt_event_pump.h"
#include "recording_braille_display.h"
#include "recording_sound_device.h"
#include "temp_folder.h"
#include "test_engines.h"
#include "windows/window_set.h"

namespace tavtest {

// One QApplication per test process, created on first use.
inline QApplication& EnsureQApplication() {
    static int argc = 1;
    static char name[] = "tavela-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// One line per entry, for failure messages.
inline std::string Dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "  " + l + "\n";
    return out;
}

inline std::set<std::string> StandardWaveNames() {
    std::set<std::string> names{"beep"};
    for (int i = 1; i <= 16; ++i) names.insert("click" + std::to_string(i));
    for (int v = 1; v <= 4; ++v)
        for (int o = 0; o <= 9; ++o) names.insert("snd" + std::to_string(v) + std::to_string(o));
    return names;
}

struct UiAppOptions {
    std::vector<std::string> voiceModes{"Adam", "Jakub", "Eva"};  // empty list: no in-process voice at all
    bool sapi4Available = true;
    Finish finish = Finish::AtOnce;
    int delayMs = 0;
    bool systemVoiceConnects = true;
    bool withWaveBank = true;
    bool withDataFiles = true;
    std::string settingsText;  // written to the settings file before start-up, when not empty
    // Keeps the program's own end at once (death tests): nothing may stand in its way.
    bool realEnd = false;
    // Replaces the test system voice with another (the real speech-dispatcher client).
    std::function<std::unique_ptr<tav::SystemVoice>(tav::EventPump&)> systemVoice;
    // The program's path inside the working folder; the settings file lies beside it.
    std::string executable = "tavela";
    // A braille display that records what it is shown; off: none built in.
    bool brailleDisplay = true;
    // Replaces the recording display with another (the real BrlAPI client).
    std::function<std::unique_ptr<tav::BrailleDisplay>(tav::EventPump&)> makeBrailleDisplay;
    // As the entry point may choose them for an installed program (empty: the defaults).
    std::string settingsPath;
    std::string ramImagePath;
    std::vector<std::string> dataFolders;
};

// The real windows over test doubles, in a fresh working folder that holds the
// data files. Message boxes and error reports are recorded instead of shown;
// an "end at once" throws tav::ProcessEnded (run such scenarios in a death
// test, which forks, when they end inside a modal loop).
class UiApp {
public:
    explicit UiApp(UiAppOptions opts = {}) : options(std::move(opts)) {
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        if (options.withDataFiles) {
            for (const char* f : {"czech.tbt", "czech.tky", "english.tky", "slovak.tky"})
                std::filesystem::copy_file(std::string(TAV_SOURCE_DIR) + "/data/" + f, folder.File(f));
        }
        if (options.withWaveBank) WriteBytes(folder.File("sounds.dat"), "test bank");
        if (!options.settingsText.empty()) WriteBytes(folder.File(options.executable + ".ini"), options.settingsText);

        tav::PlatformServices services;
        auto sound = std::make_unique<RecordingSoundDevice>(StandardWaveNames());
        device = sound.get();
        services.sound = std::move(sound);
        if (options.sapi4Available) {
            services.createVoiceEnumerator = [this]() -> std::unique_ptr<tav::VoiceEnumerator> {
                auto e = std::make_unique<TestVoiceEnumerator>(pump, options.voiceModes, &heard, options.finish,
                                                               options.delayMs);
                enumerator = e.get();
                return e;
            };
        }
        if (options.systemVoice) {
            services.systemVoice = options.systemVoice(pump);
        } else {
            auto voice = std::make_unique<TestSystemVoice>(pump, &heard, options.finish);
            voice->failConnect = !options.systemVoiceConnects;
            systemVoice = voice.get();
            services.systemVoice = std::move(voice);
        }

        if (options.makeBrailleDisplay) {
            services.braille = options.makeBrailleDisplay(pump);
        } else if (options.brailleDisplay) {
            auto display = std::make_unique<RecordingBrailleDisplay>(pump);
            braille = display.get();
            services.braille = std::move(display);
        }

        tav::AppOptions appOptions;
        appOptions.executablePath = folder.File(options.executable);
        appOptions.settingsPath = options.settingsPath;
        if (!options.ramImagePath.empty()) appOptions.ramImagePath = options.ramImagePath;
        appOptions.dataFolders = options.dataFolders;
        app = std::make_unique<tav::Application>(std::move(services), appOptions, pump);
        app->messageBox = [this](const std::string& text) { messages.push_back(tav::Cp1250ToUtf8(text)); };
        app->errorBox = [this](const std::string& text) { errors.push_back(text); };
        if (!options.realEnd) {
            app->endProcess = [this](int code) {
                endedWith = code;
                throw tav::ProcessEnded{code};
            };
        }
    }

    ~UiApp() {
        windows.reset();
        app.reset();
        std::filesystem::current_path(previousDir_);
    }

    // Creates the windows, as the entry point does before it shows them.
    void CreateWindows() {
        windows = std::make_unique<tav::WindowSet>(*app);
        windows->Create();
    }

    void Start() {
        CreateWindows();
        app->ShowMainWindow();
        QApplication::processEvents();
    }

    // Brings the in-process voice up as the Run command does before a game,
    // so that every echo is heard without a game first. Returns the engine
    // the binding now speaks with, its utterances ending as asked.
    TestVoiceEngine& PrepareVoice(Finish finish = Finish::AtOnce, int delayMs = 0) {
        app->sapi4->PrepareVoice();
        EXPECT_TRUE(enumerator && !enumerator->created.empty()) << "no in-process engine was made";
        TestVoiceEngine& engine = *enumerator->created.back();
        engine.Finishes(finish, delayMs);
        return engine;
    }

    // Starts with a ready in-process engine, as a run leaves it.
    TestVoiceEngine& StartWithEngine(Finish finish = Finish::AtOnce, int delayMs = 0) {
        Start();
        return PrepareVoice(finish, delayMs);
    }

    // What the engines were given, as UTF-8.
    std::vector<std::string> Heard() const {
        std::vector<std::string> out;
        for (const auto& h : heard) out.push_back(tav::Cp1250ToUtf8(h));
        return out;
    }

    // First: the pump needs the application object when it is made.
    QApplication& qtApp = EnsureQApplication();
    TempFolder folder;
    UiAppOptions options;
    tav::QtEventPump pump;
    std::vector<std::string> heard;  // code page 1250, in the order the engines got them
    RecordingSoundDevice* device = nullptr;
    TestVoiceEnumerator* enumerator = nullptr;  // set when initSpeech created it
    TestSystemVoice* systemVoice = nullptr;  // null when options.systemVoice made another
    RecordingBrailleDisplay* braille = nullptr;  // null without options.brailleDisplay
    std::vector<std::string> messages;  // UTF-8
    std::vector<std::string> errors;    // UTF-8
    int endedWith = -1;
    std::unique_ptr<tav::Application> app;
    std::unique_ptr<tav::WindowSet> windows;

private:
    std::filesystem::path previousDir_;
};

}  // namespace tavtest
