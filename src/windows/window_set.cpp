#include "windows/window_set.h"

#include <QApplication>
#include <QMessageBox>

#include "app/application.h"
#include "platform/qt/qt_text.h"

namespace tav {

WindowSet::WindowSet(Application& app) : app_(app) {}

WindowSet::~WindowSet() {
    // The windows go first; nothing may reach them while they do. The dialogs
    // are the main window's children (so desktops keep them above it and give
    // them its keyboard) and go before it, which would otherwise delete them.
    app_.BeginWindows(nullptr);
    aboutbox.reset();
    form6.reset();
    form5.reset();
    form4.reset();
    form3.reset();
    form2.reset();
    form1.reset();
}

void WindowSet::Create() {
    app_.BeginWindows(this);
    form1 = std::make_unique<TForm1>(app_, *this);
    app_.StartUp();
    form2 = std::make_unique<TForm2>(app_, *form1);
    form3 = std::make_unique<TForm3>(app_, form1.get());
    form4 = std::make_unique<TForm4>(app_, *form1);
    form5 = std::make_unique<TForm5>(app_, *form1);
    form6 = std::make_unique<TForm6>(app_, *form1);
    aboutbox = std::make_unique<TAboutbox>(app_, form1.get());
}

QObject* WindowSet::ShowMainWindow() {
    form1->ShowAtStart();
    return form1.get();
}

QWidget* WindowSet::BoxParent() {
    // A box over an open dialog is that dialog's: a desktop that let the keyboard
    // go to the dialog the box blocks would drop every key.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return form1.get();
}

void WindowSet::ShowMessageBox(const std::string& text) {
    QWidget* parent = BoxParent();
    QMessageBox::information(parent, parent ? BoxTitle() : QString(), ToQString(text));
}

void WindowSet::ShowErrorBox(const std::string& utf8) {
    QWidget* parent = BoxParent();
    QMessageBox::critical(parent, parent ? BoxTitle() : QString(), QString::fromUtf8(utf8));
}

void WindowSet::ScreenChanged() {
    if (form1) form1->RefreshScreen();
}

void WindowSet::SystemVoiceOff() {
    if (form1) form1->SystemVoiceOff();
}

void WindowSet::SystemVoiceOn() {
    if (form1) form1->SystemVoiceOn();
}

bool WindowSet::IsOpen(BrailleUser user) {
    switch (user) {
        case BrailleUser::MainWindow:
            return true;
        case BrailleUser::VoiceDialog:
            return form4 && form4->isVisible();
        case BrailleUser::InputDialog:
            return form2 && form2->isVisible();
        case BrailleUser::VirtualScreen:
            return form6 && form6->isVisible();
    }
    return false;
}

void WindowSet::BrailleInputArrived(BrailleUser user, const BrailleInput& input) {
    if (user == BrailleUser::VirtualScreen) {
        if (input.kind == BrailleInput::Kind::Route && form6) form6->RouteReview(input.offset);
    } else if (user == BrailleUser::InputDialog && form2) {
        form2->BrailleInputArrived(input);
    }
}

}  // namespace tav
