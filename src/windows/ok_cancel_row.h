#pragma once
#include <QHBoxLayout>

#include "windows/dialog_button.h"

namespace tav {

// The OK (default) and Cancel buttons of a settings dialog, right-aligned in a row.
inline QHBoxLayout* OkCancelRow(QWidget* dialog, QPushButton*& okbitbtn, QPushButton*& cancelbitbtn) {
    okbitbtn = NewDialogButton(dialog, "okbitbtn", true);
    cancelbitbtn = NewDialogButton(dialog, "cancelbitbtn");
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(okbitbtn);
    row->addWidget(cancelbitbtn);
    return row;
}

}  // namespace tav
