#pragma once

namespace tav {

// Asks the X server to repeat a held key by presses alone. By default it
// repeats by a release and a press with one timestamp, and Qt flags only
// those pairs whose press has already reached it (few, under load), so a held
// braille chord would end at its first repeat and be typed again and again.
// With this, every release the windows see is the key going up. Does nothing
// off X11 (Wayland's repeats are made and flagged by Qt itself); on an X
// server that refuses, says so on stderr.
// Call once, after the QGuiApplication is made.
void RepeatHeldKeysByPressesOnly();

}  // namespace tav
