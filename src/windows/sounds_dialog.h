#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tav {

class Application;
class MainWindowView;

// The sounds dialog: allows speech, switches the device sounds and sets
// their volume. Its only sound is the test tone of the volume control.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    TForm5(Application& app, MainWindowView& mainWindow);

    // The Sounds menu command: shows the dialog and applies and saves the
    // choices on OK. Settings file and engine failures throw tav::Error.
    void soundssubmenuClick();
    void tavelasoundschkClick();
    void sndvoltrackbarChange();

    // The volume scale: one track bar step is one decibel.
    static int VolumeOfPosition(int position);
    static int PositionOfVolume(int soundVolume);

    QCheckBox* voicecheckbox;
    QCheckBox* tavelasoundschk;
    QLabel* sndvolstatic;
    QSlider* sndvoltrackbar;
    QPushButton* okbitbtn;
    QPushButton* cancelbitbtn;

private:
    Application& app_;
    MainWindowView& mainWindow_;
};

}  // namespace tav
