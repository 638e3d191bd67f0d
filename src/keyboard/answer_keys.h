#pragma once
#include <string>
#include <vector>

namespace tav {

// The input dialog's keys over its answer, as plain rules: the dialog hands in
// the answer (code page 1250), the caret (0 to its length) and the key, and
// carries out the steps returned, in their order. The braille keyboard's
// chords and the edit box's own editing stay with the dialog.

// A key as the answer sees it.
struct AnswerKey {
    int virtualKey = 0;
    bool alt = false;
    bool ctrl = false;
    // What the key types under the keyboard state of its press (KeyEventText);
    // empty for a key that types nothing.
    std::string typed;
};

// One thing the dialog does for a key.
struct AnswerStep {
    enum class Kind {
        Click,              // the short click of erasing and of the answer's end
        Beep,               // the error tone: nothing to erase, an edge passed
        SpeakKey,           // the key echo of `text`
        SpeakWord,          // `text`, a word, spoken and waited for
        ReadAnswer,         // the answer `text` read out whole and waited for
        OpenVirtualScreen,  // the review of the screen, the dialog staying open below it
        EndAtOnce,          // the end of the process
    };
    Kind kind;
    std::string text;

    bool operator==(const AnswerStep&) const = default;
};

// What a key-down does.
struct AnswerKeyDown {
    // At once, before the edit box takes the key.
    std::vector<AnswerStep> now;
    // Once the edit box has acted on the key, so that an echo's wait never
    // lets another key overtake it.
    std::vector<AnswerStep> after;
    // The braille keyboard builds its chord with this key (it is on and the key types).
    bool chord = false;
    // False for a dot key of the braille keyboard: it types its chord, not its letter.
    bool editActs = true;
};

// Backspace and Delete click and echo what they erase (a beep when there is
// nothing); Alt+Up reads the whole answer; any other key echoes what it types,
// unless the braille keyboard is on. Up and Down also open the virtual screen,
// Alt+F4 ends at once.
AnswerKeyDown AnswerKeyDownSteps(const std::string& answer, int caret, const AnswerKey& key, bool brailleKeysOn);

// After a key-up has moved the caret: Left, Right and Home speak the character
// at the caret (Ctrl+Left and Ctrl+Right the word from it), End clicks and
// beeps. `edgeReached` is the dialog's mark of an edge met: the first Left or
// Right that meets the answer's start or end marks it, the next one beeps.
std::vector<AnswerStep> AnswerKeyUpSteps(const std::string& answer, int caret, const AnswerKey& key,
                                         bool& edgeReached);

}  // namespace tav
