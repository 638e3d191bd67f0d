#pragma once
#include <QPushButton>

namespace tav {

// A button of a dialog, as a user who hears a button's name expects it: Enter
// on the focused button presses that button; with the focus elsewhere (the
// edit box, a list, a check box) Enter presses the dialog's default button.
// Qt does this for buttons that become the default while they have the focus
// (autoDefault); a button without it would pass Enter on to the default one.
inline QPushButton* NewDialogButton(QWidget* dialog, const char* name, bool isDefault = false) {
    auto* button = new QPushButton(dialog);
    button->setObjectName(name);
    button->setAutoDefault(true);
    button->setDefault(isDefault);
    return button;
}

}  // namespace tav
