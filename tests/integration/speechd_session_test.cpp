// The voice session over the real speech-dispatcher, as a user meets it: the
// server killed (SIGKILL) and started again, or stopped (SIGSTOP) for 10 s, in
// a game and at start-up. Each test runs a server of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/voice_session.h"
#include "platform/cp1250.h"
#include "platform/speechd/speechd_voice.h"
#include "platform/string_table.h"
#include "speechd_test_support.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

using namespace std::chrono_literals;
using tavtest::PrivateServer;
using tavtest::UiApp;
using Strings = std::vector<std::string>;
using tav::TextId;

// The program with the real speech-dispatcher client, its calls logged.
struct RealApp {
    explicit RealApp(const std::string& settings) {
        tavtest::UiAppOptions options;
        options.settingsText = settings;
        options.systemVoice = [this](tav::EventPump& pump) -> std::unique_ptr<tav::SystemVoice> {
            return std::make_unique<tav::SpeechdVoice>(pump, &log, false);
        };
        ui = std::make_unique<UiApp>(options);
        // In the app's own folder, which it makes afresh.
        path = ui->folder.File("speech.log");
        log.Open(path);
    }
    ~RealApp() {
        if (::testing::Test::HasFailure()) std::printf("speech log:\n%s\n", tavtest::ReadBytes(path).c_str());
        ui.reset();
    }

    // What speech-dispatcher began to say, in UTF-8.
    Strings SaidByTheService() {
        log.Flush();
        Strings said;
        for (const auto& line : tavtest::ReadVoiceLog(path))
            if (line.call == "begin") said.push_back(line.text);
        return said;
    }

    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return QTest::qWaitFor(done, static_cast<int>(limit.count()));
    }

    tav::VoiceSession& Session() { return *ui->app->voice; }
    bool InUse() { return ui->app->voice->SystemVoiceInUse(); }

    tav::SpeechLog log;
    std::string path;
    std::unique_ptr<UiApp> ui;
};

// Plays one game (the number 50, no replay); `during` runs once the input
// dialog first waits for an answer.
void PlayOneGame(UiApp& ui, const std::function<void()>& during) {
    bool ran = false;
    tavtest::WhenModalActive(ui.windows->form2.get(), [&] {
        during();
        ran = true;
    });
    tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
    ui.windows->form1->Startsubmenu->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(answerer.Left(), 0u) << "the game did not ask twice";
}

// Lets a stopped server go on after 10 s, and is joined however the test ends.
class ResumeLater {
public:
    explicit ResumeLater(PrivateServer& server)
        : thread_([this, &server] {
              std::this_thread::sleep_for(10s);
              continued = true;
              server.ContinueServer();
          }) {}
    ~ResumeLater() { thread_.join(); }

    std::atomic<bool> continued{false};

private:
    std::thread thread_;
};

std::string Text(int base, TextId id) { return tav::Cp1250ToUtf8(tav::LocalizedText(base, id)); }

// Every text of the system voice's reports, in UTF-8.
const TextId kReportTexts[] = {TextId::SystemVoiceRefused,     TextId::SystemVoiceUnreachable,
                               TextId::SystemVoiceConnectionLost, TextId::SystemVoiceNotAnswering,
                               TextId::SystemVoiceRefusedCall, TextId::SystemVoiceNotBuiltIn,
                               TextId::SystemVoiceBack};

// The report holds no text of another language, and none of the
// developer's English details.
void ExpectOnlyLanguage(const std::string& report, int base) {
    for (int other : {1000, 2000, 3000}) {
        if (other == base) continue;
        for (TextId id : kReportTexts)
            EXPECT_EQ(report.find(Text(other, id)), std::string::npos) << "language " << other << " in: " << report;
    }
    for (const char* detail : {"speech-dispatcher", "did not answer in time"})
        EXPECT_EQ(report.find(detail), std::string::npos) << report;
}

