#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/espeak/espeak_library.h"
#include "platform/event_pump.h"
#include "platform/pcm_output.h"
#include "platform/voice_engine.h"

namespace tav {

// The audio destination that every espeak-ng engine speaks through: the PCM
// output handed in (in the program, a streaming source on the process's one
// OpenAL output, shared with the wave bank), one synthesis thread and one thread that watches the queue play out.
// Each engine owns a channel on it.
//
// Threads: the channel calls (Speak, Reset, SetSink, CloseChannel) come from
// the UI thread and never wait for synthesis. Synthesis runs on its own thread
// and hands PCM to the output as it comes, at most half a second ahead of the
// mixer; the watcher thread notices when a channel's audio has played. Both
// reach the UI thread only through EventPump::Post. One lock guards all state
// and every call on the output, which makes its OpenAL context current per
// call and thread, never process-wide.
//
// Notifications per channel: AudioStart when it goes from idle to active, posted
// before Speak returns; AudioStop when it is idle again: its queued texts have
// played, Reset silenced it, or it was closed. A sink that is swapped while the
// channel is active gets the AudioStop owed to it at once and the new sink an
// AudioStart, so every sink sees balanced pairs. A sink must outlive the pump
// events posted to it.
//
// No audio device: DeviceError() says so, and a clock stands in for the
// device, so the notifications keep the timing the audio would have had.
class EspeakAudio {
public:
    using Clock = std::chrono::steady_clock;

    // The output comes from `openOutput`; with none, the clock stands in.
    EspeakAudio(EventPump& pump, const PcmOutputOpener& openOutput);
    ~EspeakAudio();
    EspeakAudio(const EspeakAudio&) = delete;
    EspeakAudio& operator=(const EspeakAudio&) = delete;

    // None when an audio device is open; otherwise the one report the user
    // gets about it.
    const std::optional<TextId>& DeviceError() const { return deviceError_; }

    int OpenChannel();
    // Silences the channel (posting its AudioStop if active) and forgets it.
    void CloseChannel(int channel);

    // Queues UTF-8 text for synthesis with the voice and prosody given.
    void Speak(int channel, const std::string& voice, const EspeakProsody& prosody, std::string utf8);
    // Drops the channel's queued texts, abandons its synthesis and silences its
    // audio within one chunk; posts AudioStop if it was active.
    void Reset(int channel);
    void SetSink(int channel, VoiceNotifySink* sink);

    // Measurement hooks. The observer runs on the synthesis thread, with the
    // lock held, for every chunk handed to the output, stamped just before.
    using HandOffObserver = std::function<void(const int16_t* samples, size_t count, Clock::time_point at)>;
    void SetHandOffObserver(HandOffObserver observer);
    StreamPosition Position();
    int SampleRate() const { return sampleRate_; }

private:
    struct Job {
        int channel;
        std::string voice;
        EspeakProsody prosody;
        std::string text;
    };
    struct ChannelState {
        bool active = false;
        int jobs = 0;  // queued or being synthesised
        VoiceNotifySink* sink = nullptr;
    };
    class Synthesis;

    void SynthesisLoop();
    void WatchLoop();
    bool HandOff(int channel, const int16_t* samples, int count);
    void PostStart(VoiceNotifySink* sink);
    void PostStop(VoiceNotifySink* sink);

    EventPump& pump_;
    int sampleRate_ = 0;
    std::optional<TextId> deviceError_;

    std::mutex mutex_;
    std::condition_variable work_;   // wakes the synthesis thread for a text
    std::condition_variable watch_;  // wakes the watcher for new audio
    std::condition_variable room_;   // wakes a synthesis waiting for the output to drain
    std::unique_ptr<PcmOutput> output_;
    std::deque<Job> jobs_;
    std::map<int, ChannelState> channels_;
    int nextChannel_ = 1;
    int synthesizing_ = 0;  // the channel whose text is being synthesised, 0 for none
    bool abandonSynthesis_ = false;
    bool stopping_ = false;
    HandOffObserver observer_;

    std::thread synthesisThread_;
    std::thread watchThread_;
};

}  // namespace tav
