#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

class QWindow;

namespace tav {

// Close requests that reach a window while a modal dialog blocks it. Qt drops
// them (the X11 close box and the window manager's Alt+F4 do nothing); this
// hands each to `onRequest` on the UI thread instead. Under Wayland the
// platform itself delivers them to the window, so nothing is needed there.
class BlockedCloseRequests : public QObject, public QAbstractNativeEventFilter {
public:
    // `window` gives the watched window's handle (none before it is shown);
    // the watch lives as long as `owner`.
    BlockedCloseRequests(QObject& owner, std::function<const QWindow*()> window, std::function<void()> onRequest);
    ~BlockedCloseRequests() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<const QWindow*()> window_;
    std::function<void()> onRequest_;
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t deleteWindowAtom_ = 0;
};

}  // namespace tav
