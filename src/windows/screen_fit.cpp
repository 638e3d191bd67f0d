/*
 * Fits windows and text areas to the desktop. The functions are separate helpers that share no
 * state; the actions and the event filter they create are children of the window or text area they
 * serve, so Qt deletes them with it. Frame sizes are a fallback guess until the window is visible
 * and framed.
 */
#include "windows/screen_fit.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tav {

void AddScreenFontKeys(QWidget& window, std::function<void(int steps)> step) {
    // Qt finds a keypad key's shortcut without the keypad modifier, and Ctrl+Shift+=
    // (plus on US keyboards) as Ctrl++.
    struct {
        const char* name;
        int steps;
        QList<QKeySequence> keys;
    } const keys[] = {
        {"largerfontitem", +1, {QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")}},
        {"smallerfontitem", -1, {QKeySequence("Ctrl+-")}},
    };
    for (const auto& key : keys) {
        auto* action = new QAction(&window);
        action->setObjectName(key.name);
        action->setShortcuts(key.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        window.addAction(action);
        // The step is copied out of the local table, which is gone by the time a key is pressed.
        QObject::connect(action, &QAction::triggered, &window, [step, steps = key.steps] { step(steps); });
    }
}

namespace {

QSize FrameSize(const QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    // Before the window manager has framed it: a title bar and borders.
    return window.isVisible() && !frame.isEmpty() ? frame : QSize(16, 40);
}

class ScrollBarRefit : public QObject {
public:
    explicit ScrollBarRefit(QAbstractScrollArea& area) : QObject(&area), area_(area) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize && !posted_) {
            posted_ = true;
            // Queued, because the filter sees the resize before the area has handled it. posted_
            // lets a burst of resizes share one Refit.
            QMetaObject::invokeMethod(this, [this] { Refit(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Refit() {
        posted_ = false;
        // Hidden bars give the viewport its whole size, and the need is measured on that.
        area_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area_.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area_.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    QAbstractScrollArea& area_;
    bool posted_ = false;
};

}  // namespace

void RefitScrollBarsOnResize(QAbstractScrollArea& area) {
    area.installEventFilter(new ScrollBarRefit(area));
}

int WindowFrameWidth(const QWidget& window) { return FrameSize(window).width(); }
int WindowFrameHeight(const QWidget& window) { return FrameSize(window).height(); }

void KeepOnScreen(QWidget& window) {
    if (!window.isVisible() || !window.screen()) return;
    const QRect free = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    QPoint place = frame.topLeft();
    // QRect's right() is the last pixel inside, hence the + 1: on a free area from 0 to 1919, a
    // frame 800 wide at x 1500 ends at 2299 and moves to 1120. A frame wider than the area starts
    // at its left edge.
    if (frame.right() > free.right()) place.setX(std::max(free.left(), free.right() - frame.width() + 1));
    if (frame.bottom() > free.bottom()) place.setY(std::max(free.top(), free.bottom() - frame.height() + 1));
    if (place != frame.topLeft()) window.move(place);
}

}  // namespace tav
