#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace tav {

class Application;

// The about box: the product name and version.
class TAboutbox : public QDialog {
    Q_OBJECT
public:
    TAboutbox(Application& app, QWidget* parent);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Comments;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Application& app_;
};

}  // namespace tav
