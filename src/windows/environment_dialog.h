#pragma once
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace tav {

class Application;

// The environment dialog: picks the interface language. A pick takes effect
// for every text fetched from then on; the windows keep their captions until
// the next start.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    TForm3(Application& app, QWidget* parent);

    // The Environment menu command: shows the dialog and, on OK, saves the
    // language. Settings file failures throw tav::Error.
    void environmentsubmenuClick();
    // Takes the base of the checked language and re-captions the dialog in it.
    void languagergroupClick();

    // The checked language's position in the group, -1 when none is checked.
    int ItemIndex() const;
    int ItemCount() const;
    QRadioButton* Item(int index) const;

    QGroupBox* languagergroup;
    QButtonGroup* languageButtons;  // the id of each button is its language base
    QPushButton* okbitbtn;
    QPushButton* cancelbitbtn;

private:
    void FormCreate();
    void SetCaptions();
    // Checks the item at index (kept inside the list) and acts as a click on it.
    void SelectItem(int index);

    Application& app_;
};

}  // namespace tav
