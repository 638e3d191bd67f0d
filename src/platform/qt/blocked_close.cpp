/*
 * Watches the application's raw X11 events for a close request to one window and reports it when
 * another window is modal. The constructor looks up the two atoms that mark such a message and
 * installs the filter only if both exist; off X11 it stays idle. Requests it does not take over go
 * on to Qt unchanged.
 */
#include "platform/qt/blocked_close.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace tav {

namespace {

std::uint32_t InternAtom(xcb_connection_t* connection, const char* name) {
    // The 1 asks only for an existing atom; an unknown name gives 0, the same as a failed reply.
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

BlockedCloseRequests::BlockedCloseRequests(QObject& owner, std::function<const QWindow*()> window,
                                           std::function<void()> onRequest)
    : QObject(&owner), window_(std::move(window)), onRequest_(std::move(onRequest)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    protocolsAtom_ = InternAtom(x11->connection(), "WM_PROTOCOLS");
    deleteWindowAtom_ = InternAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (protocolsAtom_ && deleteWindowAtom_) qGuiApp->installNativeEventFilter(this);
}

BlockedCloseRequests::~BlockedCloseRequests() {
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool BlockedCloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: a client message, type 33, then arrives as
    // 161.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocolsAtom_ || client->data.data32[0] != deleteWindowAtom_)
        return false;
    const QWindow* handle = window_();
    if (!handle || client->window != handle->winId()) return false;
    // Not blocked: Qt gives the window its close event itself.
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || modal == handle) return false;
    // Queued, so onRequest_ runs after the filter has returned, and is dropped if this object is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this] { onRequest_(); }, Qt::QueuedConnection);
    // True keeps Qt from handling the event as well.
    return true;
}

}  // namespace tav
