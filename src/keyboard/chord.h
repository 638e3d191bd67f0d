#pragma once
#include <string>

#include "keyboard/braille_table.h"
#include "platform/key_state.h"

namespace tav {

// The chord keyboard's state, shared by the main window and the input dialog.
// chordDots is empty, the dots whose keys are down ("1" ... "123456"), or " "
// for the space bar alone.
struct ChordState {
    std::string chordDots;
    bool brailleKeysOn = false;
};

// At every key press: reads the dot keys F D S J K L (dots 1 to 6) from the
// key state. With no dot key down the chord is the space bar's (or nothing)
// and the prefix in force is cancelled.
void CaptureChord(ChordState& chord, const KeyState& keys, BrailleTables& tables);

// At every key release: decodes the chord captured so far and empties it, so
// only the first release of a chord types its text.
std::string CompleteChord(ChordState& chord, BrailleTables& tables);

}  // namespace tav
