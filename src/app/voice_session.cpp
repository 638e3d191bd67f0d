#include "app/voice_session.h"

#include <algorithm>
#include <iostream>

#include "app/app_windows.h"
#include "app/application.h"
#include "app/in_process_voice.h"
#include "platform/cp1250.h"

namespace tav {

// One connection attempt on a thread of its own: libspeechd may start the
// service and wait for it, or wait on a service that does not answer.
struct VoiceSession::Attempt {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // under mutex
    std::optional<SystemVoiceProblem> problem;
    std::string detail;
};

VoiceSession::VoiceSession(Application& app) : app_(app) {
    if (!Voice()) return;
    Voice()->SetErrorHandler([this](SystemVoiceProblem problem, const std::string& detail) {
        app_.Guarded([&] { SystemVoiceFailed(problem, detail); });
    });
    app_.speech.SetSystemVoiceFailed([this](SystemVoiceProblem problem, const std::string& detail) {
        SystemVoiceFailed(problem, detail);
    });
}

VoiceSession::~VoiceSession() {
    *alive_ = false;
    if (attempt_) {
        if (Voice()) Voice()->CancelConnect();
        attempt_->thread.join();
    }
    // The voice outlives the session by a little: nothing of it may call back.
    if (Voice()) Voice()->SetErrorHandler(nullptr);
    app_.speech.SetSystemVoiceFailed(nullptr);
}

SystemVoice* VoiceSession::Voice() const {
    return app_.platform.systemVoice.get();
}

bool VoiceSession::SystemVoiceInUse() const {
    return app_.speech.flags.useSapi5;
}

std::string VoiceSession::ProblemText(SystemVoiceProblem problem) const {
    switch (problem) {
        case SystemVoiceProblem::Unreachable:
            return app_.texts.Text(TextId::SystemVoiceUnreachable);
        case SystemVoiceProblem::Lost:
            return app_.texts.Text(TextId::SystemVoiceConnectionLost);
        case SystemVoiceProblem::NotAnswering:
            return app_.texts.Text(TextId::SystemVoiceNotAnswering);
        case SystemVoiceProblem::Refused:
            return app_.texts.Text(TextId::SystemVoiceRefusedCall);
        case SystemVoiceProblem::MarkupAsPlainText:
            return app_.texts.Text(TextId::SystemVoiceMarkupAsPlainText);
    }
    return app_.texts.Text(TextId::SystemVoiceUnreachable);
}

std::string VoiceSession::RefusalReport() const {
    const std::string reason = Voice() ? ProblemText(problem_.value_or(SystemVoiceProblem::Unreachable))
                                      : app_.texts.Text(TextId::SystemVoiceNotBuiltIn);
    return app_.texts.Text(TextId::SystemVoiceRefused) + "\n\n" + reason;
}

void VoiceSession::StartAttempt() {
    if (!Voice() || attempt_) return;
    auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    SystemVoice* voice = Voice();
    SpeechOutput* events = &app_.speech;
    EventPump* pump = &app_.pump;
    attempt->thread = std::thread([attempt, voice, events, pump, alive = alive_, this] {
        std::optional<SystemVoiceProblem> problem;
        std::string detail;
        try {
            voice->Connect(events);
        } catch (const SystemVoiceFailure& e) {
            problem = e.problem;
            detail = e.what();
        } catch (const std::exception& e) {
            problem = SystemVoiceProblem::Unreachable;
            detail = e.what();
        }
        {
            std::lock_guard lock(attempt->mutex);
            attempt->problem = problem;
            attempt->detail = detail;
            attempt->done = true;
        }
        attempt->finished.notify_all();
        pump->Post([this, alive] {
            if (*alive) AttemptFinished();
        });
    });
}

bool VoiceSession::TakeOutcome() {
    attempt_->thread.join();
    std::shared_ptr<Attempt> attempt = std::move(attempt_);
    // A connection already lost when its attempt is taken counts as none.
    if (!attempt->problem && !Voice()->Connected()) {
        attempt->problem = SystemVoiceProblem::Lost;
        attempt->detail = "The connection was lost as it was made.";
    }
    connected_ = !attempt->problem;
    if (connected_) {
        problem_.reset();
        failureDetail_.clear();
        app_.speech.SetSystemVoice(Voice());
    } else {
        problem_ = attempt->problem;
        failureDetail_ = attempt->detail;
    }
    return connected_;
}

bool VoiceSession::AwaitSystemVoice() {
    if (!Voice()) {
        failureDetail_ = "The desktop speech service is not built in.";
        return false;
    }
    // While an attempt runs the voice is not asked: Connect has it.
    if (!attempt_ && connected_ && Voice()->Connected()) return true;
    StartAttempt();
    bool done;
    {
        std::unique_lock lock(attempt_->mutex);
        done = attempt_->finished.wait_for(lock, kAnswerBound, [&] { return attempt_->done; });
    }
    if (done) return TakeOutcome();
    // Lost for now: the attempt goes on, and its outcome is taken when it ends.
    connected_ = false;
    problem_ = SystemVoiceProblem::NotAnswering;
    failureDetail_ = "The speech service did not answer in time.";
    return false;
}

void VoiceSession::AttemptFinished() {
    if (!attempt_) return;
    {
        std::lock_guard lock(attempt_->mutex);
        if (!attempt_->done) return;
    }
    const bool ok = TakeOutcome();
    if (!chosen_ || SystemVoiceInUse()) return;
    if (!ok) {
        ScheduleRetry();
        return;
    }
    // Back while it is still the user's choice: the session returns to it and says so once.
    retryMs_ = kFirstRetryMs;
    startupReport_.clear();
    SwitchToSystemVoice();
    app_.speech.speakText(app_.texts.Text(TextId::SystemVoiceBack));
}

void VoiceSession::SwitchToSystemVoice() {
    auto& flags = app_.speech.flags;
    flags.useSapi5 = flags.engineReady = true;
    flags.sapi4StandsIn = false;
    lossTold_ = false;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOn();
}

void VoiceSession::SetVoiceValue(VoiceAttribute attribute, int position) {
    app_.sapi4->RecordValue(attribute, position);
    app_.speech.ResetSapi4();
    switch (attribute) {
        case VoiceAttribute::Speed:
            app_.speech.InjectSapi4("\\Spd=" + std::to_string(position) + "\\");
            break;
        case VoiceAttribute::Pitch:
            app_.speech.InjectSapi4("\\Pit=" + std::to_string(position) + "\\");
            break;
        case VoiceAttribute::Volume:
            app_.speech.InjectSapi4("\\Vol=" + std::to_string(position * 256) + "\\");
            break;
    }
}

void VoiceSession::InProcessVoiceReady() {
    app_.speech.flags.engineReady = true;
}

void VoiceSession::BeginStartUp() {
    auto& flags = app_.speech.flags;
    flags.engineReady = flags.useSapi5 = false;
    flags.voiceAllowed = false;
    flags.sapi4StandsIn = false;
}

void VoiceSession::ReadVoiceAllowed() {
    app_.speech.flags.voiceAllowed = app_.settings.ReadVoiceAllowed();
}

void VoiceSession::RestoreVoiceAllowed(bool allowed) {
    app_.speech.flags.voiceAllowed = allowed;
}

bool VoiceSession::VoiceAllowed() const {
    return app_.speech.flags.voiceAllowed;
}

bool VoiceSession::AllowVoice(bool on) {
    auto& flags = app_.speech.flags;
    if (on && !flags.voiceAllowed) {
        if (!app_.sapi4->sapi4Available()) {
            flags.voiceAllowed = false;
            app_.messageBox(app_.texts.Text(TextId::NoVoiceToAllow));
            return false;
        }
        app_.sapi4->fillVoiceList();
        // The preferred voice is saved only when none is; a voice saved
        // before the voice was switched off comes back with its values.
        if (app_.settings.ReadVoiceSettings().person.empty()) {
            app_.sapi4->createSapi4Engine();
            app_.sapi4->saveVoiceSettings(/*keepStoredValues=*/true);
        } else {
            flags.voiceAllowed = true;
            app_.sapi4->restoreVoiceSettings();
        }
    }
    flags.voiceAllowed = on;
    return on;
}

void VoiceSession::RestoreStoredChoice(bool systemVoiceChosen) {
    chosen_ = systemVoiceChosen;
    auto& flags = app_.speech.flags;
    flags.useSapi5 = flags.engineReady = systemVoiceChosen;
    flags.sapi4StandsIn = false;
}

void VoiceSession::SettleStoredChoice() {
    if (!chosen_ || AwaitSystemVoice()) return;
    // The stored choice cannot speak here: start with the in-process voice
    // instead of in silence, and keep the choice for when the service is back.
    auto& flags = app_.speech.flags;
    flags.useSapi5 = flags.engineReady = false;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
    FallBackToInProcessVoice();
    startupReport_ = RefusalReport();
    lossTold_ = true;
    if (!attempt_) ScheduleRetry();
}

void VoiceSession::MainWindowShown() {
    auto alive = alive_;
    // Starting the service may fork a process: not before the window is up.
    app_.pump.Post([this, alive] {
        if (*alive && !attempt_ && !connected_) StartAttempt();
    });
    if (startupReport_.empty()) return;
    app_.pump.Post([this, alive] {
        if (!*alive || startupReport_.empty()) return;
        const std::string report = std::move(startupReport_);
        startupReport_.clear();
        std::cerr << Cp1250ToUtf8(report) << " (" << failureDetail_ << ")" << std::endl;
        app_.SayReport(report);
        app_.messageBox(report);
    });
}

bool VoiceSession::UseSystemVoice(bool on) {
    auto& flags = app_.speech.flags;
    if (!on) {
        chosen_ = false;
        flags.useSapi5 = flags.engineReady = false;
        flags.sapi4StandsIn = false;
        if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
        app_.settings.WriteSapi5(false);
        return true;
    }
    if (!AwaitSystemVoice()) {
        // Switching to a voice that cannot speak would leave the user in silence.
        if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
        app_.speech.stopSpeech();
        try {
            app_.runtime.Beep();
        } catch (const std::exception&) {
            // The beep only marks the refusal; the message below still tells it.
        }
        app_.speech.speakText(app_.texts.Text(TextId::SystemVoiceRefused));
        app_.messageBox(RefusalReport());
        return false;
    }
    chosen_ = true;
    SwitchToSystemVoice();
    app_.settings.WriteSapi5(true);
    return true;
}

void VoiceSession::SystemVoiceFailed(SystemVoiceProblem problem, const std::string& detail) {
    if (problem == SystemVoiceProblem::MarkupAsPlainText) {
        std::cerr << "markup spoken as plain text: " << Cp1250ToUtf8(detail) << std::endl;
        app_.ReportError(ProblemText(problem) + " " + detail);
        return;
    }
    if (problem == SystemVoiceProblem::Refused && Voice() && Voice()->Connected()) {
        std::cerr << Cp1250ToUtf8(detail) << std::endl;
        throw Error(ProblemText(problem));
    }
    connected_ = false;
    problem_ = problem;
    failureDetail_ = detail;
    std::cerr << Cp1250ToUtf8(detail) << std::endl;
    auto& flags = app_.speech.flags;
    const bool wasInUse = flags.useSapi5;
    flags.useSapi5 = false;
    flags.sapi5Speaking = false;
    flags.engineReady = app_.sapi4->Engine() != nullptr;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
    if (wasInUse) {
        FallBackToInProcessVoice();
        if (!lossTold_) {
            lossTold_ = true;
            app_.ReportError(RefusalReport());
        }
    }
    ScheduleRetry();
}

void VoiceSession::FallBackToInProcessVoice() {
    auto& flags = app_.speech.flags;
    // The user chose to hear the system voice: losing it never leaves them
    // with nothing, also with the program's own voice switched off.
    flags.sapi4StandsIn = !flags.voiceAllowed;
    try {
        if (!app_.sapi4->Engine()) app_.sapi4->BringUpForReports();
    } catch (const std::exception& e) {
        std::cerr << Cp1250ToUtf8(e.what()) << std::endl;
    }
    flags.engineReady = app_.sapi4->Engine() != nullptr;
}

void VoiceSession::ScheduleRetry() {
    if (!Voice() || !chosen_ || retryScheduled_ || SystemVoiceInUse()) return;
    retryScheduled_ = true;
    const int wait = retryMs_;
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    auto alive = alive_;
    app_.pump.PostDelayed(wait, [this, alive] {
        if (*alive) Retry();
    });
}

void VoiceSession::Retry() {
    retryScheduled_ = false;
    if (!chosen_ || SystemVoiceInUse()) {
        retryMs_ = kFirstRetryMs;
        return;
    }
    // An attempt still under way (a stopped service) tells its outcome when it ends.
    if (attempt_) return;
    StartAttempt();
}

}  // namespace tav
