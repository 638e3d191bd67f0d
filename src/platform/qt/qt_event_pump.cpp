#include "platform/qt/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace tav {

QtEventPump::QtEventPump() = default;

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
    // Queued to the application object, which lives on the UI thread. Asked
    // for here, not kept: a pump made before the application object would
    // otherwise drop every notification without a word.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void QtEventPump::PostDelayed(int ms, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ms, fn = std::move(fn)] { QTimer::singleShot(ms, QCoreApplication::instance(), fn); }, Qt::QueuedConnection);
}

}  // namespace tav
