#pragma once
#include <memory>
#include <string>

#include "platform/braille_display.h"
#include "platform/event_pump.h"

namespace tav {

// The braille display through BRLTTY's BrlAPI.
//
// One thread of its own does all the talking to BRLTTY: it connects (to the
// server BRLAPI_HOST names, with the key BRLAPI_AUTH names, else the local
// defaults), takes the session's terminal, writes the line and reads the
// keys. When BRLTTY is not there, or the connection is lost, it tries again
// in the background, a little less often each time up to every few seconds,
// and says nothing; the line shown last comes back with the connection.
//
// Text goes through BrlAPI's text path as UTF-8, so BRLTTY's own text table
// makes the cells. The panning keys move the window over a long line here,
// without the UI thread; routing keys and the braille keyboard's characters,
// erase and enter are posted to the events sink.
//
// Threads: Start, Show and the destructor are called on the UI thread and
// never wait for BRLTTY. The pump must outlive the display.
class BrlapiDisplay : public BrailleDisplay {
public:
    explicit BrlapiDisplay(EventPump& pump);
    ~BrlapiDisplay() override;
    BrlapiDisplay(const BrlapiDisplay&) = delete;
    BrlapiDisplay& operator=(const BrlapiDisplay&) = delete;

    void Start(BrailleEvents* events) override;
    void Show(const std::string& line, int cursor) override;

    // True while a connection is open (for tests and benchmarks); any thread.
    bool Connected() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tav
