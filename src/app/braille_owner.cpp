/*
 * Keeps one braille line per window and sends the display the line of the topmost open one. The
 * windows' calls build a Line and pass it to Show, which stores it and writes it out unless a
 * higher window is open. Keys travel the other way, through Top, to the window whose line is
 * shown. Lines handed in before Start are dropped, not stored.
 */
#include "app/braille_owner.h"

#include "app/app_windows.h"
#include "runtime/runtime.h"

namespace tav {

namespace {

// The enumerator's value is both the slot in lines_ and the stacking height that Show compares, so
// the order of BrailleUser matters.
constexpr std::size_t Index(BrailleUser user) { return static_cast<std::size_t>(user); }

constexpr BrailleUser kTopDown[] = {BrailleUser::VirtualScreen, BrailleUser::InputDialog, BrailleUser::VoiceDialog};

}  // namespace

void BrailleOwner::Start(BrailleDisplay* display) {
    display_ = display;
    if (!display_) return;
    display_->Start(this);
    ScreenChanged();
}

std::string BrailleOwner::MainLine() const {
    return runtime_.CurrentLine();
}

BrailleUser BrailleOwner::Top() const {
    if (windows_) {
        for (BrailleUser user : kTopDown)
            if (windows_->IsOpen(user)) return user;
    }
    return BrailleUser::MainWindow;
}

void BrailleOwner::Show(BrailleUser user, Line line) {
    if (!display_) return;
    lines_[Index(user)] = std::move(line);
    // A window below the topmost open one keeps its line for when it is on top again.
    if (Index(user) < Index(Top())) return;
    const Line& shown = lines_[Index(user)];
    display_->Show(shown.text, shown.cursor);
}

// Callers check display_ first; it is dereferenced here unchecked.
void BrailleOwner::ShowTop() {
    const BrailleUser top = Top();
    if (top == BrailleUser::MainWindow) lines_[Index(top)] = Line{MainLine()};
    const Line& shown = lines_[Index(top)];
    display_->Show(shown.text, shown.cursor);
}

void BrailleOwner::ScreenChanged() {
    Show(BrailleUser::MainWindow, Line{MainLine()});
}

void BrailleOwner::ShowAnswer(const std::string& answer, int caret) {
    std::string question = MainLine();
    if (!question.empty()) question += ' ';
    const int start = static_cast<int>(question.size());
    // With the question "Name?" start is 6, so caret 2 puts the cursor at 8.
    Show(BrailleUser::InputDialog, Line{question + answer, start + caret, start});
}

void BrailleOwner::ShowReview(const std::string& line, int column) {
    Show(BrailleUser::VirtualScreen, Line{line, column});
}

void BrailleOwner::ShowAnnouncement(BrailleUser user, const std::string& text) {
    Show(user, Line{text});
}

void BrailleOwner::Closed(BrailleUser) {
    // Top asks the windows afresh, so the closing dialog must already report itself as not open.
    if (display_) ShowTop();
}

void BrailleOwner::BrailleInputArrived(const BrailleInput& input) {
    if (!windows_) return;
    const BrailleUser top = Top();
    if (top == BrailleUser::MainWindow || top == BrailleUser::VoiceDialog) return;
    BrailleInput forWindow = input;
    if (input.kind == BrailleInput::Kind::Route) {
        // With textStart 6, offset 8 becomes 2 in the answer, while offset 3 becomes -3 and is
        // dropped.
        forWindow.offset -= lines_[Index(top)].textStart;
        if (forWindow.offset < 0) return;
    }
    windows_->BrailleInputArrived(top, forWindow);
}

}  // namespace tav
