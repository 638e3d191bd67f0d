/*
 * Feeds a window's key events and shortcut commands to their handlers one at a time. The event
 * filter or Command takes the topmost level: if it is idle, Handle runs the item at once,
 * otherwise Enqueue stores it for the loop of the Handle already running there. Deliver sends a
 * key back through the same filter, with passing_ marking it so that it gets through. A Scope puts
 * a fresh, idle level on top, so new keys no longer join the queue of the handler below.
 */
#include "windows/key_serializer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

namespace tav {

namespace {

bool IsKey(const QEvent* event) {
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
}

bool WindowOpen(QObject* target) {
    auto* widget = qobject_cast<QWidget*>(target);
    return !widget || widget->window()->isVisible();
}

}  // namespace

KeySerializer::KeySerializer(KeyTurns& turns, std::function<void()> interrupt, QWidget* home, QObject* parent)
    : QObject(parent), turns_(turns), interrupt_(std::move(interrupt)), home_(home) {
    levels_.push_back(std::make_unique<Level>());
}

KeySerializer::~KeySerializer() = default;

void KeySerializer::Watch(QObject* control) {
    control->installEventFilter(this);
}

KeySerializer::Scope::Scope(KeySerializer& serializer) : serializer_(serializer) {
    // Levels are held by pointer, so the Level& of a Handle still running below stays valid when
    // the vector grows.
    serializer_.levels_.push_back(std::make_unique<Level>());
    serializer_.turns_.BeginScope();
}

KeySerializer::Scope::~Scope() {
    serializer_.turns_.End();
    serializer_.levels_.pop_back();
}

bool KeySerializer::Queued::IsPress() const {
    // A command has no event, so it must be tested first.
    return command || event->type() == QEvent::KeyPress;
}

bool KeySerializer::eventFilter(QObject* watched, QEvent* event) {
    if (!IsKey(event) || event == passing_) return false;
    Level& level = *levels_.back();
    if (level.running) {
        // Qt keeps ownership of the event it passes to a filter, so the queue needs its own copy.
        Enqueue(level, {watched, std::unique_ptr<QEvent>(event->clone()), {}});
    } else {
        Handle(level, [this, watched, event] { Deliver(watched, event); });
    }
    // The key has been dealt with here: it must not go on to the parents.
    event->accept();
    return true;
}

void KeySerializer::Command(std::function<void()> command) {
    Level& level = *levels_.back();
    if (level.running) {
        Enqueue(level, {nullptr, nullptr, std::move(command)});
    } else {
        Handle(level, command);
    }
}

void KeySerializer::Enqueue(Level& level, Queued item) {
    // Releases neither count nor interrupt: press, release, press waiting gives pressesWaiting 2
    // with three items queued.
    if (item.IsPress()) {
        ++level.pressesWaiting;
        interrupt_();
    }
    level.queue.push_back(std::move(item));
}

void KeySerializer::Handle(Level& level, const std::function<void()>& first) {
    // Undone also when an end of the process unwinds through here.
    struct Running {
        KeyTurns& turns;
        Level& level;
        Running(KeyTurns& t, Level& l) : turns(t), level(l) {
            level.running = true;
            turns.Begin(&level);
        }
        ~Running() {
            turns.End();
            level.running = false;
        }
    } running(turns_, level);

    first();
    // Keys arriving during a delivery join the back of this queue, since running is still true.
    while (!level.queue.empty()) {
        Queued next = std::move(level.queue.front());
        level.queue.pop_front();
        if (next.IsPress()) --level.pressesWaiting;
        if (next.command) {
            next.command();
            continue;
        }
        // The control was destroyed while its key waited; the key is dropped.
        if (!next.target) continue;
        if (!WindowOpen(next.target)) {
            // A key typed after the one that closed the window belongs where
            // it would have gone had it come after the close.
            level.queue.push_front(std::move(next));
            SendToWindowBelow(level.queue);
            level.pressesWaiting = 0;
            break;
        }
        Deliver(next.target, next.event.get());
    }
}

void KeySerializer::Deliver(QObject* target, QEvent* event) {
    // Deliveries nest when a Scope is opened inside a handler, so the outer mark is put back, also
    // on an exception.
    QEvent* outer = std::exchange(passing_, event);
    struct Restore {
        QEvent*& passing;
        QEvent* outer;
        ~Restore() { passing = outer; }
    } restore{passing_, outer};
    QCoreApplication::sendEvent(target, event);
}

void KeySerializer::SendToWindowBelow(std::deque<Queued>& keys) {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = home_;
    QWidget* target = window ? window->focusWidget() : nullptr;
    if (!target) target = window;
    if (target) {
        // postEvent takes ownership, hence the release; queued commands carry no event and are
        // discarded.
        for (auto& key : keys)
            if (key.event) QCoreApplication::postEvent(target, key.event.release());
    }
    keys.clear();
}

}  // namespace tav