// The user chose the system voice and switched the program's own voice off;
// the service dies during a game. The in-process voice stands in: the loss is
// heard once, in the interface's language, the game goes on heard, and once
// the service runs again the session returns to it and says so once.
TEST(SpeechdSession, AVoiceOffLossKeepsTheGameHeardAndTheServiceComesBackInEveryLanguage) {
    PrivateServer server;
    for (int base : {1000, 2000, 3000}) {
        SCOPED_TRACE("language " + std::to_string(base));
        RealApp r("[environment]\r\nlanguage=" + std::to_string(base) + "\r\n[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n");
        UiApp& ui = *r.ui;
        ui.Start();
        ASSERT_TRUE(r.InUse());
        ASSERT_TRUE(ui.heard.empty());

        PlayOneGame(ui, [&] { server.KillServer(); });
        const std::string report = Text(base, TextId::SystemVoiceRefused) + "\n\n" +
                                   Text(base, TextId::SystemVoiceConnectionLost);
        ASSERT_EQ(ui.errors, Strings{report});
        ExpectOnlyLanguage(report, base);
        const Strings heard = ui.Heard();
        ASSERT_FALSE(heard.empty());
        // Told once the speech call that found the loss has returned: after the
        // echo of the key whose stop found it, or first when found between calls.
        const std::string echo = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('a').value_or(""));
        EXPECT_TRUE(heard.front() == report || heard.front() == echo) << tavtest::Dump(heard);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), report), 1) << tavtest::Dump(heard);
        EXPECT_EQ(heard.back(), Text(base, TextId::Ready)) << tavtest::Dump(heard);
        EXPECT_FALSE(r.InUse());

        // Back in the background while it is still the user's choice.
        const size_t saidBefore = r.SaidByTheService().size();
        auto saidSince = [&] {
            const Strings said = r.SaidByTheService();
            return Strings(said.begin() + static_cast<long>(std::min(saidBefore, said.size())), said.end());
        };
        server.Start();
        ASSERT_TRUE(r.RunUntil([&] { return r.InUse(); }, 30s)) << "the session did not return to the system voice";
        EXPECT_TRUE(ui.windows->form1->usesapi5submenu->isChecked());
        const std::string back = Text(base, TextId::SystemVoiceBack);
        ExpectOnlyLanguage(back, base);
        ASSERT_TRUE(r.RunUntil([&] { return !saidSince().empty(); }, 10s));
        EXPECT_EQ(saidSince(), Strings{back});
        // The game's voice is the system voice again.
        ui.app->speech.speakText(tav::Utf8ToCp1250("dobře"));
        EXPECT_TRUE(r.RunUntil([&] { return saidSince().size() == 2; }, 10s));
        EXPECT_EQ(saidSince(), (Strings{back, "dobře"}));
        EXPECT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
    }
}

// Switched on in the session, lost, refused while the service is down, and
// taken at once by Ctrl+P when it runs again.
TEST(SpeechdSession, CtrlPAfterTheServiceIsBackGivesTheSystemVoice) {
    PrivateServer server;
    RealApp r("[voice]\r\nvoiceallowed=1\r\n");
    UiApp& ui = *r.ui;
    ui.Start();
    auto& form1 = *ui.windows->form1;
    form1.usesapi5submenu->trigger();
    ASSERT_TRUE(r.InUse());

    server.KillServer();
    ASSERT_TRUE(r.RunUntil([&] { return !ui.errors.empty(); }, 10s)) << "the loss was not told";
    const std::string refused = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.";
    EXPECT_EQ(ui.errors, Strings{refused + "\n\nSpojení se systémovou službou řeči bylo přerušeno."});
    EXPECT_FALSE(r.InUse());

    // While it is down, Ctrl+P is refused with the reason.
    form1.usesapi5submenu->trigger();
    EXPECT_FALSE(r.InUse());
    EXPECT_FALSE(form1.usesapi5submenu->isChecked());
    EXPECT_EQ(ui.messages, Strings{refused + "\n\nK systémové službě řeči se nelze připojit."});

    // Started again, Ctrl+P takes it before the background attempt comes round.
    server.Start();
    form1.usesapi5submenu->trigger();
    EXPECT_TRUE(r.InUse());
    EXPECT_TRUE(form1.usesapi5submenu->isChecked());
    EXPECT_FALSE(form1.Voicesubmenu->isEnabled());
    EXPECT_EQ(ui.messages.size(), 1u) << tavtest::Dump(ui.messages);
    ui.app->speech.speakAndWait(tav::Utf8ToCp1250("zkouška"));
    EXPECT_EQ(r.SaidByTheService(), Strings{"zkouška"}) << "said nothing of its return: the user asked for it";
    EXPECT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
}

