#include "platform/qt/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "platform/error.h"

namespace tav {

QtEventPump::QtEventPump() : receiver_(QCoreApplication::instance()) {
    // Without the application object every Post would be dropped in silence,
    // and a wait on a posted end would hang.
    if (!receiver_) throw Error("The event pump was created before the application object.");
}

void QtEventPump::ProcessPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::WaitAndProcess() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventPump::Sleep(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

void QtEventPump::Post(std::function<void()> fn) {
    // Queued to the application object, which lives on the UI thread.
    QMetaObject::invokeMethod(receiver_, std::move(fn), Qt::QueuedConnection);
}

void QtEventPump::PostDelayed(int ms, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        receiver_, [this, ms, fn = std::move(fn)] { QTimer::singleShot(ms, receiver_, fn); },
        Qt::QueuedConnection);
}

}  // namespace tav
