// Latency of the system voice over speech-dispatcher. Needs a server:
//   scripts/speechd-server.sh start      (prints SOCKET)
//   SPEECHD_ADDRESS=unix_socket:SOCKET build/bench/speechd_bench [calls]
//   scripts/speechd-server.sh stop
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/speechd/speechd_voice.h"
#include "threaded_test_pump.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counts and time stamps of the stream notifications. The counts only grow, so a caller copies
// them before a request and waits for them to pass the copy; each stamp holds just the latest
// notification.
struct Events : tav::SystemVoiceEvents {
    void StartStream() override {
        ++starts;
        lastStart = Clock::now();
    }
    void EndStream() override {
        ++ends;
        lastEnd = Clock::now();
    }
    int starts = 0;
    int ends = 0;
    Clock::time_point lastStart, lastEnd;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // Nearest rank in the sorted samples: with 100 of them, 0.5 gives index 50 and 0.95 gives 94
    // (94.55 cut down). The early return above matters, as size() - 1 would wrap around on an
    // empty vector.
    auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1) + 0.5)]; };
    std::printf("%-44s n=%3zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, samples.size(), at(0.5), at(0.95),
                samples.back());
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number gives 0: the loops then do nothing and each report prints
    // "no samples".
    const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
    if (!std::getenv("SPEECHD_ADDRESS")) {
        std::fprintf(stderr, "set SPEECHD_ADDRESS=unix_socket:SOCKET (scripts/speechd-server.sh start prints it)\n");
        return 2;
    }
    tavtest::ThreadedTestPump pump;
    // Declared before the voice, which is given its address, so it is destroyed after it.
    Events events;
    tav::SpeechdVoice voice(pump, nullptr, false);
    try {
        voice.Connect(&events);
    } catch (const tav::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::string shortText = tav::Utf8ToCp1250("je to padesát");
    const std::string longText = tav::Utf8ToCp1250(
        "Myslete si číslo od jedné do sta a já je budu hádat. Odpovídejte a pro ano, p pro více a u pro méně.");
    // Runs the pump until the condition holds. A timeout ends the whole process, so no loop
    // records a sample from a missing notification.
    auto waitFor = [&](auto done) {
        if (!pump.RunUntil(done, 30s)) {
            std::fprintf(stderr, "no notification within 30 s\n");
            std::exit(1);
        }
    };

    // Warm-up: the first utterance also loads the synthesis module's voice.
    voice.Speak(shortText, tav::kSpeakAsync);
    waitFor([&] { return events.ends == 1; });

    std::vector<double> toBegin, purgeToEnd, purgeToNextBegin;
    for (int i = 0; i < calls; ++i) {
        // Copied before Speak, so a notification that comes at once still counts as new.
        const int starts = events.starts, ends = events.ends;
        const Clock::time_point sent = Clock::now();
        voice.Speak(shortText, tav::kSpeakAsync);
        waitFor([&] { return events.starts > starts; });
        toBegin.push_back(Ms(events.lastStart - sent));
        // Lets the utterance finish, so the next one is not timed behind it.
        waitFor([&] { return events.ends > ends; });
    }
    for (int i = 0; i < calls; ++i) {
        const int starts = events.starts;
        voice.Speak(longText, tav::kSpeakAsync);
        waitFor([&] { return events.starts > starts; });
        pump.RunFor(20ms);
        // Copied after the 20 ms run, so that an end which arrived before the purge is not taken
        // for its result.
        const int ends = events.ends;
        const Clock::time_point purged = Clock::now();
        voice.Speak("", tav::kSpeakPurgeBeforeSpeak);
        waitFor([&] { return events.ends > ends; });
        purgeToEnd.push_back(Ms(events.lastEnd - purged));
    }
    for (int i = 0; i < calls; ++i) {
        const int starts = events.starts;
        voice.Speak(longText, tav::kSpeakAsync);
        waitFor([&] { return events.starts > starts; });
        pump.RunFor(20ms);
        // Two ends are due after this point, the interrupted text's and the new one's: with 5
        // starts and 4 ends here, the round is over at 6 starts and 6 ends.
        const int nextStarts = events.starts + 1, ends = events.ends;
        const Clock::time_point purged = Clock::now();
        voice.Speak(shortText, tav::kSpeakAsync | tav::kSpeakPurgeBeforeSpeak);
        waitFor([&] { return events.starts >= nextStarts; });
        purgeToNextBegin.push_back(Ms(events.lastStart - purged));
        // Waiting for just one end would let the short text's end spill into the next round.
        waitFor([&] { return events.ends >= ends + 2; });
    }

    Report("Speak -> StartStream", toBegin);
    Report("purge -> EndStream", purgeToEnd);
    Report("purge with a new text -> its StartStream", purgeToNextBegin);
    return 0;
}
