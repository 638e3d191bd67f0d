// The voice session alone, over test engines and no windows: which voice
// speaks after start-up, a loss and a return.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/in_process_voice.h"
#include "app/voice_session.h"
#include "platform/cp1250.h"
#include "recording_sound_device.h"
#include "temp_folder.h"
#include "test_engines.h"
#include "threaded_test_pump.h"
#include "ui_app.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// An application with no windows, started by its own start-up table in a
// working folder that holds the data files.
struct Session {
    // Builds the folder, the services and the app, then runs start-up to its end, so a test begins
    // with a session whose voice has been decided. `serviceConnects` sets whether the first
    // connection attempt succeeds.
    Session(const std::string& settings, bool serviceConnects, Strings modes = {"Adam", "Jakub"})
        : previousDir(std::filesystem::current_path()) {
        // The app finds its data files through the working directory. The old one was stored in
        // the initialiser above, before this change.
        std::filesystem::current_path(folder.Path());
        for (const char* f : {"czech.tbt", "czech.tky"})
            std::filesystem::copy_file(std::string(TAV_SOURCE_DIR) + "/data/" + f, folder.File(f));
        tavtest::WriteBytes(folder.File("sounds.dat"), "test bank");
        tavtest::WriteBytes(folder.File("tavela.ini"), settings);
        tav::PlatformServices services;
        services.sound = std::make_unique<tavtest::RecordingSoundDevice>(tavtest::StandardWaveNames());
        // `modes` is captured by value because the app may call this after the constructor's
        // parameter is gone. The app owns the enumerator it gets; the session keeps a plain
        // pointer for its checks.
        services.createVoiceEnumerator = [this, modes]() -> std::unique_ptr<tav::VoiceEnumerator> {
            auto e = std::make_unique<tavtest::TestVoiceEnumerator>(pump, modes, &heard);
            enumerator = e.get();
            return e;
        };
        auto voice = std::make_unique<tavtest::TestSystemVoice>(pump, &systemHeard);
        voice->failConnect = !serviceConnects;
        // Taken before the move; afterwards the services own the voice and this pointer is the
        // test's way to make it fail or recover.
        systemVoice = voice.get();
        services.systemVoice = std::move(voice);
        tav::AppOptions options;
        options.executablePath = folder.File("tavela");
        app = std::make_unique<tav::Application>(std::move(services), options, pump);
        // Message texts arrive in CP1250 and are converted to compare with the UTF-8 literals
        // here. Error texts are stored as they come and are compared with UTF-8 directly.
        app->messageBox = [this](const std::string& text) { messages.push_back(tav::Cp1250ToUtf8(text)); };
        app->errorBox = [this](const std::string& text) { errors.push_back(text); };
        // Ending the process must not return to its caller, so the exception unwinds to the test
        // instead.
        app->endProcess = [this](int code) {
            endedWith = code;
            throw tav::ProcessEnded{code};
        };

        app->StartUp();
        // What showing the main window starts.
        app->FinishStartUp();
        // Lets work that start-up left to the pump, such as a report, arrive before the test
        // looks.
        pump.RunFor(50ms);
    }
    ~Session() {
        // The app goes first, while its working folder is still the current one. The directory is
        // restored before `folder` itself is destroyed, which happens after this body.
        app.reset();
        std::filesystem::current_path(previousDir);
    }

    // What the in-process voice spoke, as UTF-8. systemHeard has no such helper, so its checks
    // convert the expected text to CP1250 instead.
    Strings Heard() const {
        Strings out;
        for (const auto& h : heard) out.push_back(tav::Cp1250ToUtf8(h));
        return out;
    }

    tav::VoiceSession& S() { return *app->voice; }

    // `app` stands last so that it is destroyed before the pump and the records its voices write
    // to.
    std::filesystem::path previousDir;
    tavtest::TempFolder folder;
    tavtest::ThreadedTestPump pump;
    Strings heard, systemHeard, messages, errors;
    // -1 means that the process was not ended; 0 would not do, as it is a real exit code.
    int endedWith = -1;
    tavtest::TestVoiceEnumerator* enumerator = nullptr;
    tavtest::TestSystemVoice* systemVoice = nullptr;
    std::unique_ptr<tav::Application> app;
};

// The first paragraph of the reports below; a blank line and the reason follow it.
const char kRefused[] = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.";

