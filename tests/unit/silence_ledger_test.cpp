// When the output may throw its buffered audio away (the ledger), and when it
// pauses and resumes (the pauser). The clients' quiet times are set far from
// the present (seconds against a buffer of one second), so the ledger's cases
// do not depend on how fast the test runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/openal/idle_pause.h"
#include "platform/openal/silence_ledger.h"

namespace {

using Clock = tav::SilenceLedger::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Two clients, A and B; the buffer takes one second to be heard.
struct Case {
    std::string name;
    std::optional<Clock::duration> quietA;  // from when A is quiet, relative to now; none: sounding
    std::optional<Clock::duration> quietB;
    bool cutNow;          // the buffer was thrown away just now
    bool startASilent;    // A starts: was everything silent?
    bool silentForAStop;  // A stopped (A quiet from now): may the buffer go?
};

TEST(SilenceLedger, ThrowsTheBufferAwayOnlyWhenNothingElseIsToBeHeard) {
    const Case cases[] = {
        {"both long quiet", -seconds(5), -seconds(5), false, true, true},
        {"B fell quiet just now: its end is still buffered", -seconds(5), seconds(0), false, false, false},
        {"B fell quiet just now, then a cut", -seconds(5), seconds(0), true, true, true},
        {"B still sounding", -seconds(5), std::nullopt, false, false, false},
        {"B sounding, even after a cut", -seconds(5), std::nullopt, true, false, false},
        {"B's wave ends in the future", -seconds(5), seconds(5), true, false, false},
        {"A itself fell quiet just now", seconds(0), -seconds(5), false, false, true},
        {"A itself fell quiet just now, then a cut", seconds(0), -seconds(5), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int a = 0, b = 0;
        const auto setUp = [&](tav::SilenceLedger& ledger) {
            ledger.SetHeardAfter(seconds(1));
            const Clock::time_point now = Clock::now();
            if (c.quietA) ledger.QuietFrom(&a, now + *c.quietA);
            else ledger.Sounding(&a);
            if (c.quietB) ledger.QuietFrom(&b, now + *c.quietB);
            else ledger.Sounding(&b);
            if (c.cutNow) ledger.NoteCut();
        };
        {
            tav::SilenceLedger ledger;
            setUp(ledger);
            EXPECT_EQ(ledger.Sounding(&a), c.startASilent);
            // A now sounds: B never finds the output silent.
            EXPECT_FALSE(ledger.Sounding(&b));
        }
        {
            tav::SilenceLedger ledger;
            setUp(ledger);
            ledger.QuietFrom(&a, Clock::now());
            EXPECT_EQ(ledger.Silent(&a), c.silentForAStop);
        }
    }
}

TEST(SilenceLedger, NeverSilentWithoutAKnownBuffer) {
    tav::SilenceLedger ledger;
    int a = 0;
    ledger.QuietFrom(&a, Clock::now() - seconds(60));
    EXPECT_FALSE(ledger.Sounding(&a)) << "OpenAL Soft's own output cannot throw its buffer away";
    ledger.QuietFrom(&a, Clock::now() - seconds(60));
    EXPECT_FALSE(ledger.Silent(&a));
}

TEST(SilenceLedger, AllQuietFromTheLastClientToFallQuiet) {
    tav::SilenceLedger ledger;
    int a = 0, b = 0;
    EXPECT_EQ(ledger.AllQuietFrom(), Clock::time_point::min()) << "no clients: quiet for ever";
    const Clock::time_point now = Clock::now();
    ledger.QuietFrom(&a, now - seconds(2));
    ledger.QuietFrom(&b, now + seconds(3));  // a wave that ends later
    EXPECT_EQ(ledger.AllQuietFrom(), now + seconds(3));
    ledger.Sounding(&a);
    EXPECT_EQ(ledger.AllQuietFrom(), std::nullopt);
    ledger.Forget(&a);
    EXPECT_EQ(ledger.AllQuietFrom(), now + seconds(3));
}

// The pauser on its own: counts its pauses and resumes.
struct CountingPauser {
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};
    tav::IdlePause pause{[this] { ++pauses; }, [this] { ++resumes; }, milliseconds(50)};
};

bool WaitFor(const std::function<bool()>& done) {
    const auto until = Clock::now() + seconds(5);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

TEST(IdlePause, PausesTheDelayAfterEverythingFellQuietAndResumesOnAWake) {
    CountingPauser p;
    p.pause.QuietFrom(std::nullopt);  // something sounds: no pause
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(p.pauses, 0);
    EXPECT_FALSE(p.pause.Paused());

    p.pause.QuietFrom(Clock::now());
    ASSERT_TRUE(WaitFor([&] { return p.pause.Paused(); }));
    EXPECT_EQ(p.pauses, 1);

    EXPECT_FALSE(p.pause.Wake()) << "the pauser's thread starts it";
    ASSERT_TRUE(WaitFor([&] { return p.resumes == 1; }));
    EXPECT_FALSE(p.pause.Paused());
    // Woken and then nothing told: it stays running.
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(p.pauses, 1);
}

TEST(IdlePause, AWakeThatStartsItselfTakesThePausedDeviceAsRunning) {
    CountingPauser p;
    p.pause.QuietFrom(Clock::now() - seconds(1));
    ASSERT_TRUE(WaitFor([&] { return p.pause.Paused(); }));
    EXPECT_TRUE(p.pause.Wake(true));
    EXPECT_FALSE(p.pause.Paused());
    EXPECT_FALSE(p.pause.Wake(true)) << "already running";
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(p.resumes, 0) << "the caller started it; a second start would race its sound";
}

TEST(IdlePause, AWakeBeforeTheDeadlineKeepsItRunning) {
    CountingPauser p;
    p.pause.QuietFrom(Clock::now() + milliseconds(100));  // a wave still sounding
    std::this_thread::sleep_for(milliseconds(60));
    p.pause.Wake();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(p.pauses, 0);
    EXPECT_EQ(p.resumes, 0);
}

TEST(IdlePause, LeavesThePausedDeviceRunningWhenDestroyed) {
    std::atomic<int> resumes{0};
    std::optional<tav::IdlePause> pause;
    pause.emplace([] {}, [&] { ++resumes; }, milliseconds(50));
    pause->QuietFrom(Clock::now() - seconds(1));
    ASSERT_TRUE(WaitFor([&] { return pause->Paused(); }));
    EXPECT_EQ(resumes, 0);
    pause.reset();
    EXPECT_EQ(resumes, 1);
}

}  // namespace
