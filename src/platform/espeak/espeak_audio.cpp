#include "platform/espeak/espeak_audio.h"

#include <algorithm>
#include <utility>
#include <vector>


namespace tav {

namespace {

// Synthesis runs hundreds of times faster than playback; a long text would
// otherwise pile up thousands of buffers on the source.
constexpr int kReadAheadMs = 500;

// The sound's start is handed on only once it holds at least this much (or
// the text ends). espeak-ng often ends its first chunk one sample into the
// burst of a plosive ("ká", "pé"): handed alone, that sample started the
// output, which renders its whole buffer at once on a start (256 x 3 frames,
// 17 ms), the source ran dry, and the rest of the burst came behind that
// buffer of silence. Twice the buffer leaves the next chunk, synthesised in
// well under a millisecond, ample time to follow.
constexpr int kStartMs = 40;

}  // namespace

class EspeakAudio::Synthesis : public PcmReceiver {
public:
    Synthesis(EspeakAudio& audio, int channel)
        : audio_(audio), channel_(channel), startSamples_(static_cast<size_t>(audio.sampleRate_) * kStartMs / 1000) {}

    bool Receive(const int16_t* samples, int count) override {
        if (handedStart_) return audio_.HandOff(channel_, samples, count);
        // espeak-ng opens many words with up to 50 ms of digital silence (the
        // closure of a plosive, as in "čárka"); dropping it lets an echo sound
        // at once.
        const int16_t* end = samples + count;
        const int16_t* first = start_.empty() ? std::find_if(samples, end, [](int16_t s) { return s != 0; }) : samples;
        start_.insert(start_.end(), first, end);
        if (start_.size() < startSamples_) return audio_.HandOff(channel_, nullptr, 0);
        return HandStart();
    }

    // The text has been synthesised: a start shorter than kStartMs goes now.
    void Finish() {
        if (!handedStart_ && !start_.empty()) HandStart();
    }

private:
    bool HandStart() {
        handedStart_ = true;
        std::vector<int16_t> start;
        start.swap(start_);
        return audio_.HandOff(channel_, start.data(), static_cast<int>(start.size()));
    }

    EspeakAudio& audio_;
    int channel_;
    size_t startSamples_;
    std::vector<int16_t> start_;  // the sound's start, from its first non-zero sample
    bool handedStart_ = false;
};

EspeakAudio::EspeakAudio(EventPump& pump, const PcmOutputOpener& openOutput) : pump_(pump) {
    sampleRate_ = EspeakLibrary::Instance().SampleRate();
    if (openOutput) output_ = openOutput(sampleRate_, deviceError_);
    if (!output_) output_ = MakeClockOutput(sampleRate_);
    synthesisThread_ = std::thread([this] { SynthesisLoop(); });
    watchThread_ = std::thread([this] { WatchLoop(); });
}

EspeakAudio::~EspeakAudio() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    watch_.notify_all();
    room_.notify_all();
    synthesisThread_.join();
    watchThread_.join();
    output_.reset();
}

int EspeakAudio::OpenChannel() {
    std::lock_guard lock(mutex_);
    int channel = nextChannel_++;
    channels_[channel] = ChannelState{};
    return channel;
}

void EspeakAudio::CloseChannel(int channel) {
    Reset(channel);
    std::lock_guard lock(mutex_);
    channels_.erase(channel);
}

void EspeakAudio::Speak(int channel, const std::string& voice, const EspeakProsody& prosody, std::string utf8) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    ChannelState& state = it->second;
    jobs_.push_back(Job{channel, voice, prosody, std::move(utf8)});
    ++state.jobs;
    if (!state.active) {
        state.active = true;
        PostStart(state.sink);
    }
    work_.notify_one();
}

void EspeakAudio::Reset(int channel) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    ChannelState& state = it->second;
    state.jobs -= static_cast<int>(std::erase_if(jobs_, [&](const Job& job) { return job.channel == channel; }));
    // espeak_Cancel would take about 100 ms; the synthesis thread notices this
    // flag at its next chunk instead and abandons the text.
    if (synthesizing_ == channel) {
        abandonSynthesis_ = true;
        room_.notify_all();
    }
    output_->Drop(channel);
    if (state.active) {
        state.active = false;
        PostStop(state.sink);
    }
}

void EspeakAudio::SetSink(int channel, VoiceNotifySink* sink) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end() || it->second.sink == sink) return;
    ChannelState& state = it->second;
    if (state.active) {
        PostStop(state.sink);
        PostStart(sink);
    }
    state.sink = sink;
}

void EspeakAudio::SetHandOffObserver(HandOffObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

StreamPosition EspeakAudio::Position() {
    std::lock_guard lock(mutex_);
    return output_->Position();
}

void EspeakAudio::SynthesisLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        synthesizing_ = job.channel;
        abandonSynthesis_ = false;
        lock.unlock();

        // A text espeak-ng fails on simply yields no audio: its channel still
        // goes idle and posts its AudioStop.
        Synthesis receiver(*this, job.channel);
        EspeakLibrary::Instance().Synthesize(job.voice, job.prosody, job.text, receiver);
        receiver.Finish();

        lock.lock();
        synthesizing_ = 0;
        auto it = channels_.find(job.channel);
        if (it != channels_.end()) --it->second.jobs;
        watch_.notify_one();
    }
}

bool EspeakAudio::HandOff(int channel, const int16_t* samples, int count) {
    std::unique_lock lock(mutex_);
    const size_t readAhead = static_cast<size_t>(sampleRate_) * kReadAheadMs / 1000;
    room_.wait(lock, [&] { return stopping_ || abandonSynthesis_ || output_->Unplayed() < readAhead; });
    if (stopping_ || abandonSynthesis_) return false;
    if (count <= 0) return true;
    Clock::time_point at = Clock::now();
    output_->Queue(channel, samples, static_cast<size_t>(count));
    if (observer_) observer_(samples, static_cast<size_t>(count), at);
    watch_.notify_one();
    return true;
}

void EspeakAudio::WatchLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        output_->Update();
        room_.notify_all();
        for (auto& [channel, state] : channels_) {
            if (state.active && state.jobs == 0 && !output_->Holds(channel)) {
                state.active = false;
                PostStop(state.sink);
            }
        }
        if (output_->HoldsAny()) watch_.wait_until(lock, output_->NextCheck());
        else watch_.wait(lock);
    }
}

void EspeakAudio::PostStart(VoiceNotifySink* sink) {
    if (sink) pump_.Post([sink] { sink->AudioStart(); });
}

void EspeakAudio::PostStop(VoiceNotifySink* sink) {
    if (sink) pump_.Post([sink] { sink->AudioStop(); });
}

}  // namespace tav
