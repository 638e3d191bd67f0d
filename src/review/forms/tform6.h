/*
 * Declares a modal dialog that holds the application by reference, so the application must outlive
 * it.
 */
#pragma once
#include <QDialog>

namespace tav {

class Application;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(Application& app);
    void OpenVirtualScreen();

private:
    Application& app_;
};

}  // namespace tav
