#pragma once
#include <functional>

namespace tav {

// Whether the user's screen reader runs in this session now, and when that
// changes (a screen reader may start or quit in the middle of a game).
//
// The answer is "yes" only on proof: the desktop says its screen reader is on,
// or a screen reader is connected to this session's accessibility bus. A
// missing, lost or hung bus, or anything unsure, is "no": the program then
// speaks itself, and a wrong "no" costs a second voice, never silence.
//
// Threads: Start, Runs and the destructor are called on the UI thread and
// never wait for a bus. The watching happens on a thread of the backend's own;
// each answer reaches the UI thread through EventPump::Post.
struct ScreenReaderState {
    bool runs = false;
    // The facts behind it, for logs and tests.
    bool desktopSaysOn = false;        // the desktop's ScreenReaderEnabled
    bool accessibilityEnabled = false;  // IsEnabled: set by any assistive tool, no proof by itself
    int readerConnections = 0;          // connections of a screen reader on the accessibility bus

    friend bool operator==(const ScreenReaderState&, const ScreenReaderState&) = default;
};

class ScreenReaderWatch {
public:
    virtual ~ScreenReaderWatch() = default;

    // Begins watching; returns at once. changed runs on the UI thread with the
    // first answer (once every bus has answered, failed or timed out: a few
    // milliseconds on a desktop, a second or two at worst when a bus hangs)
    // and then whenever the answer or its facts change.
    virtual void Start(std::function<void(const ScreenReaderState&)> changed) = 0;

    // The answer last handed to the UI thread; "no" before the first.
    virtual ScreenReaderState State() const = 0;
};

}  // namespace tav