// Stopped for 10 s with the system voice as the stored choice: the window
// comes up at once with the report heard in the in-process voice, and once the
// server goes on the session returns to it.
TEST(SpeechdSession, AServerStoppedAtStartUpHoldsUpNothingAndIsTakenBackWhenItAnswers) {
    PrivateServer server;
    RealApp r("[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n");
    UiApp& ui = *r.ui;
    server.StopServer();
    ResumeLater resume(server);
    const std::atomic<bool>& continued = resume.continued;
    QElapsedTimer started;
    started.start();
    ui.Start();
    const qint64 startMs = started.elapsed();
    ASSERT_TRUE(r.RunUntil([&] { return !ui.messages.empty(); }, 5s));
    EXPECT_FALSE(continued) << "start-up waited for the stopped server";
    EXPECT_TRUE(ui.windows->form1->isVisible());
    const std::string report = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.\n\n"
                               "Systémová služba řeči neodpovídá.";
    EXPECT_EQ(ui.messages, Strings{report});
    EXPECT_EQ(ui.Heard(), Strings{report}) << "heard once, in the voice that speaks the game";
    EXPECT_FALSE(r.InUse());
    std::printf("start-up with the server stopped: window shown after %lld ms\n", static_cast<long long>(startMs));

    ASSERT_TRUE(r.RunUntil([&] { return r.InUse(); }, 40s)) << "not taken back";
    EXPECT_TRUE(continued);
    ASSERT_TRUE(r.RunUntil([&] { return !r.SaidByTheService().empty(); }, 10s));
    EXPECT_EQ(r.SaidByTheService(), Strings{"Systémový hlas je opět k dispozici."});
    EXPECT_TRUE(ui.errors.empty()) << tavtest::Dump(ui.errors);
}

// Stopped for 10 s during a game spoken only by the system voice: the first
// call that gets no answer hands the game to the in-process voice, which
// tells it once; the game ends while the server is still stopped; the event
// loop never stalls for long (the longest gap is printed).
TEST(SpeechdSession, AServerStoppedInAGameNeverFreezesTheProgram) {
    PrivateServer server;
    RealApp r("[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n");
    UiApp& ui = *r.ui;
    ui.Start();
    ASSERT_TRUE(r.InUse());

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    std::unique_ptr<ResumeLater> resume;
    PlayOneGame(ui, [&] {
        server.StopServer();
        resume = std::make_unique<ResumeLater>(server);
        sinceTick.start();
        tick.start();
    });
    tick.stop();
    ASSERT_TRUE(resume);
    EXPECT_FALSE(resume->continued) << "the game waited for the stopped server";
    const std::string report = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.\n\n"
                               "Systémová služba řeči neodpovídá.";
    EXPECT_EQ(ui.errors, Strings{report});
    const Strings heard = ui.Heard();
    ASSERT_FALSE(heard.empty());
    const std::string echo = tav::Cp1250ToUtf8(ui.app->braille.KeyTextOf('a').value_or(""));
    EXPECT_TRUE(heard.front() == report || heard.front() == echo) << tavtest::Dump(heard);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), report), 1) << tavtest::Dump(heard);
    EXPECT_EQ(heard.back(), "hotovo") << tavtest::Dump(heard);
    std::printf("server stopped in a game: longest event-loop gap %lld ms\n", static_cast<long long>(longestGap));

    ASSERT_TRUE(r.RunUntil([&] { return r.InUse(); }, 40s)) << "not taken back";
    EXPECT_TRUE(resume->continued);
    EXPECT_EQ(ui.errors.size(), 1u) << tavtest::Dump(ui.errors);
}

// A stopped server while an utterance is outstanding and nothing else is
// said: the heartbeat finds it, and the wait ends.
TEST(SpeechdSession, AWaitOnAStoppedServerEnds) {
    PrivateServer server;
    tavtest::ConnectedVoice v;
    v.voice.Connect(&v.events);
    v.voice.Speak(tav::Utf8ToCp1250("Myslete si číslo od jedné do sta a já je budu hádat. Odpovídejte a pro ano."),
                  tav::kSpeakAsync);
    ASSERT_TRUE(v.pump.RunUntil([&] { return v.events.starts == 1; }, 30s));
    server.StopServer();
    EXPECT_TRUE(v.pump.RunUntil([&] { return v.events.ends == 1; }, 8s)) << "the wait hangs on the stopped server";
    ASSERT_EQ(v.problems.size(), 1u);
    EXPECT_EQ(v.problems[0], tav::SystemVoiceProblem::NotAnswering);
    EXPECT_FALSE(v.voice.Connected());
    server.ContinueServer();
}

}  // namespace
