// The process's environment changes only while its first thread is alone:
// glibc's setenv and getenv are not safe against each other, and the sound
// server's, the mixer's and the synthesis threads read it. The test replaces
// setenv, unsetenv and putenv for the whole executable (the program's code is
// linked in), notes how many threads ran at each call, and plays start-up as
// main does: the libraries' set-up, then the platform services, the wave bank
// and the voice speaking.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/platform_services.h"
#include "platform/cp1250.h"
#include "platform/process_environment.h"
#include "platform/voice_engine.h"
#include "threaded_test_pump.h"

namespace {

struct EnvironmentChange {
    std::string name;
    int threads = 0;
};

std::mutex changesMutex;
std::vector<EnvironmentChange>& Changes() {
    static std::vector<EnvironmentChange> changes;
    return changes;
}

int ThreadCount() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

void Note(const char* name) {
    const int threads = ThreadCount();
    std::lock_guard lock(changesMutex);
    Changes().push_back({name ? name : "", threads});
}

std::vector<EnvironmentChange> TakeChanges() {
    std::lock_guard lock(changesMutex);
    return std::exchange(Changes(), {});
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept {
    Note(name);
    static const auto real = Real<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) noexcept {
    Note(name);
    static const auto real = Real<int (*)(const char*)>("unsetenv");
    return real(name);
}

extern "C" int putenv(char* assignment) noexcept {
    Note(assignment);
    static const auto real = Real<int (*)(char*)>("putenv");
    return real(assignment);
}

namespace {

using ::testing::Contains;
using ::testing::Field;
using std::chrono::seconds;

std::string Describe(const std::vector<EnvironmentChange>& changes) {
    std::string text;
    for (const EnvironmentChange& c : changes) text += " " + c.name + " (" + std::to_string(c.threads) + " threads)";
    return text;
}

class EndCounter : public tav::VoiceNotifySink {
public:
    void AudioStart() override {}
    void AudioStop() override { ++stops; }
    int stops = 0;
};

// First in the file: the libraries set themselves up once per process.
TEST(StartUpEnvironment, ChangesOnlyBeforeTheFirstThreadAndNeverAfter) {
    ASSERT_EQ(ThreadCount(), 1) << "the test must begin on the process's only thread";
    TakeChanges();

    EXPECT_TRUE(tav::PrepareAudioLibraries());
    const std::vector<EnvironmentChange> before = TakeChanges();
    // The set-up did change it (so the replacement sees the program's calls),
    // and only then.
    EXPECT_THAT(before, Contains(Field(&EnvironmentChange::name, "PULSE_SERVER"))) << Describe(before);
    for (const EnvironmentChange& c : before) EXPECT_EQ(c.threads, 1) << c.name;

    {
        tavtest::ThreadedTestPump pump;
        tav::PlatformServices services = tav::CreatePlatformServices(pump, nullptr);
        services.sound->Initialize();
        services.sound->LoadWaveBank(std::string(TAV_DATA_DIR) + "/sounds.dat");
        services.sound->Find("beep").Play(true);
        std::unique_ptr<tav::VoiceEnumerator> voices = services.createVoiceEnumerator();
        ASSERT_NE(voices, nullptr);
        std::unique_ptr<tav::VoiceEngine> engine = voices->Select("zlw/cs");
        ASSERT_NE(engine, nullptr);
        EndCounter ends;
        engine->Register(&ends);
        EXPECT_GT(ThreadCount(), 1) << "start-up ran no thread: the check below proves nothing";
        engine->Speak(tav::Utf8ToCp1250("jedna dva"));
        EXPECT_TRUE(pump.RunUntil([&] { return ends.stops == 1; }, seconds(10)));
        // Asked again once threads run, the set-up changes nothing.
        EXPECT_TRUE(tav::PrepareAudioLibraries());
        services.sound->Release();
    }
    const std::vector<EnvironmentChange> after = TakeChanges();
    EXPECT_TRUE(after.empty()) << "the environment changed while threads ran:" << Describe(after);
}

// The check itself: a change made beside another thread is seen, and the
// program's helper refuses to make one.
TEST(StartUpEnvironment, AChangeBesideAnotherThreadIsSeenAndTheHelperRefusesIt) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    });
    TakeChanges();
    {
        tav::EnvironmentOverride environment;
        EXPECT_FALSE(environment.Active());
        environment.Set("TAV_STARTUP_ENVIRONMENT_TEST", "1");
    }
    EXPECT_TRUE(TakeChanges().empty()) << "the helper changed the environment beside another thread";
    EXPECT_EQ(std::getenv("TAV_STARTUP_ENVIRONMENT_TEST"), nullptr);

    ::setenv("TAV_STARTUP_ENVIRONMENT_TEST", "1", 1);
    ::unsetenv("TAV_STARTUP_ENVIRONMENT_TEST");
    const std::vector<EnvironmentChange> seen = TakeChanges();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0].threads, 1);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_one();
    other.join();
}

}  // namespace
