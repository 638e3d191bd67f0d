// A machine without the speech service: no server runs at the address.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/error.h"
#include "speechd_test_support.h"
#include "temp_folder.h"

namespace {

struct AddressCase {
    const char* name;
    std::string address;
};

TEST(SpeechdConnect, NoServiceIsOneClearErrorAndTheVoiceStaysUsableAsAnObject) {
    tavtest::TempFolder folder;
    const AddressCase cases[] = {
        {"no socket", "unix_socket:" + folder.File("missing.sock")},
        {"unknown method", "carrier_pigeon:somewhere"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("SPEECHD_ADDRESS", c.address.c_str(), 1);
        tavtest::ThreadedTestPump pump;
        tavtest::VoiceEventRecorder events(pump.UiThread());
        tav::SpeechdVoice voice(pump, nullptr, false);

        try {
            voice.Connect(&events);
            FAIL() << "connected to nothing";
        } catch (const tav::Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("system voice is not available"), std::string::npos) << message;
            EXPECT_NE(message.find("speech-dispatcher"), std::string::npos) << message;
        }
        EXPECT_FALSE(voice.Connected());
        EXPECT_THROW(voice.Speak("a", tav::kSpeakAsync), tav::Error);
        EXPECT_THROW(voice.Speak("", tav::kSpeakPurgeBeforeSpeak), tav::Error);
        // A second attempt fails the same way instead of hanging or crashing.
        EXPECT_THROW(voice.Connect(&events), tav::Error);
        pump.RunFor(std::chrono::milliseconds(50));
        EXPECT_EQ(events.sequence, "");
    }
    ::unsetenv("SPEECHD_ADDRESS");
}

}  // namespace
