#pragma once
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/event_pump.h"

namespace tavtest {

// A deterministic event queue with a virtual clock, for logic tests without Qt.
// Delayed events run when a wait reaches their time; Sleep advances the clock
// without running anything. A wait with nothing queued would hang for ever in
// the real program, so here it throws.
class FakeEventPump : public tav::EventPump {
public:
    void ProcessPending() override {
        ++passes;
        RunDue();
        std::deque<std::function<void()>> now;
        now.swap(queue_);
        for (auto& fn : now) fn();
    }

    void WaitAndProcess() override {
        ++waits;
        if (queue_.empty()) {
            if (delayed_.empty()) throw std::logic_error("wait with no event to come: the program would hang");
            clockMs = std::max(clockMs, delayed_.begin()->first);
        }
        ProcessPending();
    }

    void Sleep(int ms) override {
        sleeps.push_back(ms);
        clockMs += ms;
    }

    void Post(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }

    void PostDelayed(int ms, std::function<void()> fn) override {
        delayed_.emplace(clockMs + ms, std::move(fn));
    }

    // Called by a test between steps, like the message loop running idle.
    void RunAll() {
        while (!queue_.empty() || !delayed_.empty()) {
            if (queue_.empty()) clockMs = std::max(clockMs, delayed_.begin()->first);
            ProcessPending();
        }
    }

    bool Idle() const { return queue_.empty() && delayed_.empty(); }

    long long clockMs = 0;
    int passes = 0;
    int waits = 0;
    std::vector<int> sleeps;

private:
    void RunDue() {
        while (!delayed_.empty() && delayed_.begin()->first <= clockMs) {
            queue_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }

    std::deque<std::function<void()>> queue_;
    std::multimap<long long, std::function<void()>> delayed_;
};

}  // namespace tavtest
