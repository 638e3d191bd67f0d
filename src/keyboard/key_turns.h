#pragma once
#include <vector>

namespace tav {

// The key handlers that are running, innermost last, over all windows. A
// handler's waits ask it whether a key press is already waiting for that
// handler to return: such a wait ends at once, as it would have ended had the
// press been handled inside it, and the press then stops what is still
// speaking. One per process, on the UI thread.
class KeyTurns {
public:
    struct Turn {
        int pressesWaiting = 0;
    };

    void Begin(const Turn* turn) { running_.push_back(turn); }
    // Marks a stretch (a run of the program) whose keys are handled as they
    // come, not held for the handler below it that started it.
    void BeginScope() { running_.push_back(nullptr); }
    void End() { running_.pop_back(); }

    bool PressWaiting() const {
        return !running_.empty() && running_.back() && running_.back()->pressesWaiting > 0;
    }

private:
    std::vector<const Turn*> running_;
};

}  // namespace tav
