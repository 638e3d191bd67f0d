#pragma once
#include <QHBoxLayout>
#include <QPushButton>

namespace tav {

// The OK (default) and Cancel buttons of a settings dialog, right-aligned in a row.
inline QHBoxLayout* OkCancelRow(QWidget* dialog, QPushButton*& okbitbtn, QPushButton*& cancelbitbtn) {
    okbitbtn = new QPushButton(dialog);
    okbitbtn->setObjectName("okbitbtn");
    okbitbtn->setDefault(true);
    cancelbitbtn = new QPushButton(dialog);
    cancelbitbtn->setObjectName("cancelbitbtn");
    cancelbitbtn->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(okbitbtn);
    row->addWidget(cancelbitbtn);
    return row;
}

}  // namespace tav
