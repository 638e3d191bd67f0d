#pragma once
#include <string>

namespace tav {

// The braille display seam: one line of text for the user's refreshable
// braille display, and what the user does on it.
//
// Threads: methods are called on the UI thread and return at once; nothing
// here waits for the display or for the service that drives it. Input reaches
// the sink through EventPump::Post, on the UI thread.
//
// A display that is not there (no service, no display, the connection lost)
// is no error: the line is kept and shown once the display is reachable, and
// nothing is reported.

// What the user did on the display, in the terms of the line last shown.
struct BrailleInput {
    enum class Kind {
        Route,      // a cursor routing key: offset is the position in the line
        Character,  // typed on the display's braille keyboard: text, code page 1250
        Backspace,  // the braille keyboard's erase
        Enter,      // the braille keyboard's enter
    };
    Kind kind = Kind::Route;
    int offset = 0;
    std::string text;
};

class BrailleEvents {
public:
    virtual ~BrailleEvents() = default;
    virtual void BrailleInputArrived(const BrailleInput& input) = 0;
};

class BrailleDisplay {
public:
    static constexpr int kNoCursor = -1;

    virtual ~BrailleDisplay() = default;

    // Begins reaching the display in the background; returns at once.
    virtual void Start(BrailleEvents* events) = 0;

    // The line to show, code page 1250, with the cursor before the character
    // at cursor (cursor == size: after the last one), or kNoCursor. A line
    // wider than the display is panned with the display's own keys.
    virtual void Show(const std::string& line, int cursor) = 0;
};

}  // namespace tav
