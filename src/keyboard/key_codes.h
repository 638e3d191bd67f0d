#pragma once
#include <string>

#include "platform/key_state.h"

namespace tav {

// What a key-down in the main window does to keyBuffer.
struct KeyDownCode {
    enum Kind {
        Unchanged,   // the key means nothing at key-down
        Set,         // keyBuffer becomes text
        Empty,       // keyBuffer is emptied
        CursorKey,   // an arrow: keyBuffer gets CursorKeyCode
        EndProcess,  // Alt+F4: save the memory image and end at once
    };
    Kind kind = Unchanged;
    std::string text;
};

KeyDownCode MainKeyDownCode(int virtualKey, bool shift, bool alt);

// Whether a key's release in the main window puts the typed text into
// keyBuffer: every key but the control keys with codes below 32, whose codes
// (Backspace, Enter, Escape...) were put at key-down and stay. A key the code
// table has no code for (0: shifted punctuation, letters outside ASCII) is an
// ordinary key.
bool ReleaseStoresTypedText(int virtualKey);

// 0x80 plus the arrows that are down (1 Up, 2 Down, 4 Left, 8 Right), plus
// 0x10 with Shift and 0x20 while the space bar is down.
unsigned char CursorKeyCode(const KeyState& keys, bool shift);

// Up or Down alone, without Shift or the space bar, opens the virtual screen
// once a program has been run.
bool CursorKeyOpensVirtualScreen(unsigned char cursorKeyCode, bool programStarted);

}  // namespace tav
