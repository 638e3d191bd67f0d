// The voice session alone, over test engines and no windows: which voice
// speaks after start-up, a loss and a return.
#include <gtest/gtest.h>

#include <chrono>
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

// An application with no windows, started as the window set starts it.
struct Session {
    Session(const std::string& settings, bool serviceConnects) {
        tavtest::WriteBytes(folder.File("tavela.ini"), settings);
        tav::PlatformServices services;
        services.sound = std::make_unique<tavtest::RecordingSoundDevice>(tavtest::StandardWaveNames());
        services.createVoiceEnumerator = [this]() -> std::unique_ptr<tav::VoiceEnumerator> {
            auto e = std::make_unique<tavtest::TestVoiceEnumerator>(pump, Strings{"Adam", "Jakub"}, &heard);
            enumerator = e.get();
            return e;
        };
        auto voice = std::make_unique<tavtest::TestSystemVoice>(pump, &systemHeard);
        voice->failConnect = !serviceConnects;
        systemVoice = voice.get();
        services.systemVoice = std::move(voice);
        tav::AppOptions options;
        options.executablePath = folder.File("tavela");
        app = std::make_unique<tav::Application>(std::move(services), options, pump);
        app->messageBox = [this](const std::string& text) { messages.push_back(tav::Cp1250ToUtf8(text)); };
        app->errorBox = [this](const std::string& text) { errors.push_back(text); };

        tav::VoiceSession& s = *app->voice;
        s.BeginStartUp();
        app->sapi4->initSpeech();
        s.ReadVoiceAllowed();
        s.RestoreStoredChoice(settings.find("SAPI5=1") != std::string::npos);
        s.SettleStoredChoice();
        s.MainWindowShown();
        pump.RunFor(50ms);
    }

    Strings Heard() const {
        Strings out;
        for (const auto& h : heard) out.push_back(tav::Cp1250ToUtf8(h));
        return out;
    }

    tav::VoiceSession& S() { return *app->voice; }
    tav::SpeechFlags& Flags() { return app->speech.flags; }

    tavtest::TempFolder folder;
    tavtest::ThreadedTestPump pump;
    Strings heard, systemHeard, messages, errors;
    tavtest::TestVoiceEnumerator* enumerator = nullptr;
    tavtest::TestSystemVoice* systemVoice = nullptr;
    std::unique_ptr<tav::Application> app;
};

const char kRefused[] = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.";

TEST(VoiceSession, StartUpGivesTheVoiceTheUserCanHear) {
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
        EXPECT_EQ(s.Flags().engineReady, c.engineReady);
        EXPECT_EQ(s.Flags().sapi4StandsIn, c.standsIn);
        EXPECT_EQ(s.Heard(), c.heard);
        EXPECT_EQ(s.messages, c.heard) << "the report is shown as it is heard";
        EXPECT_TRUE(s.systemHeard.empty());
    }
}

// Lost in use with the own voice off: the text goes on in the in-process
// voice after the report; once the service is back the session returns by
// itself and says so once, in the system voice.
TEST(VoiceSession, ALossIsHeardAndTheReturnIsToldOnce) {
    Session s("[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n", true);
    ASSERT_TRUE(s.S().SystemVoiceInUse());
    s.systemVoice->Lose();
    s.app->speech.speakText(tav::Utf8ToCp1250("dál"));
    const std::string report = std::string(kRefused) + "\n\nSpojení se systémovou službou řeči bylo přerušeno.";
    EXPECT_EQ(s.Heard(), (Strings{report, "dál"}));
    EXPECT_EQ(s.errors, Strings{report});
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_TRUE(s.Flags().sapi4StandsIn);
    EXPECT_TRUE(s.S().SystemVoiceChosen()) << "kept through the loss";

    // Still gone: the background attempt fails quietly and tries again later.
    s.systemVoice->failConnect = true;
    s.pump.RunFor(1500ms);
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_EQ(s.errors.size(), 1u);

    s.systemVoice->failConnect = false;
    s.systemVoice->Recover();
    ASSERT_TRUE(s.pump.RunUntil([&] { return s.S().SystemVoiceInUse(); }, 5s)) << "no return";
    EXPECT_FALSE(s.Flags().sapi4StandsIn);
    EXPECT_EQ(s.systemHeard, Strings{tav::Utf8ToCp1250("Systémový hlas je opět k dispozici.")});
    s.pump.RunFor(100ms);
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.Heard().size(), 2u) << "nothing more by the in-process voice";
}

