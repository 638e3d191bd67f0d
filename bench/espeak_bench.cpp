// Measures the in-process espeak-ng voice:
//   echo latency   from Speak of one key text to its first non-silent sample
//                  handed to OpenAL, and to that sample leaving the device
//                  (mixing period and device buffering as the engine configures them);
//   stop latency   from Reset to the last sample handed to OpenAL, while the
//                  text plays and while it is still being synthesised;
//   synthesis speed as a multiple of real time.
// Without a sound card it uses OpenAL's null output, which keeps real time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp1250.h"
#include "platform/espeak/espeak_library.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"
#include "platform/openal/openal_output.h"
#include "threaded_test_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
    double median, p95, max;
};

Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    return {at(0.5), at(0.95), values.back()};
}

void Print(const char* what, const std::vector<double>& values, const char* target) {
    Summary s = Summarise(values);
    std::printf("%-52s median %7.3f ms  p95 %7.3f ms  max %7.3f ms  (n=%zu; %s)\n", what, s.median, s.p95, s.max,
                values.size(), target);
}

// Key texts of the Czech key-text file, "code=text" per line in code page 1250.
std::vector<std::string> KeyTexts() {
    std::vector<std::string> texts;
    std::ifstream file(TAV_SOURCE_DIR "/data/czech.tky", std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        if (equals != std::string::npos && equals + 1 < line.size()) texts.push_back(line.substr(equals + 1));
    }
    if (texts.empty()) texts = {"a", tav::Utf8ToCp1250("bé"), "mezera", tav::Utf8ToCp1250("čárka"), "jedna"};
    return texts;
}

class Sink : public tav::VoiceNotifySink {
public:
    void AudioStart() override { active = true; }
    void AudioStop() override { active = false; }
    bool active = false;
};

// What the synthesis thread hands to OpenAL, stamped.
struct HandOffs {
    std::mutex mutex;
    uint64_t handed = 0;                 // samples handed in all
    bool haveSound = false;              // a non-silent sample since Arm()
    uint64_t soundIndex = 0;             // its place in the stream
    Clock::time_point soundAt;
    Clock::time_point lastAt;            // the latest hand-off of all

    void Arm() {
        std::lock_guard lock(mutex);
        haveSound = false;
    }
    void Observe(const int16_t* samples, size_t count, Clock::time_point at) {
        std::lock_guard lock(mutex);
        if (!haveSound) {
            for (size_t i = 0; i < count; ++i) {
                if (samples[i] != 0) {
                    haveSound = true;
                    soundIndex = handed + i;
                    soundAt = at;
                    break;
                }
            }
        }
        handed += count;
        lastAt = at;
    }
};

class CountingReceiver : public tav::PcmReceiver {
public:
    bool Receive(const int16_t*, int count) override {
        samples += static_cast<uint64_t>(count);
        return true;
    }
    uint64_t samples = 0;
};

}  // namespace

