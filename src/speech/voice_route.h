#pragma once
#include <string>

#include "platform/system_voice.h"

namespace tav {

// Who says an utterance. Each answer is one path of the speech output; a new
// voice (the user's screen reader) is a new answer, not a new question.
enum class Speaker {
    None,            // nobody: the utterance is dropped (a key echo also without its capital tone)
    InProcessVoice,  // the espeak-ng engine inside the program (the SAPI 4 path)
    SystemVoice,     // the desktop's speech service (the SAPI 5 path)
};

// What the speech output is about to do.
enum class Utterance {
    Text,     // speakText, speakAndWait: the program's own words
    KeyEcho,  // speakKey: a typed key's text and capital tone
    Stop,     // stopSpeech: silencing whatever speaks
};

// The speech output asks this for every utterance, so the choice of voice has
// one owner (the voice session, app/voice_session.h) and the speech output
// keeps only what its own waits need.
//
// Threads: UI thread only. Neither method may open a modal loop: whatever the
// user must be told is posted and told after the speech call returns.
class VoiceRoute {
public:
    virtual Speaker Route(Utterance utterance) const = 0;
    // A call to the system voice failed under this utterance. Returns who says
    // it instead: SystemVoice when the voice is still the one in use (the
    // failure is then thrown on to the caller). May throw a report itself.
    virtual Speaker SystemVoiceFailed(Utterance utterance, SystemVoiceProblem problem,
                                      const std::string& detail) = 0;

protected:
    ~VoiceRoute() = default;
};

}  // namespace tav
