#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/event_pump.h"
#include "platform/system_voice.h"
#include "speech/voice_route.h"

namespace tav {

class Application;
class Localizer;
class Sapi4Binding;
class SettingsFile;
class SpeechOutput;

// The one owner of which voice speaks: the system voice (the desktop's speech
// service) or the in-process voice, the user's choice between them, its loss
// and its return. It holds that state alone and answers the speech output's
// question for every utterance (VoiceRoute); the windows call its verbs, ask
// its questions and show what it tells them.
//
// Of the application it needs the speech output, the in-process voice's
// binding, the event pump, the texts and the settings (held by reference), and
// the application itself only for reports, the windows and the error tone.
//
// Threads: every method on the UI thread. The service is connected from a
// thread of the session's own; the UI thread waits for that at most
// kAnswerBound, after which the service counts as lost for now and the
// in-process voice speaks until it answers.
class VoiceSession : public VoiceRoute {
public:
    // How long the UI thread waits for the service before the in-process voice takes over.
    static constexpr std::chrono::milliseconds kAnswerBound{500};
    // The background return's first and longest pause between attempts.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

    explicit VoiceSession(Application& app);
    ~VoiceSession();
    VoiceSession(const VoiceSession&) = delete;
    VoiceSession& operator=(const VoiceSession&) = delete;

    // Start-up, before the settings are read: no voice is in use or allowed.
    void BeginStartUp();
    // Start-up: the program's own voice switch as the settings were loaded.
    void RestoreVoiceAllowed(bool allowed);
    // The user allows the program's own voice or switches it off (the sounds
    // dialog). Allowing it brings the voice up as the user last had it, or
    // the preferred voice, saved, when none is saved; with no in-process voice
    // at all it is refused with a message. Returns the switch as it now is.
    bool AllowVoice(bool on);
    bool VoiceAllowed() const;

    // Start-up, with the settings read: the stored choice.
    void RestoreStoredChoice(bool systemVoiceChosen);
    // Start-up, once the in-process voices are listed: when the
    // stored choice is the system voice, waits for it at most the bound; when
    // it cannot speak, the session starts with the in-process voice (also with
    // the program's own voice switched off), the report is told once the main
    // window shows, and the service is tried again in the background.
    void SettleStoredChoice();
    // Once the main window shows: the connection is started if it has not
    // been (a service that must first be started never holds up the window),
    // and the start-up report is told.
    void MainWindowShown();

    // The user switches the system voice on or off (Ctrl+P, the menu). On:
    // tried at once (at most the bound); refused with a report when it cannot
    // speak. True when the switch took place.
    bool UseSystemVoice(bool on);

    // Waits at most the bound for a connection (starting one when none is
    // under way); true when the system voice can speak.
    bool AwaitSystemVoice();

    // The in-process voice's binding has created an engine: it can speak.
    void InProcessVoiceReady();

    // The system voice speaks (the SAPI 5 path is in use).
    bool SystemVoiceInUse() const { return useSapi5_; }
    // A voice, either, is there to speak now: keys are echoed, speech can be stopped.
    bool CanSpeak() const { return engineReady_; }
    // The in-process voice's words are heard: the user allows the program's
    // own voice, or it stands in for a lost system voice.
    bool InProcessVoiceHeard() const { return voiceAllowed_ || sapi4StandsIn_; }
    // The in-process voice speaks for a lost system voice that the user chose.
    bool InProcessVoiceStandsIn() const { return sapi4StandsIn_; }
    // The user's choice, as stored: kept through a loss.
    bool SystemVoiceChosen() const { return chosen_; }
    // What the user is told, in the interface's language, for a problem.
    std::string ProblemText(SystemVoiceProblem problem) const;
    // The refusal with its reason, as told for the last failure.
    std::string RefusalReport() const;

    // VoiceRoute: the system voice while it is in use; else the in-process
    // voice, for texts only while it is heard, for echoes and stops once an
    // engine is ready.
    Speaker Route(Utterance utterance) const override;
    // What was being said goes on in the voice now in use; the report of the
    // loss is told once the speech call has returned.
    Speaker SystemVoiceFailed(Utterance utterance, SystemVoiceProblem problem, const std::string& detail) override;

private:
    struct Attempt;
    // The service failed under the voice (a call, or between calls).
    void Failed(SystemVoiceProblem problem, const std::string& detail);
    // Tells a report from the event loop, after any speech call under way.
    void TellLater(std::string report);
    void StartAttempt();
    // Takes a finished attempt's outcome; true when connected.
    bool TakeOutcome();
    void AttemptFinished();
    void SwitchToSystemVoice();
    // The in-process voice speaks instead, as the user last had it, or with
    // the preferred voice when the program's own voice is switched off.
    void FallBackToInProcessVoice();
    void ScheduleRetry();
    void Retry();

    // Null when the speech service is not built in.
    SystemVoice* Voice() const;

    Application& app_;
    SpeechOutput& speech_;
    Sapi4Binding& inProcess_;
    EventPump& pump_;
    const Localizer& texts_;
    SettingsFile& settings_;
    // Which voice speaks (the system's own names): the system voice is in
    // use; a voice is ready to speak; the in-process voice stands in for a
    // lost system voice; the user allows the program's own voice.
    bool useSapi5_ = false;
    bool engineReady_ = false;
    bool sapi4StandsIn_ = false;
    bool voiceAllowed_ = false;
    bool chosen_ = false;
    bool connected_ = false;
    std::optional<SystemVoiceProblem> problem_;
    std::string failureDetail_;
    std::shared_ptr<Attempt> attempt_;
    bool lossTold_ = false;
    std::string startupReport_;
    int retryMs_ = kFirstRetryMs;
    bool retryScheduled_ = false;
    // Cleared at destruction: posted work finds no one.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tav
