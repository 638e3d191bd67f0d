#pragma once
#include <string>

#include "keyboard/braille_table.h"
#include "platform/key_state.h"

namespace tav {

// The chord keyboard's state, shared by the main window and the input dialog.
// chordDots is empty, the dots whose keys are down ("1" ... "123456"), or " "
// for the space bar alone.
//
// The braille prefix (the capital sign, the number sign...) lives here only,
// and the functions below are its only rule:
// - a chord decodes under the prefix and updates it: a prefix cell sets it,
//   the space chord ends it, the letter after the capital sign uses it up;
// - a key press with no dot key down (an erase, a letter that is no dot key)
//   cancels the prefix in force, so the main window, which decodes under it
//   directly, loses it;
// - the input dialog decodes from the prefix committed at its last key
//   release, so no key there cancels it but a chord, and it lasts from one
//   answer to the next; its opening and closing only clear the prefix in force.
struct ChordState {
    std::string chordDots;
    bool brailleKeysOn = false;
    // The prefix the main window decodes under; empty when none.
    std::string currentPrefix;
    // The input dialog's prefix, committed at its last key release.
    std::string savedPrefix;
};

// At every key press: reads the dot keys F D S J K L (dots 1 to 6) from the
// key state. With no dot key down the chord is the space bar's (or nothing)
// and the prefix in force is cancelled.
void CaptureChord(ChordState& chord, const KeyState& keys);

// The main window, at every key release: decodes the chord captured so far
// under the prefix in force and empties it, so only the first release of a
// chord types its text.
std::string CompleteChord(ChordState& chord, const BrailleTables& tables);

// The input dialog, at a key press: the chord held so far, decoded from the
// committed prefix, for its preview; the chord stays.
std::string PreviewChord(ChordState& chord, const BrailleTables& tables);
// The input dialog, at every key release: decodes the chord from the
// committed prefix, commits the prefix that results and empties the chord.
std::string CommitChord(ChordState& chord, const BrailleTables& tables);

}  // namespace tav
