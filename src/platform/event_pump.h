#pragma once
#include <functional>

namespace tav {

// The UI thread's event queue, as the runtime and the speech operations see it.
// Every wait of the system is "process events until a flag falls"; the pump lets
// that wait block on the queue instead of spinning, and lets engines hand their
// notifications to the UI thread.
class EventPump {
public:
    virtual ~EventPump() = default;

    // UI thread only. Runs every event already queued, then returns; never blocks.
    virtual void ProcessPending() = 0;

    // UI thread only. Blocks until at least one event has arrived, runs the queued
    // events, returns. Callers loop on their flag around it.
    virtual void WaitAndProcess() = 0;

    // UI thread only. Blocks the thread for ms milliseconds without running
    // events (BEEP, CLICK and the punctuation pauses do this on purpose).
    virtual void Sleep(int ms) = 0;

    // Any thread. Queues fn to run on the UI thread at its next event pass.
    virtual void Post(std::function<void()> fn) = 0;

    // Any thread. Queues fn to run on the UI thread no earlier than ms from now.
    virtual void PostDelayed(int ms, std::function<void()> fn) = 0;
};

}  // namespace tav
