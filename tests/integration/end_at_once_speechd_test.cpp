// The end at once with the real speech-dispatcher client connected: its reader
// thread holds its socket stream's lock for as long as the connection is open,
// so an end that flushes every stream would wait for ever.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>

#include "end_paths.h"
#include "platform/speechd/speechd_voice.h"
#include "app/voice_session.h"
#include "ui_app.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;

UiAppOptions WithTheRealSystemVoice(const std::string& settings) {
    UiAppOptions options;
    options.realEnd = true;
    options.settingsText = "[environment]\r\nlanguage=1000\r\n" + settings;
    options.systemVoice = [](tav::EventPump& pump) -> std::unique_ptr<tav::SystemVoice> {
        return std::make_unique<tav::SpeechdVoice>(pump, nullptr, false);
    };
    return options;
}

struct EndCase {
    tavtest::EndPath path;
    bool systemVoiceOn;
};

std::vector<EndCase> EndCases() {
    std::vector<EndCase> cases;
    for (bool on : {false, true}) {
        for (const auto& path : tavtest::EndPaths()) {
            // Each of these speaks the game's opening through the real server
            // first; a few kinds of end are enough to show the voice in use does
            // not stand in the way. The saved in-process voice is not consulted
            // while the system voice is on.
            if (on && (!path.savesImage || std::string(path.name).find("Tab") != std::string::npos ||
                       std::string(path.name).find("Alt+K") != std::string::npos ||
                       std::string(path.name).find("main window during") != std::string::npos))
                continue;
            cases.push_back({path, on});
        }
    }
    return cases;
}

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.path.name << (c.systemVoiceOn ? ", system voice on" : ", system voice connected");
}

class EndAtOnceWithSpeechDispatcherDeathTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndAtOnceWithSpeechDispatcherDeathTest, EndsWhileTheSystemVoiceIsConnected) {
    // The child starts afresh and connects there, so its libspeechd reader
    // thread really runs. The parent never connects: the death test's own
    // fflush(nullptr) before it starts the child would wait on that thread too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EndCase& c = GetParam();
    const std::string settings = std::string(c.systemVoiceOn ? "[Voice]\r\nsapi5=1\r\n" : "") + c.path.settings;
    // Known to the parent and to the child it starts afresh (a TempFolder's
    // name holds the process id); made empty by the parent before the child runs.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tav-end-") + info->name();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    const std::filesystem::path ended = std::filesystem::temp_directory_path() / name;
    if (!::testing::internal::InDeathTestChild()) {
        std::filesystem::remove_all(ended);
        std::filesystem::create_directories(ended);
    }
    const std::string ram = (ended / "ram.dat").string();
    EXPECT_EXIT(
        {
            UiApp ui(WithTheRealSystemVoice(settings));
            ui.Start();
            if (c.systemVoiceOn && !ui.app->voice->SystemVoiceInUse()) {
                std::fprintf(stderr, "the system voice did not connect\n");
                std::_Exit(4);
            }
            // The memory image goes to the working folder: the one the parent reads.
            std::filesystem::current_path(ended);
            tavtest::EndThrough(ui, c.path);
        },
        ::testing::ExitedWithCode(0), "");
    tavtest::ExpectEndedImage(c.path, ram);
    std::filesystem::remove_all(ended);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, EndAtOnceWithSpeechDispatcherDeathTest, ::testing::ValuesIn(EndCases()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.path.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name + (info.param.systemVoiceOn ? "_SystemVoiceOn" : "_Connected");
                         });

}  // namespace
