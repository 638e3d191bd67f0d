#pragma once
#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace tav {

// The keys that make the screen's text larger (Ctrl with plus, the keypad's
// plus or =, which shares plus's key on US keyboards) and smaller (Ctrl with
// minus or the keypad's minus), as actions of `window`: they work wherever
// the window has the focus. `step` gets +1 or -1.
void AddScreenFontKeys(QWidget& window, std::function<void(int steps)> step);

// Keeps a window on its screen's free area: moved back when it reaches over
// the right or bottom edge.
void KeepOnScreen(QWidget& window);

// Room around a window's content for the window manager's frame: measured
// once framed, otherwise a title bar's and borders' worth.
int WindowFrameWidth(const QWidget& window);
int WindowFrameHeight(const QWidget& window);

// Scroll bars that show only while the text needs them: a text area that
// grows to fit its text keeps the bars it had while it was smaller (Qt
// measures the need with the bars in place), so each resize measures anew.
void RefitScrollBarsOnResize(QAbstractScrollArea& area);

}  // namespace tav
