#pragma once
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "keyboard/key_turns.h"

class QEvent;
class QWidget;

namespace tav {

// Keeps one window's key handlers from nesting. A key handler may wait (for
// speech, a sound, a modal dialog) and the wait runs the event loop, so the
// next key would be handled inside it, and a key held down for a minute would
// nest thousands deep. Instead, a key press or release that arrives while a
// handler of the same window runs is queued: a press first calls interrupt
// (stop speech...), which ends the running handler's wait; the queued keys are
// then handled in order once that handler has returned, each one in the same
// frame, so the stack does not grow with the number of keys.
//
// Installed as an event filter on every control of the window that takes keys.
class KeySerializer : public QObject {
public:
    // home: where keys go that were still queued when their window closed
    // (the window below the closed modal dialog, or else home).
    KeySerializer(KeyTurns& turns, std::function<void()> interrupt, QWidget* home, QObject* parent = nullptr);
    ~KeySerializer() override;

    void Watch(QObject* control);

    // A command the user gives by a shortcut, which Qt handles before any key
    // event reaches the window: run now, or queued like a key press.
    void Command(std::function<void()> command);

    // While a scope lives, keys are handled as they arrive instead of being
    // held for a handler of this window that is running below it: a run of
    // the program started inside a key handler's wait lasts as long as the
    // user plays, and its keys must reach the program meanwhile.
    class Scope {
    public:
        explicit Scope(KeySerializer& serializer);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        KeySerializer& serializer_;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key for a control of the window, or a command.
    struct Queued {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
        std::function<void()> command;
        bool IsPress() const;
    };
    struct Level : KeyTurns::Turn {
        bool running = false;
        std::deque<Queued> queue;
    };

    void Enqueue(Level& level, Queued item);
    void Handle(Level& level, const std::function<void()>& first);
    void Deliver(QObject* target, QEvent* event);
    void SendToWindowBelow(std::deque<Queued>& keys);

    KeyTurns& turns_;
    std::function<void()> interrupt_;
    QPointer<QWidget> home_;
    std::vector<std::unique_ptr<Level>> levels_;
    // The key being handled, which must pass this filter on its way to the control.
    QEvent* passing_ = nullptr;
};

}  // namespace tav
