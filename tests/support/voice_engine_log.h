#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "test_engines.h"
#include "ui_app.h"

namespace tavtest {

// A test engine that writes what is done to it into a log that outlives it,
// so that a test can follow engines being replaced: "select Jakub",
// "Jakub: register 1", "Jakub: speak Eva", "Jakub: tag \Spd=50\",
// "Jakub: reset", "Jakub: unregister 1", "release Jakub". The engines share the
// log's ownership, so that an engine released after the test's own frame has
// ended (the application ending) still writes into live storage.
using EngineLog = std::shared_ptr<std::vector<std::string>>;

inline EngineLog NewEngineLog() { return std::make_shared<std::vector<std::string>>(); }

class LoggedVoiceEngine : public tav::VoiceEngine {
public:
    LoggedVoiceEngine(std::unique_ptr<TestVoiceEngine> inner, EngineLog log, bool injectFails)
        : inner_(std::move(inner)), log_(std::move(log)), name_(tav::Cp1250ToUtf8(inner_->ModeName())),
          injectFails_(injectFails) {}
    ~LoggedVoiceEngine() override { log_->push_back("release " + name_); }

    void Speak(const std::string& text) override {
        Write("speak " + tav::Cp1250ToUtf8(text));
        inner_->Speak(text);
    }
    void Reset() override {
        Write("reset");
        inner_->Reset();
    }
    void Inject(const std::string& tag) override {
        Write("tag " + tag);
        if (injectFails_) throw tav::Error("The voice refused the tag " + tag);
        inner_->Inject(tag);
    }
    std::optional<uint32_t> GetAttribute(tav::VoiceAttribute a) override { return inner_->GetAttribute(a); }
    bool SetAttribute(tav::VoiceAttribute a, uint32_t value) override { return inner_->SetAttribute(a, value); }
    int Register(tav::VoiceNotifySink* sink) override {
        int key = inner_->Register(sink);
        Write("register " + std::to_string(key));
        return key;
    }
    void Unregister(int key) override {
        Write("unregister " + std::to_string(key));
        inner_->Unregister(key);
    }

    TestVoiceEngine& Inner() { return *inner_; }

private:
    void Write(const std::string& what) { log_->push_back(name_ + ": " + what); }

    std::unique_ptr<TestVoiceEngine> inner_;
    EngineLog log_;
    std::string name_;
    bool injectFails_;
};

// Lists the modes of a TestVoiceEnumerator and hands out logged engines.
class LoggedVoiceEnumerator : public tav::VoiceEnumerator {
public:
    LoggedVoiceEnumerator(std::unique_ptr<TestVoiceEnumerator> inner, EngineLog log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    void Reset() override { inner_->Reset(); }
    bool Next(tav::VoiceMode& mode) override { return inner_->Next(mode); }
    std::unique_ptr<tav::VoiceEngine> Select(const std::string& modeId) override {
        std::unique_ptr<tav::VoiceEngine> selected = inner_->Select(modeId);
        std::unique_ptr<TestVoiceEngine> engine(static_cast<TestVoiceEngine*>(selected.release()));
        log_->push_back("select " + tav::Cp1250ToUtf8(engine->ModeName()));
        return std::make_unique<LoggedVoiceEngine>(std::move(engine), log_, injectFails);
    }

    TestVoiceEnumerator& Inner() { return *inner_; }
    bool injectFails = false;

private:
    std::unique_ptr<TestVoiceEnumerator> inner_;
    EngineLog log_;
};

// Makes the application's start-up create a logged enumerator over the
// UiApp's modes; call before UiApp::Start.
inline void UseLoggedEngines(UiApp& ui, const EngineLog& log, LoggedVoiceEnumerator*& made) {
    ui.app->platform.createVoiceEnumerator = [&ui, log, &made]() -> std::unique_ptr<tav::VoiceEnumerator> {
        auto inner = std::make_unique<TestVoiceEnumerator>(ui.pump, ui.options.voiceModes, &ui.heard,
                                                           ui.options.finish, ui.options.delayMs);
        auto logged = std::make_unique<LoggedVoiceEnumerator>(std::move(inner), log);
        made = logged.get();
        return logged;
    };
}

}  // namespace tavtest
