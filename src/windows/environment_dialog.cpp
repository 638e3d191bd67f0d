#include "windows/environment_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <vector>

#include "app/application.h"
#include "platform/qt/qt_text.h"
#include "platform/string_table.h"
#include "windows/ok_cancel_row.h"

namespace tav {

TForm3::TForm3(Application& app, QWidget* parent) : QDialog(parent), app_(app) {
    setObjectName("TForm3");
    languagergroup = new QGroupBox(this);
    languagergroup->setObjectName("languagergroup");
    new QVBoxLayout(languagergroup);
    languageButtons = new QButtonGroup(this);
    languageButtons->setExclusive(true);

    auto* buttons = OkCancelRow(this, okbitbtn, cancelbitbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(languagergroup);
    layout->addLayout(buttons);

    connect(okbitbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelbitbtn, &QPushButton::clicked, this, &QDialog::reject);
    // Mouse clicks, arrow keys and checks made by the program all end here.
    connect(languageButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) languagergroupClick();
    });

    app_.Guarded([this] { FormCreate(); });
}

void TForm3::FormCreate() {
    std::vector<TResourceLocalizer::Language> languages;
    TResourceLocalizer::ListLanguages(languages);
    for (const auto& language : languages) {
        auto* item = new QRadioButton(ToQString(language.name), languagergroup);
        languagergroup->layout()->addWidget(item);
        languageButtons->addButton(item, language.base);
    }
    // Checking the first item takes its language: the one start-up set stays in force.
    const int inForce = app_.texts.languageBase;
    SelectItem(0);
    app_.texts.languageBase = inForce;
    SetCaptions();
}

void TForm3::SetCaptions() {
    const Localizer& t = app_.texts;
    setWindowTitle(ToQString(t.Text(TextId::EnvironmentTitle)));
    languagergroup->setTitle(ToQString(t.Text(TextId::LanguageGroup)));
    okbitbtn->setText(ToQString(t.Text(TextId::OkButton)));
    cancelbitbtn->setText(ToQString(t.Text(TextId::CancelButton)));
}

int TForm3::ItemCount() const {
    return static_cast<int>(languageButtons->buttons().size());
}

QRadioButton* TForm3::Item(int index) const {
    auto buttons = languageButtons->buttons();
    if (index < 0 || index >= buttons.size()) return nullptr;
    return static_cast<QRadioButton*>(buttons[index]);
}

int TForm3::ItemIndex() const {
    return static_cast<int>(languageButtons->buttons().indexOf(languageButtons->checkedButton()));
}

void TForm3::SelectItem(int index) {
    if (ItemCount() == 0) return;
    QRadioButton* item = Item(std::clamp(index, 0, ItemCount() - 1));
    if (item->isChecked()) {
        languagergroupClick();
    } else {
        item->setChecked(true);
    }
}

void TForm3::languagergroupClick() {
    int base = languageButtons->checkedId();
    if (base == -1) return;
    app_.texts.languageBase = base;
    SetCaptions();
}

void TForm3::environmentsubmenuClick() {
    // A base written into the settings file by hand selects the nearest
    // listed language, so the dialog always shows the language in force.
    SelectItem(app_.texts.languageBase / 1000 - 1);
    const int remembered = ItemIndex();
    const int openedWith = app_.texts.languageBase;
    if (QAbstractButton* checked = languageButtons->checkedButton()) checked->setFocus();
    else languagergroup->setFocus();
    if (exec() != QDialog::Accepted) {
        // Arrowing through the group tries each language; a dismissed dialog
        // leaves the session in the one it opened with.
        app_.texts.languageBase = openedWith;
        SetCaptions();
        return;
    }
    app_.settings.SaveLanguageSetting(app_.texts.languageBase);
    if (ItemIndex() != remembered) app_.messageBox(app_.texts.Text(TextId::RestartToApply));
}

}  // namespace tav
