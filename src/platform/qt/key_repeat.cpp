/*
 * Switches on the X server's detectable auto-repeat for Qt's own connection through the XKB
 * extension, and reports on stderr if that fails.
 */
#include "platform/qt/key_repeat.h"

#include <xcb/xcb.h>
// The header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace tav {

namespace {

bool SetDetectableAutoRepeat(xcb_connection_t* connection) {
    // XKB has to be negotiated on a connection before its other requests are used. A failed reply
    // is null, which free accepts.
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool haveXkb = use && use->supported;
    std::free(use);
    if (!haveXkb) return false;

    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag is passed twice: first as the mask of flags to change, then as their new value, so
    // other per-client flags keep their state.
    xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
    // A reply alone is not success: the server must list the flag as supported and show it as set.
    const bool set = flags && (flags->supported & flag) && (flags->value & flag);
    std::free(flags);
    return set;
}

}  // namespace

void RepeatHeldKeysByPressesOnly() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The flag belongs to the client that asks: this must be Qt's own connection.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    if (!SetDetectableAutoRepeat(connection))
        std::fprintf(stderr, "tavela: the X server repeats held keys by releases; a held braille chord may be "
                             "typed more than once\n");
}

}  // namespace tav