TEST(VoiceSession, StartUpGivesTheVoiceTheUserCanHear) {
    // standsIn is true just where the service is gone and the user has switched the in-process
    // voice off: it then speaks anyway, so that the user is not left in silence. In the last case
    // the system voice was not asked for, so its absence is not reported.
    struct Case {
        const char* name;
        const char* settings;
        bool connects;
        bool inUse, engineReady, standsIn;
        Strings heard;  // by the in-process voice
    } cases[] = {
        {"system voice stored, service there", "[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n", true, true, true, false, {}},
        {"system voice stored, service gone, own voice allowed", "[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n", false,
         false, true, false, {std::string(kRefused) + "\n\nK systémové službě řeči se nelze připojit."}},
        {"system voice stored, service gone, own voice off", "[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n", false,
         false, true, true, {std::string(kRefused) + "\n\nK systémové službě řeči se nelze připojit."}},
        {"in-process voice stored, service gone", "[voice]\r\nvoiceallowed=1\r\nSAPI5=0\r\n", false, false, false,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.settings, c.connects);
        EXPECT_EQ(s.S().SystemVoiceInUse(), c.inUse);
        // CanSpeak() is about either voice: it is true in the first case through the system voice
        // and in the next two through the in-process one.
        EXPECT_EQ(s.S().CanSpeak(), c.engineReady);
        EXPECT_EQ(s.S().InProcessVoiceStandsIn(), c.standsIn);
        EXPECT_EQ(s.Heard(), c.heard);
        EXPECT_EQ(s.messages, c.heard) << "the report is shown as it is heard";
        EXPECT_TRUE(s.systemHeard.empty());
    }
}

// Lost in use with the own voice off: the text goes on in the in-process
// voice at once and the report follows once the speech call has returned;
// once the service is back the session returns by itself and says so once,
// in the system voice.
TEST(VoiceSession, ALossIsHeardAndTheReturnIsToldOnce) {
    Session s("[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n", true);
    ASSERT_TRUE(s.S().SystemVoiceInUse());
    s.systemVoice->Lose();
    // The session notices the loss when it tries to speak, and the same call hands the text to the
    // other voice, so no word is missed.
    s.app->speech.speakText(tav::Utf8ToCp1250("dál"));
    EXPECT_EQ(s.Heard(), Strings{"dál"});
    EXPECT_TRUE(s.errors.empty()) << "reported inside the speech call";
    // Runs the report that the speech call left for later.
    s.pump.ProcessPending();
    const std::string report = std::string(kRefused) + "\n\nSpojení se systémovou službou řeči bylo přerušeno.";
    EXPECT_EQ(s.Heard(), (Strings{"dál", report}));
    EXPECT_EQ(s.errors, Strings{report});
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_TRUE(s.S().InProcessVoiceStandsIn());
    // Chosen and in use are separate states: the loss ends the use but keeps the choice, and the
    // kept choice is what makes the session try to return.
    EXPECT_TRUE(s.S().SystemVoiceChosen()) << "kept through the loss";

    // Still gone: the background attempt fails quietly and tries again later.
    s.systemVoice->failConnect = true;
    s.pump.RunFor(1500ms);
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_EQ(s.errors.size(), 1u);

    s.systemVoice->failConnect = false;
    s.systemVoice->Recover();
    // The time of the next attempt is not fixed here, so the test waits for the result, for at
    // most 5 s.
    ASSERT_TRUE(s.pump.RunUntil([&] { return s.S().SystemVoiceInUse(); }, 5s)) << "no return";
    EXPECT_FALSE(s.S().InProcessVoiceStandsIn());
    EXPECT_EQ(s.systemHeard, Strings{tav::Utf8ToCp1250("Systémový hlas je opět k dispozici.")});
    // Gives a late second report time to appear before the counts are checked.
    s.pump.RunFor(100ms);
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.Heard().size(), 2u) << "nothing more by the in-process voice";
}

// Switched off by the user, the system voice is no longer tried.
TEST(VoiceSession, NoReturnOnceTheUserLeftTheSystemVoice) {
    Session s("[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n", true);
    s.systemVoice->Lose();
    // Speaking is what makes the session notice the loss.
    s.app->speech.speakText("x");
    ASSERT_FALSE(s.S().SystemVoiceInUse());
    ASSERT_TRUE(s.S().UseSystemVoice(false));
    // The service is back and would accept a connection, so staying away from it can only come
    // from the user's choice.
    s.systemVoice->Recover();
    s.pump.RunFor(2500ms);
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_FALSE(s.S().SystemVoiceChosen());
    // The choice is written to the file too, where it replaces the stored SAPI5=1.
    EXPECT_NE(tavtest::ReadBytes(s.folder.File("tavela.ini")).find("SAPI5=0"), std::string::npos);
}