// Switched off by the user, the system voice is no longer tried.
TEST(VoiceSession, NoReturnOnceTheUserLeftTheSystemVoice) {
    Session s("[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n", true);
    s.systemVoice->Lose();
    s.app->speech.speakText("x");
    ASSERT_FALSE(s.S().SystemVoiceInUse());
    ASSERT_TRUE(s.S().UseSystemVoice(false));
    s.systemVoice->Recover();
    s.pump.RunFor(2500ms);
    EXPECT_FALSE(s.S().SystemVoiceInUse());
    EXPECT_FALSE(s.S().SystemVoiceChosen());
    EXPECT_NE(tavtest::ReadBytes(s.folder.File("tavela.ini")).find("SAPI5=0"), std::string::npos);
}

// The in-process voice's choice and values, held by its binding and set
// through the session's verbs: no dialog exists here.
using Scale = tav::Sapi4Binding::Scale;

tavtest::TestVoiceEngine* EngineOf(Session& s) {
    return static_cast<tavtest::TestVoiceEngine*>(s.app->sapi4->Engine());
}

TEST(InProcessVoiceValues, RestoreTakesTheSavedVoiceAndItsValues) {
    // The test engines' ranges: speed 50 to 350 at 150, pitch 0 to 100 at 50,
    // volume full (bits 8 to 15: 0 to 255 at 255). A new engine's ranges move
    // the scales from 0 to 10 at 0, and each move is sent to it first.
    const Strings created = {"\\Spd=50\\", "\\Spd=150\\", "\\Pit=50\\", "\\Vol=65280\\"};
    struct Case {
        const char* name;
        const char* values;
        const char* mode;
        Scale pitch, speed, volume;
        Strings restored;
    } cases[] = {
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
        const std::string ini = std::string("[Voice]\nVoiceAllowed=1\n") + c.values;
        Session s(ini, false);
        s.app->sapi4->restoreVoiceSettings();
        tavtest::TestVoiceEngine* engine = EngineOf(s);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->ModeName(), c.mode);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Pitch), c.pitch);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Speed), c.speed);
        EXPECT_EQ(s.app->sapi4->ValueScale(tav::VoiceAttribute::Volume), c.volume);
        Strings tags = created;
        tags.insert(tags.end(), c.restored.begin(), c.restored.end());
        EXPECT_EQ(engine->tags, tags);
        EXPECT_TRUE(s.Heard().empty()) << "restoring speaks nothing";
        EXPECT_EQ(tavtest::ReadBytes(s.folder.File("tavela.ini")), ini) << "the file keeps what it holds";
    }
}

TEST(InProcessVoiceValues, ASavedVoiceThatIsNotInstalledEndsTheRunSayingWhy) {
    const std::string ini = "[Voice]\nVoiceAllowed=1\nperson=Zuzana\nspeed=120\n";
    Session s(ini, false);
    int endedWith = -1;
    s.app->endProcess = [&](int code) {
        endedWith = code;
        throw tav::ProcessEnded{code};
    };
    EXPECT_THROW(s.app->sapi4->restoreVoiceSettings(), tav::ProcessEnded);
    const std::string why = tav::Cp1250ToUtf8(s.app->texts.Text(tav::TextId::StoredVoiceNotFound)) + " Zuzana";
    EXPECT_EQ(endedWith, 0);
    EXPECT_EQ(s.messages, Strings{why});
    EXPECT_EQ(s.Heard(), Strings{why});
    EXPECT_EQ(s.app->sapi4->Engine(), nullptr) << "only the preferred voice's report engine spoke";
    EXPECT_EQ(tavtest::ReadBytes(s.folder.File("tavela.ini")), ini);
}

TEST(InProcessVoiceValues, AChosenVoiceAndEachValueSetAreSentAndSaved) {
    Session s("[Voice]\nVoiceAllowed=1\n", false);
    tav::Sapi4Binding& binding = *s.app->sapi4;
    binding.fillVoiceList();
    ASSERT_TRUE(binding.SelectedMode().has_value());
    EXPECT_EQ(binding.SelectedMode()->name, "Jakub") << "the preferred voice";
    binding.ChooseVoice(0);
    EXPECT_EQ(binding.SelectedMode()->name, "Adam");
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
        const int resets = EngineOf(s)->resets;
        s.S().SetVoiceValue(v.attribute, v.position);
        EXPECT_EQ(EngineOf(s)->tags.back(), v.tag);
        EXPECT_GT(EngineOf(s)->resets, resets) << "the engine is silenced before it takes the value";
        EXPECT_EQ(binding.ValueScale(v.attribute).position, v.position);
    }
    binding.saveVoiceSettings();
    const tav::VoiceSettings saved = s.app->settings.ReadVoiceSettings();
    EXPECT_EQ(saved.person, "Adam");
    EXPECT_EQ(saved.pitch, 20);
    EXPECT_EQ(saved.speed, 300);
    EXPECT_EQ(saved.volume, 64);
}

}  // namespace
