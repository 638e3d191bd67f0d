/*
 * A dialog that keeps a reference to the Application, which must outlive it.
 */
#pragma once
#include <QDialog>

namespace tav {

class Application;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(Application& app);

private:
    Application& app_;
};

}  // namespace tav
