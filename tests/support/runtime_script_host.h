#pragma once
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_event_pump.h"
#include "platform/string_table.h"
#include "runtime/runtime.h"
#include "runtime/runtime_host.h"

namespace tavtest {

// One scripted reaction of the input dialog: OK with a text, or closed otherwise.
struct DialogAnswer {
    bool ok = true;
    std::string text;  // code page 1250
};

inline DialogAnswer Answer(std::string text) { return {true, std::move(text)}; }
inline DialogAnswer ClosedWithoutOk() { return {false, {}}; }

// The windows and the speech layer as the runtime sees them, scripted: speech
// is recorded and ends at once, the input dialog answers from a queue, the
// timer fires through the fake pump after its interval.
class RuntimeScriptHost : public tav::RuntimeHost {
public:
    enum class Language { English, Czech };

    explicit RuntimeScriptHost(FakeEventPump& pump, Language language = Language::English)
        : languageBase(language == Language::English ? 2000 : 1000), pump_(pump) {}

    // The language in force: localized texts come from the real string table.
    int languageBase;

    // Set after the runtime exists, so that the timer can call it.
    tav::Runtime* runtime = nullptr;

    void SpeakAndWait(const std::string& text) override {
        transcript.push_back(text);
        spokenAtMs.push_back(pump_.clockMs);
        if (onSpeak) onSpeak(text);
    }

    bool ShowInputDialog(std::string& answer) override {
        ++dialogsShown;
        if (runtime) screensAtDialog.push_back(runtime->state.screen);
        if (onDialog) onDialog();
        if (answers.empty()) throw std::logic_error("the program asked for an answer the script does not hold");
        DialogAnswer next = std::move(answers.front());
        answers.pop_front();
        if (!next.ok) return false;
        answer = next.text;
        return true;
    }

    std::string LocalText(int n) override { return tav::TResourceLocalizer::LoadText(languageBase, n); }

    bool VoiceAllowed() const override { return voiceAllowed; }

    void ScreenChanged() override { ++screenChanges; }

    void EnableTimer(int ms) override {
        timerLog.push_back("enable " + std::to_string(ms));
        timerEnabled = true;
        const int generation = ++timerGeneration_;
        pump_.PostDelayed(ms, [this, generation] {
            if (timerEnabled && generation == timerGeneration_ && runtime) runtime->TimerTimer();
        });
    }

    void DisableTimer() override {
        timerLog.push_back("disable");
        timerEnabled = false;
    }

    // A key pressed down in the main window after ms: it ends a sounding note
    // and leaves its text in keyBuffer, as the window's key handler does.
    void PressKeyAfter(int ms, std::string keyText) {
        pump_.PostDelayed(ms, [this, keyText = std::move(keyText)] {
            if (!runtime) return;
            if (runtime->state.noteSounding) {
                runtime->state.noteSounding = false;
                DisableTimer();
            }
            runtime->state.keyBuffer = keyText;
        });
    }

    void Queue(std::initializer_list<DialogAnswer> list) { answers.insert(answers.end(), list); }

    std::vector<std::string> transcript;
    std::vector<long long> spokenAtMs;
    std::deque<DialogAnswer> answers;
    int dialogsShown = 0;
    std::vector<std::vector<std::string>> screensAtDialog;
    bool voiceAllowed = true;
    int screenChanges = 0;
    std::vector<std::string> timerLog;
    bool timerEnabled = false;
    std::function<void(const std::string&)> onSpeak;
    std::function<void()> onDialog;

private:
    FakeEventPump& pump_;
    int timerGeneration_ = 0;
};

}  // namespace tavtest
