/*
 * Builds the about box: a drawn icon beside a column of text labels, with the OK button below. The
 * constructor creates the widgets, nests the layouts and then fills in the captions from the
 * application's texts. Showing the dialog centres it on the primary screen.
 */
#include "windows/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/application.h"
#include "platform/qt/qt_text.h"
#include "shell/version.h"
#include "windows/dialog_button.h"

namespace tav {
namespace {

// The program's own picture: a braille cell with all six dots raised.
QPixmap DrawProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setBrush(Qt::white);
    // Dot centres fall at x 11 and 21 and y 7, 16 and 25; with radius 3 the lowest dot ends at y
    // 28, inside the square's edge at 31.
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row)
            painter.drawEllipse(QPointF(11 + column * 10, 7 + row * 9), 3, 3);
    return pixmap;
}

}  // namespace

TAboutbox::TAboutbox(Application& app, QWidget* parent) : QDialog(parent), app_(app) {
    setObjectName("TAboutbox");
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(DrawProgramIcon());
    // Stretches the 32-pixel picture to fill the 64-pixel label.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setFixedSize(64, 64);
    ProductName = new QLabel(panel);
    ProductName->setObjectName("ProductName");
    Version = new QLabel(panel);
    Version->setObjectName("Version");
    Comments = new QLabel(panel);
    Comments->setObjectName("Comments");
    Comments->setWordWrap(true);
    OKButton = NewDialogButton(this, "OKButton", true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addWidget(Comments);
    texts->addStretch();
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(ProgramIcon, 0, Qt::AlignTop);
    panelLayout->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    // The layout holds the dialog at its size hint, so it fits the captions set below and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Captions are fetched once, here; a language picked later does not change a box already
    // built.
    setWindowTitle(ToQString(app_.texts.Text(TextId::AboutTitle)));
    ProductName->setText(ToQString(app_.texts.Text(TextId::ProductName)));
    Version->setText(ToQString(app_.texts.Text(TextId::VersionWord) + " " + kVersion));
    OKButton->setText(ToQString(app_.texts.Text(TextId::OkButton)));
}

void TAboutbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a screen the dialog stays where Qt put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar and borders, and move() positions that frame, so the
        // window is centred as a whole.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace tav
