#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavtest {

// Drives a modal dialog as a user would: once the dialog is shown, is the
// active window and (when a control is named) has the focus there, runs the
// caller's keys. One action per showing, in turn, until they run out; a single
// action is the common case.
//
// It waits on a 1 ms timer from the event loop, so a wait the program runs
// when the dialog opens (an opening sound, speech) is never held up by it, and
// the keys land between the program's own turns. With a dialog named, the
// timer runs only while a showing waits for its keys: the dialog's Show event
// starts a showing and its finished signal ends it, both delivered at once,
// so a showing is never missed however soon the program reopens the dialog
// (a game reopens the input dialog within a millisecond of an answer, quicker
// than any poll could see). With no dialog named, it drives whichever widget
// is QApplication::activeModalWidget(), polling all along. Drivers of one
// dialog take a showing in the order they were made (a one-off step, then the
// answerer that ends the showing).
//
// A loaded machine can leave a new modal dialog inactive for a while: after
// 200 ms it is given the activation and the focus that a user's click would.
// After 10 s the test fails, naming the dialog, and the keys are sent anyway
// (key events sent to a widget reach it without the activation), so that the
// scenario goes on and fails on its own checks rather than hanging until the
// test's timeout.
class ModalDriver : public QObject {
public:
    using Action = std::function<void()>;

    // dialog: null for the active modal widget. focus: the control that must
    // hold the focus before the keys (null: any).
    ModalDriver(QWidget* dialog, QWidget* focus, std::deque<Action> actions)
        : dialog_(dialog), named_(dialog != nullptr), focus_(focus), actions_(std::move(actions)) {
        Drivers().push_back(this);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        if (!named_) {
            timer_.start();
            return;
        }
        dialog->installEventFilter(this);
        if (auto* d = qobject_cast<QDialog*>(dialog))
            QObject::connect(d, &QDialog::finished, this, [this] { EndShowing(); });
        if (dialog->isVisible()) StartShowing();
    }

    // Answers the input box: types each answer into edit and presses Enter,
    // one answer per showing.
    ModalDriver(QWidget* dialog, QWidget* edit, std::initializer_list<QString> answers)
        : ModalDriver(dialog, edit, Typing(edit, answers)) {}

    ~ModalDriver() override {
        if (dialog_) dialog_->removeEventFilter(this);
        auto& all = Drivers();
        all.erase(std::find(all.begin(), all.end(), this));
    }

    // A further condition for the keys, such as the dialog having spoken its
    // opening announcement.
    ModalDriver& OnlyWhen(std::function<bool()> ready) {
        alsoReady_ = std::move(ready);
        return *this;
    }

    // The last action also answers every further showing.
    ModalDriver& EveryShowing() {
        everyShowing_ = true;
        return *this;
    }

    // For a driver made with new: it deletes itself once its last action ran.
    void DeleteWhenDone() { deleteWhenDone_ = true; }

    size_t Left() const { return actions_.size(); }
    int ran = 0;  // showings driven

    // Each answer typed into edit, then Enter.
    static std::deque<Action> Typing(QWidget* edit, std::deque<QString> answers) {
        std::deque<Action> actions;
        for (QString& answer : answers) {
            actions.push_back([edit, answer = std::move(answer)] {
                if (!answer.isEmpty()) QTest::keyClicks(edit, answer);
                QTest::keyClick(edit, Qt::Key_Return);
            });
        }
        return actions;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show && !event->spontaneous()) StartShowing();
        return false;
    }

private:
    QWidget* Target() const { return named_ ? dialog_.data() : QApplication::activeModalWidget(); }

    // Every driver alive, in the order they were made.
    static std::vector<ModalDriver*>& Drivers() {
        static std::vector<ModalDriver*> all;
        return all;
    }

    bool EarlierOneWaits(QWidget* target) const {
        for (const ModalDriver* other : Drivers()) {
            if (other == this) return false;
            if (other->waiting_ && !other->actions_.empty() && other->Target() == target) return true;
        }
        return false;
    }

    void StartShowing() {
        if (actions_.empty()) return;
        waiting_ = true;
        notReady_.invalidate();
        timer_.start();
    }

    void EndShowing() {
        waiting_ = false;
        notReady_.invalidate();
        if (named_) timer_.stop();
    }

    bool Ready(QWidget* target) const {
        if (QApplication::activeWindow() != target) return false;
        if (focus_ && QApplication::focusWidget() != focus_) return false;
        return !alsoReady_ || alsoReady_();
    }

    void Poll() {
        QWidget* target = Target();
        if (!named_) {
            // Without the dialog's events, a showing driven lasts until it hides.
            if (driven_ && (!driven_->isVisible() || driven_ != target)) driven_ = nullptr;
            waiting_ = target != nullptr && driven_ == nullptr;
        }
        if (!waiting_ || actions_.empty() || !target || !target->isVisible()) return;
        if (QWidget* top = QApplication::activeModalWidget(); top && top != target) {
            // Another modal dialog over this one: its turn comes when that closes.
            notReady_.invalidate();
            return;
        }
        if (EarlierOneWaits(target)) return;
        if (!Ready(target)) {
            if (!notReady_.isValid()) notReady_.start();
            if (notReady_.elapsed() > 200) {
                // As a user's click would, when a loaded machine leaves it inactive.
                target->activateWindow();
                if (focus_) focus_->setFocus(Qt::OtherFocusReason);
            }
            if (notReady_.elapsed() <= 10000) return;
            ADD_FAILURE() << Name(target) << " never became the active window"
                          << (focus_ ? " with the focus on " + Name(focus_) : std::string()) << " in 10 s";
        }
        // The state is settled before the keys: they may close the dialog and
        // the program may show it again before they return.
        waiting_ = false;
        notReady_.invalidate();
        if (named_) timer_.stop();
        driven_ = target;
        ++ran;
        Action action = actions_.front();
        if (!everyShowing_ || actions_.size() > 1) actions_.pop_front();
        // Deleted only once control is back in this loop, after the keys.
        if (actions_.empty() && deleteWhenDone_) deleteLater();
        action();
    }

    static std::string Name(QWidget* w) {
        std::string name = w->metaObject()->className();
        if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
        if (w->isWindow() && !w->windowTitle().isEmpty()) name += " \"" + w->windowTitle().toStdString() + "\"";
        return name;
    }

    QPointer<QWidget> dialog_;
    bool named_;
    QPointer<QWidget> focus_;
    std::deque<Action> actions_;
    std::function<bool()> alsoReady_;
    bool everyShowing_ = false;
    bool deleteWhenDone_ = false;
    QTimer timer_;
    QElapsedTimer notReady_;
    bool waiting_ = false;      // the showing is waiting for its keys
    QPointer<QWidget> driven_;  // without a named dialog: the one driven last, until it hides
};

// Runs fn once, at the dialog's first showing that is ready (see ModalDriver),
// from a driver that lives with the dialog and goes once fn has run.
// focus: the control that must hold the focus first.
inline ModalDriver& WhenModalActive(QWidget* dialog, QWidget* focus, ModalDriver::Action fn) {
    auto* driver = new ModalDriver(dialog, focus, {std::move(fn)});
    driver->setParent(dialog ? static_cast<QObject*>(dialog) : QCoreApplication::instance());
    driver->DeleteWhenDone();
    return *driver;
}

inline ModalDriver& WhenModalActive(QWidget* dialog, ModalDriver::Action fn) {
    return WhenModalActive(dialog, nullptr, std::move(fn));
}

}  // namespace tavtest
