#pragma once
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "test_engines.h"

namespace tavtest {

// A key event as the window system delivers it: queued and handled by the
// event loop, so that it can arrive while an earlier key's handler waits.
inline void PostKey(QObject* target, QEvent::Type type, Qt::Key key, const QString& text = {},
                    bool autoRepeat = false) {
    QCoreApplication::postEvent(target, new QKeyEvent(type, key, Qt::NoModifier, text, autoRepeat));
}

inline void PostClick(QObject* target, Qt::Key key, const QString& text = {}) {
    PostKey(target, QEvent::KeyPress, key, text);
    PostKey(target, QEvent::KeyRelease, key, text);
}

// Where on the stack engines are asked to speak: a key handled inside an
// earlier key's wait speaks further down, so the spread grows with the nesting.
struct StackProbe {
    void Attach(TestVoiceEngine& engine) {
        engine.onSpeak = [this, &engine](const std::string&) {
            char local;
            const auto at = reinterpret_cast<std::uintptr_t>(&local);
            lowest = std::min(lowest, at);
            highest = std::max(highest, at);
            resetsAtLastSpeak = engine.resets;
        };
    }
    std::uintptr_t Spread() const { return highest < lowest ? 0 : highest - lowest; }

    std::uintptr_t lowest = std::numeric_limits<std::uintptr_t>::max(), highest = 0;
    int resetsAtLastSpeak = -1;
};

// Far below one nested handler per key: a few dozen nested handlers already
// pass it (one nesting costs about 1.3 KB of stack).
constexpr std::uintptr_t kStackBound = 64 * 1024;

}  // namespace tavtest
