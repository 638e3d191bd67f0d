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

VoiceSession::VoiceSession(Application& app)
    : app_(app),
      speech_(app.speech),
      inProcess_(*app.sapi4),
      pump_(app.pump),
      texts_(app.texts),
      settings_(app.settings) {
    speech_.SetRoute(this);
    if (!Voice()) return;
    Voice()->SetErrorHandler([this](SystemVoiceProblem problem, const std::string& detail) {
        app_.Guarded([&] { Failed(problem, detail); });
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
    speech_.SetRoute(nullptr);
}

SystemVoice* VoiceSession::Voice() const {
    return app_.platform.systemVoice.get();
}

Speaker VoiceSession::Route(Utterance utterance) const {
    if (utterance == Utterance::Text) {
        if (useSapi5_) return Speaker::SystemVoice;
        return InProcessVoiceHeard() ? Speaker::InProcessVoice : Speaker::None;
    }
    // A key echo (its capital tone too) and a stop need a voice that is ready.
    if (!engineReady_) return Speaker::None;
    return useSapi5_ ? Speaker::SystemVoice : Speaker::InProcessVoice;
}

Speaker VoiceSession::SystemVoiceFailed(Utterance utterance, SystemVoiceProblem problem,
                                        const std::string& detail) {
    Failed(problem, detail);
    return Route(utterance);
}

void VoiceSession::TellLater(std::string report) {
    speech_.AfterCalls([this, alive = alive_, report = std::move(report)] {
        if (*alive) app_.ReportError(report);
    });
}

std::string VoiceSession::ProblemText(SystemVoiceProblem problem) const {
    switch (problem) {
        case SystemVoiceProblem::Unreachable:
            return texts_.Text(TextId::SystemVoiceUnreachable);
        case SystemVoiceProblem::Lost:
            return texts_.Text(TextId::SystemVoiceConnectionLost);
        case SystemVoiceProblem::NotAnswering:
            return texts_.Text(TextId::SystemVoiceNotAnswering);
        case SystemVoiceProblem::Refused:
            return texts_.Text(TextId::SystemVoiceRefusedCall);
        case SystemVoiceProblem::MarkupAsPlainText:
            return texts_.Text(TextId::SystemVoiceMarkupAsPlainText);
    }
    return texts_.Text(TextId::SystemVoiceUnreachable);
}

std::string VoiceSession::RefusalReport() const {
    const std::string reason = Voice() ? ProblemText(problem_.value_or(SystemVoiceProblem::Unreachable))
                                      : texts_.Text(TextId::SystemVoiceNotBuiltIn);
    return texts_.Text(TextId::SystemVoiceRefused) + "\n\n" + reason;
}

void VoiceSession::StartAttempt() {
    if (!Voice() || attempt_) return;
    auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    SystemVoice* voice = Voice();
    SpeechOutput* events = &speech_;
    EventPump* pump = &pump_;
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
        speech_.SetSystemVoice(Voice());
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
    speech_.speakText(texts_.Text(TextId::SystemVoiceBack));
}

void VoiceSession::SwitchToSystemVoice() {
    useSapi5_ = engineReady_ = true;
    sapi4StandsIn_ = false;
    lossTold_ = false;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOn();
}

void VoiceSession::InProcessVoiceReady() {
    engineReady_ = true;
}

void VoiceSession::BeginStartUp() {
    engineReady_ = useSapi5_ = false;
    voiceAllowed_ = false;
    sapi4StandsIn_ = false;
}

void VoiceSession::RestoreVoiceAllowed(bool allowed) {
    voiceAllowed_ = allowed;
}

bool VoiceSession::VoiceAllowed() const {
    return voiceAllowed_;
}

bool VoiceSession::AllowVoice(bool on) {
    if (on && !voiceAllowed_) {
        if (!inProcess_.sapi4Available()) {
            voiceAllowed_ = false;
            app_.messageBox(texts_.Text(TextId::NoVoiceToAllow));
            return false;
        }
        inProcess_.fillVoiceList();
        // The preferred voice is saved only when none is; a voice saved
        // before the voice was switched off comes back with its values.
        if (settings_.ReadVoiceSettings().person.empty()) {
            inProcess_.createSapi4Engine();
            inProcess_.saveVoiceSettings(/*keepStoredValues=*/true);
        } else {
            voiceAllowed_ = true;
            inProcess_.restoreVoiceSettings();
        }
    }
    voiceAllowed_ = on;
    return on;
}

void VoiceSession::RestoreStoredChoice(bool systemVoiceChosen) {
    chosen_ = systemVoiceChosen;
    useSapi5_ = engineReady_ = systemVoiceChosen;
    sapi4StandsIn_ = false;
}

void VoiceSession::SettleStoredChoice() {
    if (!chosen_ || AwaitSystemVoice()) return;
    // The stored choice cannot speak here: start with the in-process voice
    // instead of in silence, and keep the choice for when the service is back.
    useSapi5_ = engineReady_ = false;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
    FallBackToInProcessVoice();
    startupReport_ = RefusalReport();
    lossTold_ = true;
    if (!attempt_) ScheduleRetry();
}

void VoiceSession::MainWindowShown() {
    auto alive = alive_;
    // Starting the service may fork a process: not before the window is up.
    pump_.Post([this, alive] {
        if (*alive && !attempt_ && !connected_) StartAttempt();
    });
    if (startupReport_.empty()) return;
    speech_.AfterCalls([this, alive] {
        if (!*alive || startupReport_.empty()) return;
        const std::string report = std::move(startupReport_);
        startupReport_.clear();
        std::cerr << Cp1250ToUtf8(report) << " (" << failureDetail_ << ")" << std::endl;
        app_.SayReport(report);
        app_.messageBox(report);
    });
}

bool VoiceSession::UseSystemVoice(bool on) {
    if (!on) {
        chosen_ = false;
        useSapi5_ = engineReady_ = false;
        sapi4StandsIn_ = false;
        if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
        settings_.WriteSapi5(false);
        return true;
    }
    if (!AwaitSystemVoice()) {
        // Switching to a voice that cannot speak would leave the user in silence.
        if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
        speech_.stopSpeech();
        try {
            app_.runtime.Beep();
        } catch (const std::exception&) {
            // The beep only marks the refusal; the message below still tells it.
        }
        speech_.speakText(texts_.Text(TextId::SystemVoiceRefused));
        app_.messageBox(RefusalReport());
        return false;
    }
    chosen_ = true;
    SwitchToSystemVoice();
    settings_.WriteSapi5(true);
    return true;
}

void VoiceSession::Failed(SystemVoiceProblem problem, const std::string& detail) {
    if (problem == SystemVoiceProblem::MarkupAsPlainText) {
        std::cerr << "markup spoken as plain text: " << Cp1250ToUtf8(detail) << std::endl;
        TellLater(ProblemText(problem) + " " + detail);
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
    const bool wasInUse = useSapi5_;
    useSapi5_ = false;
    speech_.StopWaitingForSystemVoice();
    engineReady_ = inProcess_.Engine() != nullptr;
    if (AppWindows* windows = app_.Windows()) windows->SystemVoiceOff();
    if (wasInUse) {
        // What was being said goes on in the in-process voice at once.
        FallBackToInProcessVoice();
        if (!lossTold_) {
            lossTold_ = true;
            TellLater(RefusalReport());
        }
    }
    ScheduleRetry();
}

void VoiceSession::FallBackToInProcessVoice() {
    // The user chose to hear the system voice: losing it never leaves them
    // with nothing, also with the program's own voice switched off.
    sapi4StandsIn_ = !voiceAllowed_;
    try {
        if (!inProcess_.Engine()) inProcess_.BringUpForReports();
    } catch (const std::exception& e) {
        std::cerr << Cp1250ToUtf8(e.what()) << std::endl;
    }
    engineReady_ = inProcess_.Engine() != nullptr;
}

void VoiceSession::ScheduleRetry() {
    if (!Voice() || !chosen_ || retryScheduled_ || SystemVoiceInUse()) return;
    retryScheduled_ = true;
    const int wait = retryMs_;
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    auto alive = alive_;
    pump_.PostDelayed(wait, [this, alive] {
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
