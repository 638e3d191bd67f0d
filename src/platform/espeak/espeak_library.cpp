/*
 * Drives espeak-ng inside the process: initialises it, gathers the usable voices and synthesises
 * texts. PrepareEspeak has to run before the first Instance() call, or the constructor's
 * initialisation would be the one that probes for sound. The caller's receiver goes into
 * espeak_Synth as user data and comes back in the events, where OnSynth passes each chunk on.
 * After construction, mutex_ guards voice loading and synthesis.
 */
#include "platform/espeak/espeak_library.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/process_environment.h"

namespace tav {

namespace {

// Chunks of this length keep the first sound of an echo early and let a reset
// cut the stream at a fine grain.
constexpr int kChunkMs = 20;

int OnSynth(short* samples, int count, espeak_EVENT* events) {
    // espeak-ng signals the end of synthesis with null samples; there is nothing to pass on then.
    if (samples == nullptr || count <= 0 || events == nullptr) return 0;
    auto* receiver = static_cast<PcmReceiver*>(events->user_data);
    if (receiver == nullptr) return 0;
    // The two conventions are opposite: the receiver returns true to go on, espeak-ng expects 0
    // for that and 1 to stop.
    return receiver->Receive(samples, count) ? 0 : 1;
}

EspeakVoiceInfo InfoOf(const espeak_VOICE& voice) {
    EspeakVoiceInfo info;
    info.identifier = voice.identifier ? voice.identifier : "";
    info.name = voice.name ? voice.name : "";
    // The language list starts with a priority byte before each code.
    if (voice.languages && voice.languages[0] != 0) info.language = voice.languages + 1;
    return info;
}

bool ProgramOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        // For the last entry colon is npos, so substr takes all that remains. "/usr/bin::/opt"
        // yields "/usr/bin", an empty entry that is skipped, and "/opt".
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool IsMbrolaVoice(const EspeakVoiceInfo& voice) { return voice.identifier.rfind("mb/", 0) == 0; }

}  // namespace

bool PrepareEspeak() {
    // A plain flag without a lock is enough because this runs before other threads exist.
    static bool prepared = false;
    if (prepared) return true;
    EnvironmentOverride environment;
    if (!environment.Active()) return false;
    environment.Set("PULSE_SERVER", "unix:/dev/null/none");
    espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kChunkMs, nullptr);
    prepared = true;
    return true;
}

EspeakLibrary& EspeakLibrary::Instance() {
    // If the constructor throws, the static stays uninitialised and the next call constructs it
    // again.
    static EspeakLibrary library;
    return library;
}

EspeakLibrary::EspeakLibrary() {
    // Without DONT_EXIT espeak-ng ends the process when its data is missing.
    sampleRate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kChunkMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (sampleRate_ <= 0) throw Error("The espeak-ng speech data could not be loaded.");
    espeak_SetSynthCallback(OnSynth);

    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
        EspeakVoiceInfo info = InfoOf(**v);
        // mbrola voices are left out here so that they can enter the list only through the load
        // test below, and not twice.
        if (!info.identifier.empty() && !IsMbrolaVoice(info)) voices_.push_back(std::move(info));
    }

    // mbrola voices are listed whether or not mbrola is installed; trying one
    // without the program spawns it and prints errors, so ask only when it is there.
    if (ProgramOnPath("mbrola")) {
        espeak_VOICE all;
        std::memset(&all, 0, sizeof all);
        all.languages = "";
        for (const espeak_VOICE** v = espeak_ListVoices(&all); v && *v; ++v) {
            EspeakVoiceInfo info = InfoOf(**v);
            // These trial loads change espeak-ng's current voice but leave loadedVoice_ empty, so
            // the first SelectVoice for a listed voice really loads it.
            if (IsMbrolaVoice(info) && espeak_SetVoiceByName(info.identifier.c_str()) == EE_OK)
                voices_.push_back(std::move(info));
        }
    }
}

bool EspeakLibrary::SelectVoice(const std::string& identifier) {
    if (identifier == loadedVoice_) return true;
    // Forgotten before the attempt: if voice B fails after A was loaded, a later request for A
    // loads it again instead of trusting the old name. Callers hold mutex_.
    loadedVoice_.clear();
    if (espeak_SetVoiceByName(identifier.c_str()) != EE_OK) return false;
    loadedVoice_ = identifier;
    return true;
}

void EspeakLibrary::PreloadVoice(const std::string& identifier) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (!SelectVoice(identifier)) throw Error("The espeak-ng voice \"" + identifier + "\" could not be loaded.");
}

bool EspeakLibrary::Synthesize(const std::string& identifier, const EspeakProsody& prosody,
                               const std::string& utf8, PcmReceiver& receiver) {
    // Receive runs under this lock, on this thread, and may block for playback; a receiver must
    // not call back into Synthesize.
    std::lock_guard lock(mutex_);
    if (!SelectVoice(identifier)) return false;
    // The parameters are global to espeak-ng, so each text sets all three; the final 0 makes the
    // values absolute.
    espeak_SetParameter(espeakRATE, prosody.rate, 0);
    espeak_SetParameter(espeakPITCH, prosody.pitch, 0);
    espeak_SetParameter(espeakVOLUME, prosody.volume, 0);
    // The size includes the terminating zero. In synchronous mode the call returns after the last
    // callback, so the pointer to the receiver stays valid throughout.
    espeak_ERROR result = espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                       nullptr, &receiver);
    return result == EE_OK;
}

}  // namespace tav
