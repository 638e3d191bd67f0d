#pragma once
#include <QObject>

#include "platform/event_pump.h"

namespace tav {

// The EventPump over Qt's event loop of the UI thread.
class QtEventPump : public EventPump {
public:
    QtEventPump();
    void ProcessPending() override;
    void WaitAndProcess() override;
    void Sleep(int ms) override;
    void Post(std::function<void()> fn) override;
    void PostDelayed(int ms, std::function<void()> fn) override;
};

}  // namespace tav
