#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tav {

// espeak-ng as one process-wide object: the library keeps a single set of
// global state, so it is initialised once and every call into it is
// serialised here. Any thread may call; Synthesize holds the library for the
// whole text, so only one thread (the audio's synthesis thread) should use it.

struct EspeakVoiceInfo {
    std::string identifier;  // what espeak_SetVoiceByName takes, e.g. "zlw/cs"
    std::string name;        // espeak-ng's own name, UTF-8, e.g. "Czech"
    std::string language;    // the first language the voice speaks, e.g. "cs"
};

// espeak-ng's own units: rate in words per minute, pitch 0-100, volume 0-200.
struct EspeakProsody {
    int rate = 175;
    int pitch = 50;
    int volume = 100;
};

// Receives the PCM of a synthesis chunk by chunk (mono, 16 bit, SampleRate()).
class PcmReceiver {
public:
    virtual ~PcmReceiver() = default;
    // Returning false abandons the rest of the synthesis at once.
    virtual bool Receive(const int16_t* samples, int count) = 0;
};

// espeak-ng 1.51 sets up an audio output of its own at its first output
// initialisation, even when it only hands PCM back: pcaudiolib probes the
// sound server and waits for it without a bound, so a stopped server would
// hold start-up for as long as it hangs. Only the first initialisation
// probes, and the voice never plays through that output; so main does it
// before any thread runs (the environment may change only then,
// platform/process_environment.h), with the probe pointed at a server that
// cannot be there: it fails at once. Later versions probe only for their own
// playback. False, with nothing done, when other threads already run.
bool PrepareEspeak();

class EspeakLibrary {
public:
    // Initialises espeak-ng on first use. Throws tav::Error when its data
    // cannot be loaded; a later call tries again.
    static EspeakLibrary& Instance();

    int SampleRate() const { return sampleRate_; }

    // The voices that can speak here, in espeak-ng's order. Voices that need
    // mbrola appear only when the mbrola program is installed and their
    // database loads.
    const std::vector<EspeakVoiceInfo>& Voices() const { return voices_; }

    // Loads the voice so that a first synthesis does not pay for it; throws
    // tav::Error naming the voice when espeak-ng cannot load it. While a
    // synthesis runs (it may wait for playback) this does nothing rather than
    // wait: the voice then loads with its first text.
    void PreloadVoice(const std::string& identifier);

    // Synthesises UTF-8 text with the voice and prosody, handing the PCM to the
    // receiver. Returns false when espeak-ng failed (the voice did not load or
    // synthesis reported an error); an abandoned synthesis counts as done.
    bool Synthesize(const std::string& identifier, const EspeakProsody& prosody,
                    const std::string& utf8, PcmReceiver& receiver);

private:
    EspeakLibrary();
    bool SelectVoice(const std::string& identifier);

    std::mutex mutex_;
    int sampleRate_ = 0;
    std::vector<EspeakVoiceInfo> voices_;
    std::string loadedVoice_;
};

}  // namespace tav
