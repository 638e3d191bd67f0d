#pragma once
#include <array>
#include <string>

#include "platform/braille_display.h"

namespace tav {

class AppWindows;
class Runtime;

// The windows that put a line on the braille display, from the bottom up: a
// window's line is shown only while no window above it in this list is open.
// The main window is always open; the dialogs never stand over one another
// except the virtual screen, which the input dialog opens.
enum class BrailleUser { MainWindow, VoiceDialog, InputDialog, VirtualScreen };

// Decides what the braille display shows, and the only writer of it. The
// windows hand it what they speak where they speak it; it shows the line of
// the topmost window open, gives the display back to the window below when a
// dialog closes, and sends the display's keys to the window whose line is
// shown. Without a display (none built in, or [braille] display=0) every verb
// does nothing.
class BrailleOwner : public BrailleEvents {
public:
    explicit BrailleOwner(Runtime& runtime) : runtime_(runtime) {}

    // The windows, while they exist (null detaches them).
    void SetWindows(AppWindows* windows) { windows_ = windows; }
    // Connects the display in the background and shows the main window's line.
    void Start(BrailleDisplay* display);

    // The runtime's screen changed: the line the program is on.
    void ScreenChanged();
    // The input dialog's answer: the question (the line the program is on),
    // a space, then the answer, with the display's cursor at the caret.
    void ShowAnswer(const std::string& answer, int caret);
    // The review line under the virtual screen's caret, the cursor at column.
    void ShowReview(const std::string& line, int column);
    // What a window says of its focused control (no cursor).
    void ShowAnnouncement(BrailleUser user, const std::string& text);
    // A dialog has closed: the topmost window still open shows its line again.
    void Closed(BrailleUser user);

    // BrailleEvents: routing and typing go to the window whose line is shown,
    // a routing key's place counted in that window's own text (for the input
    // dialog, in the answer; a place on the question routes nowhere).
    void BrailleInputArrived(const BrailleInput& input) override;

private:
    struct Line {
        std::string text;
        int cursor = BrailleDisplay::kNoCursor;
        // Where the window's own text starts in the line (the answer after the question).
        int textStart = 0;
    };

    BrailleUser Top() const;
    // Keeps the user's line and shows it unless a window above it is open.
    void Show(BrailleUser user, Line line);
    void ShowTop();
    std::string MainLine() const;

    Runtime& runtime_;
    AppWindows* windows_ = nullptr;
    BrailleDisplay* display_ = nullptr;
    // Each user's line as last handed in; the main window's is read afresh.
    std::array<Line, 4> lines_{};
};

}  // namespace tav
