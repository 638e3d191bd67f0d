#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/event_pump.h"

namespace tavtest {

// An event queue for tests whose engines run real threads: Post and
// PostDelayed are safe from any thread; the thread that created the pump is
// the UI thread, and only it runs the events. WaitAndProcess blocks on a
// condition variable, as the real program's wait blocks on its event loop.
class ThreadedTestPump : public tav::EventPump {
public:
    using Clock = std::chrono::steady_clock;

    ThreadedTestPump() : uiThread_(std::this_thread::get_id()) {}

    std::thread::id UiThread() const { return uiThread_; }

    void ProcessPending() override {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            TakeDue(Clock::now());
            now.swap(queue_);
        }
        for (auto& fn : now) fn();
    }

    void WaitAndProcess() override {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                TakeDue(Clock::now());
                if (!queue_.empty()) break;
                if (delayed_.empty()) arrived_.wait(lock);
                else arrived_.wait_until(lock, delayed_.begin()->first);
            }
        }
        ProcessPending();
    }

    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        arrived_.notify_all();
    }

    void PostDelayed(int ms, std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            delayed_.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
        }
        arrived_.notify_all();
    }

    // Runs events until done() holds or the timeout passes; a test's guard
    // against a notification that never comes. Returns done().
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds timeout) {
        const Clock::time_point end = Clock::now() + timeout;
        for (;;) {
            ProcessPending();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            TakeDue(Clock::now());
            if (!queue_.empty()) continue;
            Clock::time_point until = end;
            if (!delayed_.empty()) until = std::min(until, delayed_.begin()->first);
            if (Clock::now() >= end) return false;
            arrived_.wait_until(lock, until);
        }
    }

    // Runs whatever arrives during the next ms milliseconds.
    void RunFor(std::chrono::milliseconds ms) {
        RunUntil([] { return false; }, ms);
    }

private:
    void TakeDue(Clock::time_point now) {
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            queue_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }

    const std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    std::multimap<Clock::time_point, std::function<void()>> delayed_;
};

}  // namespace tavtest
