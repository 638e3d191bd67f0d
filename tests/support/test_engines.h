/*
 * Stands in for speech output with voice engines, an enumerator that makes them and a system
 * voice, all silent. The texts given to them are recorded, and start and end notices travel
 * through the event pump, so a test must run the pump to see them. Posted events share a flag that
 * the destructor clears, and scheduled finishes also carry a generation number that a stop raises,
 * so that late ones know they no longer count. The pump and the transcript are borrowed and must
 * outlive these objects.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/event_pump.h"
#include "platform/system_voice.h"
#include "platform/voice_engine.h"

namespace tavtest {

// How a test engine ends its utterances: through the event loop at once, after
// a delay per utterance, or only when stopped (to test that waits follow stops).
enum class Finish { AtOnce, AfterDelay, OnlyWhenStopped };

struct AttributeRange {
    bool supported = true;
    uint32_t low = 0, high = 100, current = 50;
};

// A voice engine that keeps the real contract: AudioStart before Speak
// returns, one AudioStop when the queue has played out or Reset silenced it.
class TestVoiceEngine : public tav::VoiceEngine {
public:
    TestVoiceEngine(tav::EventPump& pump, std::string modeName, std::vector<std::string>* transcript,
                    Finish finish = Finish::AtOnce, int delayMs = 0)
        : pump_(pump), modeName_(std::move(modeName)), transcript_(transcript), finish_(finish), delayMs_(delayMs) {
        ranges_[tav::VoiceAttribute::Speed] = {true, 50, 350, 150};
        ranges_[tav::VoiceAttribute::Pitch] = {true, 0, 100, 50};
        ranges_[tav::VoiceAttribute::Volume] = {true, 0, 0xFFFF, 0xFFFF};
    }
    ~TestVoiceEngine() override { *alive_ = false; }

    void Speak(const std::string& text) override {
        // The hook runs before anything is recorded, so it sees the engine as it was before this
        // utterance.
        if (onSpeak) onSpeak(text);
        spoken.push_back(text);
        if (transcript_) transcript_->push_back(text);
        ++pending_;
        // An utterance that joins a queue already playing gets no second AudioStart: three Speaks
        // in a row post one.
        if (!active_) {
            active_ = true;
            PostToSink(&tav::VoiceNotifySink::AudioStart);
        }
        ScheduleFinish();
    }

    void Reset() override {
        ++resets;
        // Finishes scheduled earlier carry the old number and drop out; otherwise one of them
        // would count off an utterance given after this Reset.
        ++generation_;
        pending_ = 0;
        // An idle engine posts no AudioStop, so the second of two Resets in a row sends nothing.
        if (active_) {
            active_ = false;
            PostToSink(&tav::VoiceNotifySink::AudioStop);
        }
    }

    void Inject(const std::string& tag) override { tags.push_back(tag); }

    std::optional<uint32_t> GetAttribute(tav::VoiceAttribute a) override {
        auto& r = ranges_[a];
        if (!r.supported) return std::nullopt;
        return r.current;
    }
    bool SetAttribute(tav::VoiceAttribute a, uint32_t value) override {
        auto& r = ranges_[a];
        if (!r.supported) return false;
        // Values out of range are clamped and still succeed: with the starting Speed range, 400 is
        // stored as 350 and 10 as 50.
        r.current = std::min(std::max(value, r.low), r.high);
        return true;
    }

    int Register(tav::VoiceNotifySink* sink) override {
        // There is one sink at a time: a later Register replaces it, and Unregister clears it
        // whatever key it is given.
        sink_ = sink;
        registrations.push_back(++lastKey_);
        return lastKey_;
    }
    void Unregister(int key) override {
        unregistrations.push_back(key);
        sink_ = nullptr;
    }

    void SetRange(tav::VoiceAttribute a, AttributeRange r) { ranges_[a] = r; }
    // How the utterances given from now on end.
    void Finishes(Finish finish, int delayMs = 0) {
        finish_ = finish;
        delayMs_ = delayMs;
    }
    const AttributeRange& Range(tav::VoiceAttribute a) { return ranges_[a]; }
    bool Active() const { return active_; }
    const std::string& ModeName() const { return modeName_; }

    // Runs on every Speak, in the caller's frame (tests measure the stack there).
    std::function<void(const std::string& text)> onSpeak;
    std::vector<std::string> spoken;
    std::vector<std::string> tags;
    std::vector<int> registrations;
    std::vector<int> unregistrations;
    int resets = 0;

private:
    void PostToSink(void (tav::VoiceNotifySink::*method)()) {
        auto alive = alive_;
        pump_.Post([this, alive, method] {
            // sink_ is read when the event runs, so a notice posted before Unregister goes nowhere
            // after it, unless another sink has registered meanwhile.
            if (*alive && sink_) (sink_->*method)();
        });
    }

    void ScheduleFinish() {
        if (finish_ == Finish::OnlyWhenStopped) return;
        auto alive = alive_;
        int generation = generation_;
        auto done = [this, alive, generation] {
            // The flag is tested first, since no member may be touched once the engine is
            // destroyed.
            if (!*alive || generation != generation_ || pending_ == 0) return;
            if (--pending_ == 0) {
                // Cleared before the notice, so that a Speak made from inside AudioStop counts as
                // a new start.
                active_ = false;
                if (sink_) sink_->AudioStop();
            }
        };
        // pending_ already counts this utterance, so three given together with a delay of 20 ms
        // end after 20, 40 and 60 ms, as if played in turn.
        if (finish_ == Finish::AtOnce) pump_.Post(done);
        else pump_.PostDelayed(delayMs_ * pending_, done);
    }

    tav::EventPump& pump_;
    std::string modeName_;
    std::vector<std::string>* transcript_;
    Finish finish_;
    int delayMs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tav::VoiceNotifySink* sink_ = nullptr;
    bool active_ = false;
    int pending_ = 0;
    int generation_ = 0;
    int lastKey_ = 0;
    std::map<tav::VoiceAttribute, AttributeRange> ranges_;
};

class TestVoiceEnumerator : public tav::VoiceEnumerator {
public:
    TestVoiceEnumerator(tav::EventPump& pump, std::vector<std::string> modeNames,
                        std::vector<std::string>* transcript = nullptr, Finish finish = Finish::AtOnce,
                        int delayMs = 0)
        : pump_(pump), names_(std::move(modeNames)), transcript_(transcript), finish_(finish), delayMs_(delayMs) {}

    void Reset() override { next_ = 0; }
    bool Next(tav::VoiceMode& mode) override {
        if (next_ >= names_.size()) return false;
        // The id is the name behind a three-character prefix, which Select cuts off again:
        // "id:Eva" gives "Eva". An id shorter than the prefix would make substr throw.
        mode = {"id:" + names_[next_], names_[next_]};
        ++next_;
        return true;
    }
    std::unique_ptr<tav::VoiceEngine> Select(const std::string& modeId) override {
        auto engine = std::make_unique<TestVoiceEngine>(pump_, modeId.substr(3), transcript_, finish_, delayMs_);
        if (configure) configure(*engine);
        // The pointer stays valid as long as the caller keeps the engine; the list is not told
        // when one is destroyed.
        created.push_back(engine.get());
        return engine;
    }

    // Applied to every engine before Select hands it out.
    std::function<void(TestVoiceEngine&)> configure;
    std::vector<TestVoiceEngine*> created;  // not owned; the last one is the live engine

private:
    tav::EventPump& pump_;
    std::vector<std::string> names_;
    std::vector<std::string>* transcript_;
    Finish finish_;
    int delayMs_;
    size_t next_ = 0;
};

// The desktop speech service stand-in: StartStream and EndStream per utterance.
class TestSystemVoice : public tav::SystemVoice {
public:
    TestSystemVoice(tav::EventPump& pump, std::vector<std::string>* transcript = nullptr,
                    Finish finish = Finish::AtOnce)
        : pump_(pump), transcript_(transcript), finish_(finish) {}
    ~TestSystemVoice() override { *alive_ = false; }

    void Connect(tav::SystemVoiceEvents* events) override {
        // A lost connection stays lost until the service is back (Recover).
        if (failConnect) throw tav::SystemVoiceFailure(tav::SystemVoiceProblem::Unreachable, "The speech service cannot be reached.");
        events_ = events;
    }

    void Speak(const std::string& text, int flags) override {
        // Recorded first, so that a call refused for a lost connection is listed too.
        calls.push_back({text, flags});
        if (lost_)
            throw tav::SystemVoiceFailure(tav::SystemVoiceProblem::Lost, "The connection to the speech service was lost.");
        auto alive = alive_;
        if (flags & tav::kSpeakPurgeBeforeSpeak) {
            // A purge ends the outstanding utterances here, one EndStream each, and the raised
            // generation keeps their own finishes from sending a second.
            ++generation_;
            for (int i = 0; i < outstanding_; ++i) Post(&tav::SystemVoiceEvents::EndStream);
            outstanding_ = 0;
            // A purge with an empty text is a plain stop; an empty text without the flag still
            // counts as an utterance.
            if (text.empty()) return;
        }
        if (transcript_) transcript_->push_back(text);
        ++outstanding_;
        Post(&tav::SystemVoiceEvents::StartStream);
        // With AfterDelay, as with OnlyWhenStopped, nothing is scheduled here, and an utterance
        // ends at a purge or at Lose.
        if (finish_ == Finish::AtOnce) {
            int generation = generation_;
            pump_.Post([this, alive, generation] {
                if (!*alive || generation != generation_) return;
                --outstanding_;
                if (events_) events_->EndStream();
            });
        }
    }

    bool Connected() const override { return events_ != nullptr && !lost_; }

    // As the real service's death: what was being said ends at once, and
    // every later call fails.
    void Lose() {
        lost_ = true;
        ++generation_;
        // These notices still arrive, for Post asks whether the object lives and has a sink, not
        // whether the connection is lost.
        for (int i = 0; i < outstanding_; ++i) Post(&tav::SystemVoiceEvents::EndStream);
        outstanding_ = 0;
    }

    // The service runs again: the next Connect connects.
    void Recover() { lost_ = false; }

    struct Call {
        std::string text;
        int flags;
    };
    std::vector<Call> calls;
    bool failConnect = false;

private:
    void Post(void (tav::SystemVoiceEvents::*method)()) {
        auto alive = alive_;
        pump_.Post([this, alive, method] {
            if (*alive && events_) (events_->*method)();
        });
    }

    tav::EventPump& pump_;
    std::vector<std::string>* transcript_;
    Finish finish_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tav::SystemVoiceEvents* events_ = nullptr;
    int outstanding_ = 0;
    int generation_ = 0;
    bool lost_ = false;
};

}  // namespace tavtest