int main() {
    if (!std::getenv("ALSOFT_CONF") && !std::getenv("ALSOFT_DRIVERS")) ::setenv("ALSOFT_DRIVERS", "null", 1);
    // As main does, before any thread: the period and the probes.
    tav::PrepareEspeak();
    tav::PrepareOpenAl();
    tavtest::ThreadedTestPump pump;
    tav::EspeakVoices voices(pump, tav::OpenOpenAlOutput);
    if (voices.AudioError()) {
        std::fprintf(stderr, "%s\n", tav::LocalizedText(2000, *voices.AudioError()).c_str());
        return 1;
    }
    tav::EspeakAudio& audio = voices.Audio();
    const int rate = audio.SampleRate();
    std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
    Sink sink;
    engine->Register(&sink);
    HandOffs handOffs;
    audio.SetHandOffObserver(
        [&](const int16_t* samples, size_t count, Clock::time_point at) { handOffs.Observe(samples, count, at); });
    auto settle = [&] {
        pump.RunUntil([&] { return !sink.active; }, std::chrono::seconds(30));
        pump.RunFor(std::chrono::milliseconds(20));
    };

    tav::StreamPosition idle = audio.Position();
    std::printf("OpenAL period %d samples x %d, device latency as reported %.2f ms\n", tav::kOpenAlPeriodSize,
                tav::kOpenAlPeriods, idle.latencyNs / 1e6);

    // Echo latency.
    std::vector<std::string> keys = KeyTexts();
    std::vector<double> handedMs, deviceMs;
    for (int i = 0; i < 200; ++i) {
        handOffs.Arm();
        const Clock::time_point spoken = Clock::now();
        engine->Speak(keys[static_cast<size_t>(i) % keys.size()]);
        uint64_t soundIndex = 0;
        for (;;) {
            {
                std::lock_guard lock(handOffs.mutex);
                if (handOffs.haveSound) {
                    handedMs.push_back(Ms(handOffs.soundAt - spoken));
                    soundIndex = handOffs.soundIndex;
                    break;
                }
            }
            std::this_thread::yield();
        }
        // The source's position passes the sample when the mixer takes it;
        // the device's latency then brings it to the ear.
        for (;;) {
            tav::StreamPosition p = audio.Position();
            const Clock::time_point seen = Clock::now();
            if (p.played > soundIndex) {
                const double behind = static_cast<double>(p.played - soundIndex) * 1000.0 / rate;
                deviceMs.push_back(Ms(seen - spoken) + p.latencyNs / 1e6 - behind);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        engine->Reset();
        settle();
    }
    Print("echo: Speak -> first sound handed to OpenAL", handedMs, "target median < 5 ms");
    Print("echo: Speak -> first sound out of the device", deviceMs, "target median < 25 ms");

    // Stop latency, while playing (all synthesised) and while synthesising.
    std::string sentence = tav::Utf8ToCp1250("Myslím si číslo od jedné do sta a ty ho budeš hádat. ");
    std::string veryLong;
    for (int i = 0; i < 200; ++i) veryLong += sentence;
    std::vector<double> playingMs, synthesisingMs, resetCallMs;
    for (int i = 0; i < 100; ++i) {
        const bool whilePlaying = i % 2 == 0;
        handOffs.Arm();
        engine->Speak(whilePlaying ? sentence + sentence : veryLong);
        if (whilePlaying) {
            pump.RunFor(std::chrono::milliseconds(150 + 7 * (i % 10)));
        } else {
            for (;;) {
                std::lock_guard lock(handOffs.mutex);
                if (handOffs.haveSound) break;
            }
        }
        const Clock::time_point reset = Clock::now();
        engine->Reset();
        resetCallMs.push_back(Ms(Clock::now() - reset));
        pump.RunFor(std::chrono::milliseconds(30));
        Clock::time_point last;
        {
            std::lock_guard lock(handOffs.mutex);
            last = handOffs.lastAt;
        }
        (whilePlaying ? playingMs : synthesisingMs).push_back(std::max(0.0, Ms(last - reset)));
        settle();
    }
    Print("stop: Reset -> last sample handed (playing)", playingMs, "target p95 < 15 ms");
    Print("stop: Reset -> last sample handed (synthesising)", synthesisingMs, "target p95 < 15 ms");
    Print("stop: the Reset call itself", resetCallMs, "source stopped on return");

    // Synthesis speed.
    std::string text;
    for (int i = 0; i < 20; ++i) text += tav::Cp1250ToUtf8(sentence);
    tav::EspeakLibrary& library = tav::EspeakLibrary::Instance();
    double audioSeconds = 0, wallSeconds = 0;
    for (int i = 0; i < 10; ++i) {
        CountingReceiver receiver;
        const Clock::time_point start = Clock::now();
        library.Synthesize("zlw/cs", tav::EspeakProsody{}, text, receiver);
        wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        audioSeconds += static_cast<double>(receiver.samples) / rate;
    }
    std::printf("synthesis: %.1f s of Czech speech in %.1f ms: %.0f times real time (target >= 100)\n", audioSeconds,
                wallSeconds * 1000, audioSeconds / wallSeconds);
    audio.SetHandOffObserver(nullptr);
    return 0;
}
