// When the output may throw its buffered audio away: only when nothing else
// is still to be heard. The clients' quiet times are set far from the present
// (seconds against a buffer of one second), so the cases do not depend on
// how fast the test runs.
#include "platform/openal/idle_pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using Clock = tav::IdlePause::Clock;
using std::chrono::seconds;

// Two clients, A and B; the buffer takes one second to be heard.
struct Case {
    std::string name;
    std::optional<Clock::duration> quietA;  // from when A is quiet, relative to now; none: sounding
    std::optional<Clock::duration> quietB;
    bool cutNow;          // the buffer was thrown away just now
    bool wakeASilent;     // A starts: was everything silent?
    bool silentForAStop;  // A stopped (A quiet from now): may the buffer go?
};

TEST(IdlePauseQuietRule, ThrowsTheBufferAwayOnlyWhenNothingElseIsToBeHeard) {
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
        const auto setUp = [&](tav::IdlePause& pause) {
            pause.SetHeardAfter(seconds(1));
            const Clock::time_point now = Clock::now();
            if (c.quietA) pause.QuietFrom(&a, now + *c.quietA);
            else pause.Wake(&a);
            if (c.quietB) pause.QuietFrom(&b, now + *c.quietB);
            else pause.Wake(&b);
            if (c.cutNow) pause.NoteCut();
        };
        {
            tav::IdlePause pause([] {}, [] {}, seconds(60));
            setUp(pause);
            EXPECT_EQ(pause.Wake(&a), c.wakeASilent);
            // A now sounds: B never finds the output silent.
            EXPECT_FALSE(pause.Wake(&b));
        }
        {
            tav::IdlePause pause([] {}, [] {}, seconds(60));
            setUp(pause);
            pause.QuietFrom(&a, Clock::now());
            EXPECT_EQ(pause.Silent(&a), c.silentForAStop);
        }
    }
}

TEST(IdlePauseQuietRule, NeverSilentWithoutAKnownBuffer) {
    tav::IdlePause pause([] {}, [] {}, seconds(60));
    int a = 0;
    pause.QuietFrom(&a, Clock::now() - seconds(60));
    EXPECT_FALSE(pause.Wake(&a)) << "OpenAL Soft's own output cannot throw its buffer away";
    pause.QuietFrom(&a, Clock::now() - seconds(60));
    EXPECT_FALSE(pause.Silent(&a));
}

}  // namespace