// The in-process voice's choice and values, held by its binding and set
// through its verbs: no dialog exists here.
using Scale = tav::Sapi4Binding::Scale;

// The cast is sound because this session's enumerator makes test engines. Without an engine the
// result is null, which callers check first.
tavtest::TestVoiceEngine* EngineOf(Session& s) {
    return static_cast<tavtest::TestVoiceEngine*>(s.app->sapi4->Engine());
}

// The saved voice is found among the modes ignoring case, and its values are
// used on the engine's scales: clamped to the range, a volume too low to be
// heard raised to the lowest heard. The file keeps what it holds.
TEST(InProcessVoiceValues, RestoreTakesTheSavedVoiceAndItsValues) {
    // The test engines' ranges: speed 50 to 350 at 150, pitch 0 to 100 at 50,
    // volume full (bits 8 to 15: 0 to 255 at 255). A new engine's ranges move
    // the scales from 0 to 10 at 0, and each move is sent to it first.
    const Strings created = {"\\Spd=50\\", "\\Spd=150\\", "\\Pit=50\\", "\\Vol=65280\\"};
    // A Scale reads lowest, highest, position. `restored` holds the tags that follow the creation
    // tags, in the order pitch, speed, volume. A value equal to the engine's own adds no tag,
    // which is why a missing volume, taken as 255, sends nothing, while a missing pitch, taken as
    // 0, sends one.
    struct Case {
        const char* name;
        const char* values;  // UTF-8
        const char* mode;    // UTF-8
        Scale pitch, speed, volume;
        Strings restored;
    } cases[] = {
        {"Czech letters in another case", "person=šárka\npitch=50\nspeed=150\nvolume=255\n", "Šárka", {0, 100, 50},
         {50, 350, 150}, {0, 255, 255}, {}},
        {"missing values: pitch 0, speed 0 clamped to the lowest, full volume", "person=Jakub\n", "Jakub",
         {0, 100, 0}, {50, 350, 50}, {0, 255, 255}, {"\\Pit=0\\", "\\Spd=50\\"}},
        {"a hand-edited volume of -1 raised to the lowest heard", "person=Jakub\nvolume=-1\n", "Jakub", {0, 100, 0},
         {50, 350, 50}, {0, 255, 25}, {"\\Pit=0\\", "\\Spd=50\\", "\\Vol=6400\\"}},
        {"pitch above and speed below the range", "person=Jakub\npitch=1000\nspeed=-5\nvolume=255\n", "Jakub",
         {0, 100, 100}, {50, 350, 50}, {0, 255, 255}, {"\\Pit=100\\", "\\Spd=50\\"}},
        {"found ignoring case, values inside the ranges", "person=adam\npitch=30\nspeed=200\nvolume=100\n", "Adam",
         {0, 100, 30}, {50, 350, 200}, {0, 255, 100}, {"\\Pit=30\\", "\\Spd=200\\", "\\Vol=25600\\"}},
        {"values equal to the engine's send nothing", "person=Jakub\npitch=50\nspeed=150\nvolume=255\n", "Jakub",
         {0, 100, 50}, {50, 350, 150}, {0, 255, 255}, {}},
        {"outside the ranges clamped, a silent volume raised to the lowest heard",
         "person=Jakub\npitch=-5\nspeed=1000\nvolume=0\n", "Jakub", {0, 100, 0}, {50, 350, 350}, {0, 255, 25},
         {"\\Pit=0\\", "\\Spd=350\\", "\\Vol=6400\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is in CP1250, so the search ignoring case has to work on Czech letters in that
        // encoding.
        const std::string ini = tav::Utf8ToCp1250(std::string("[Voice]\nVoiceAllowed=1\n") + c.values);
        Session s(ini, false, {"Adam", "Jakub", tav::Utf8ToCp1250("Šárka")});
        s.app->sapi4->restoreVoiceSettings();
        tavtest::TestVoiceEngine* engine = EngineOf(s);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(tav::Cp1250ToUtf8(engine->ModeName()), c.mode);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Pitch), c.pitch);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Speed), c.speed);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Volume), c.volume);
        // For pitch 30, speed 200 and volume 100 the restored part is 30, 200 and 100 * 256 =
        // 25600. The lowest volume heard is 25, sent as 6400.
        Strings tags = created;
        tags.insert(tags.end(), c.restored.begin(), c.restored.end());
        EXPECT_EQ(engine->tags, tags);
        EXPECT_TRUE(s.Heard().empty()) << "restoring speaks nothing";
        // Clamping changes what the engine gets, not what is stored: a speed of 1000 runs as 350
        // and stays 1000 in the file.
        EXPECT_EQ(tavtest::ReadBytes(s.folder.File("tavela.ini")), ini) << "the file keeps what it holds";
    }
}

