#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace tavtest {

struct ScriptKey {
    Qt::Key key;
    QString text;
};

// The keys that key scripts name, with the text each types.
inline const ScriptKey& KeyNamed(const std::string& name) {
    static const std::map<std::string, ScriptKey> keys = {
        {"F", {Qt::Key_F, "f"}},        {"D", {Qt::Key_D, "d"}},          {"S", {Qt::Key_S, "s"}},
        {"J", {Qt::Key_J, "j"}},        {"K", {Qt::Key_K, "k"}},          {"L", {Qt::Key_L, "l"}},
        {"A", {Qt::Key_A, "a"}},        {"Q", {Qt::Key_Q, "q"}},          {"Sp", {Qt::Key_Space, " "}},
        {"Left", {Qt::Key_Left, ""}},   {"Up", {Qt::Key_Up, ""}},         {"Right", {Qt::Key_Right, ""}},
        {"Down", {Qt::Key_Down, ""}},   {"Shift", {Qt::Key_Shift, ""}},   {"Esc", {Qt::Key_Escape, "\x1b"}},
        {"Bksp", {Qt::Key_Backspace, "\b"}},
    };
    return keys.at(name);
}

// Plays a key script at target: "+F" presses F, "-F" releases it, "*F" is one
// auto-repeat of a held F (a release and a press, both marked as repeats).
// Keys pressed while a scripted Shift is held carry the Shift state and type
// upper case; mods are added to every key. afterRelease runs after each real release.
inline void PlayKeys(QWidget* target, const std::string& script, Qt::KeyboardModifiers mods = {},
                     const std::function<void()>& afterRelease = {}) {
    std::istringstream tokens(script);
    std::string token;
    bool shift = false;
    while (tokens >> token) {
        const std::string name = token.substr(1);
        const ScriptKey& k = KeyNamed(name);
        if (name == "Shift") shift = token[0] != '-';
        const Qt::KeyboardModifiers keyMods = mods | (shift && name != "Shift" ? Qt::ShiftModifier : Qt::NoModifier);
        const QString text = shift ? k.text.toUpper() : k.text;
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, k.key, keyMods, text, repeat);
            QApplication::sendEvent(target, &event);
        };
        if (token[0] == '+') {
            send(QEvent::KeyPress, false);
        } else if (token[0] == '*') {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        } else {
            send(QEvent::KeyRelease, false);
            if (afterRelease) afterRelease();
        }
    }
}

}  // namespace tavtest
