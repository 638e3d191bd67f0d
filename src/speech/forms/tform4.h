/*
 * Declares a dialog that holds a reference to the application, not ownership.
 */
#pragma once
#include <QDialog>

namespace tav {

class Application;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(Application& app);
    void VoicesubmenuClick();

private:
    Application& app_;
};

}  // namespace tav
