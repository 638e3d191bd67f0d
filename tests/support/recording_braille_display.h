#pragma once
#include <string>
#include <vector>

#include "platform/braille_display.h"
#include "platform/cp1250.h"
#include "platform/event_pump.h"

namespace tavtest {

// A braille display that records every line it is given, and plays the user's
// keys on it: input goes to the sink through the pump, on the UI thread, as the
// real display's does.
class RecordingBrailleDisplay : public tav::BrailleDisplay {
public:
    struct Shown {
        std::string text;  // UTF-8
        int cursor;
        bool operator==(const Shown&) const = default;
    };

    explicit RecordingBrailleDisplay(tav::EventPump& pump) : pump_(pump) {}

    void Start(tav::BrailleEvents* events) override {
        events_ = events;
        ++starts;
    }
    void Show(const std::string& line, int cursor) override { shown.push_back({tav::Cp1250ToUtf8(line), cursor}); }

    // The line shown last ({"", kNoCursor} before any).
    Shown Last() const { return shown.empty() ? Shown{"", kNoCursor} : shown.back(); }

    void Route(int offset) { Send({tav::BrailleInput::Kind::Route, offset, {}}); }
    // One character typed on the braille keyboard (UTF-8).
    void Type(const std::string& character) {
        Send({tav::BrailleInput::Kind::Character, 0, tav::Utf8ToCp1250(character)});
    }
    void Erase() { Send({tav::BrailleInput::Kind::Backspace, 0, {}}); }
    void Enter() { Send({tav::BrailleInput::Kind::Enter, 0, {}}); }

    std::vector<Shown> shown;
    int starts = 0;

private:
    void Send(tav::BrailleInput input) {
        pump_.Post([this, input] {
            if (events_) events_->BrailleInputArrived(input);
        });
    }

    tav::EventPump& pump_;
    tav::BrailleEvents* events_ = nullptr;
};

}  // namespace tavtest
