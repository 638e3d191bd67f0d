#pragma once
#include <memory>

#include "platform/event_pump.h"
#include "platform/screen_reader_watch.h"

namespace tav {

// Watches the session's accessibility for a screen reader, through sd-bus.
//
// On the session bus: the accessibility bus launcher's org.a11y.Status
// (ScreenReaderEnabled, which a desktop sets when its screen-reader switch is
// on, and IsEnabled, told but never taken as proof) with its
// PropertiesChanged, and the launcher's name coming and going. On the
// accessibility bus that the launcher gives the address of: every connection
// (the bus's own NameOwnerChanged), each looked up by the process the bus
// knows for it (GetConnectionUnixProcessID, then /proc): a screen reader's
// own process connected to this session's accessibility bus is the proof for
// one that does not set ScreenReaderEnabled (Orca 43). A screen reader's
// process is also watched by a pidfd, so its end is seen at once even when
// the bus is slow to tell it.
//
// Every call carries a bound (kCallBoundMs) and never starts a service (no
// auto-start). A bus that is missing or fails a call counts as giving no
// proof; a lost or failing bus is connected again in the background, after
// 1 s and then a doubling wait up to 30 s. While the answer is "yes", the
// bus that proves it is asked once a second whether it still answers, so a
// hung bus turns the answer to "no" within about 1.5 s; while it is "no", no
// timer runs.
//
// Threads: all the talking happens on one thread of the watch's own (an
// sd-event loop); answers are posted through the pump. Start, State and the
// destructor are called on the UI thread and never wait for a bus. The pump
// must outlive the watch.
class AtspiScreenReaderWatch : public ScreenReaderWatch {
public:
    static constexpr int kCallBoundMs = 500;
    static constexpr int kHeartbeatMs = 1000;

    explicit AtspiScreenReaderWatch(EventPump& pump);
    ~AtspiScreenReaderWatch() override;
    AtspiScreenReaderWatch(const AtspiScreenReaderWatch&) = delete;
    AtspiScreenReaderWatch& operator=(const AtspiScreenReaderWatch&) = delete;

    void Start(std::function<void(const ScreenReaderState&)> changed) override;
    ScreenReaderState State() const override;

private:
    struct Ui;
    struct Impl;
    EventPump& pump_;
    std::shared_ptr<Ui> ui_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tav