TEST(InProcessVoiceValues, ASavedVoiceThatIsNotInstalledEndsTheRunSayingWhy) {
    const std::string ini = "[Voice]\nVoiceAllowed=1\nperson=Zuzana\nspeed=120\n";
    Session s(ini, false);
    int endedWith = -1;
    // Replaces the session's handler so that the code lands in the local variable; it still
    // throws, as the caller must not go on.
    s.app->endProcess = [&](int code) {
        endedWith = code;
        throw tav::ProcessEnded{code};
    };
    EXPECT_THROW(s.app->sapi4->restoreVoiceSettings(), tav::ProcessEnded);
    // Built from the app's own text table, so the check holds in whichever language the session
    // runs.
    const std::string why = tav::Cp1250ToUtf8(s.app->texts.Text(tav::TextId::StoredVoiceNotFound)) + " Zuzana";
    EXPECT_EQ(endedWith, 0);
    EXPECT_EQ(s.messages, Strings{why});
    EXPECT_EQ(s.Heard(), Strings{why});
    // The engine that spoke the report was made for that purpose and did not become the binding's
    // engine.
    EXPECT_EQ(s.app->sapi4->Engine(), nullptr) << "only the preferred voice's report engine spoke";
    ASSERT_EQ(s.enumerator->created.size(), 1u);
    EXPECT_EQ(s.enumerator->created[0]->ModeName(), "Jakub");
    // An engine set up for use would have got the four creation tags; this one got none, and the
    // saved speed of 120 was not sent either.
    EXPECT_TRUE(s.enumerator->created[0]->tags.empty()) << "with its own default values";
    EXPECT_EQ(tavtest::ReadBytes(s.folder.File("tavela.ini")), ini);
}

TEST(InProcessVoiceValues, AChosenVoiceAndEachValueSetAreSentAndSaved) {
    Session s("[Voice]\nVoiceAllowed=1\n", false);
    tav::Sapi4Binding& binding = *s.app->sapi4;
    // The list has to be filled first, because ChooseVoice takes a position in it: 0 is Adam.
    binding.fillVoiceList();
    ASSERT_TRUE(binding.SelectedMode().has_value());
    EXPECT_EQ(binding.SelectedMode()->name, "Jakub") << "the preferred voice";
    binding.ChooseVoice(0);
    EXPECT_EQ(binding.SelectedMode()->name, "Adam");
    // Creates the engine for the mode selected just before.
    binding.createSapi4Engine();
    ASSERT_NE(EngineOf(s), nullptr);
    EXPECT_EQ(EngineOf(s)->ModeName(), "Adam");

    const struct {
        tav::VoiceAttribute attribute;
        int position;
        const char* tag;
    } values[] = {
        {tav::VoiceAttribute::Pitch, 20, "\\Pit=20\\"},
        {tav::VoiceAttribute::Speed, 300, "\\Spd=300\\"},
        {tav::VoiceAttribute::Volume, 64, "\\Vol=16384\\"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.tag);
        // Read before the change, so that the comparison below sees a reset caused by SetValue
        // itself.
        const int resets = EngineOf(s)->resets;
        binding.SetValue(v.attribute, v.position);
        EXPECT_EQ(EngineOf(s)->tags.back(), v.tag);
        EXPECT_GT(EngineOf(s)->resets, resets) << "the engine is silenced before it takes the value";
        EXPECT_EQ(binding.ValueScale(v.attribute).position, v.position);
    }
    // Positions are stored, not tag numbers: the volume is saved as 64 although the engine was
    // sent 64 * 256 = 16384.
    binding.saveVoiceSettings();
    const tav::VoiceSettings saved = s.app->settings.ReadVoiceSettings();
    EXPECT_EQ(saved.person, "Adam");
    EXPECT_EQ(saved.pitch, 20);
    EXPECT_EQ(saved.speed, 300);
    EXPECT_EQ(saved.volume, 64);
}

}  // namespace
