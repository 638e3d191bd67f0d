#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "app/voice_dialog_view.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace tav {

class Application;
class KeySerializer;
class MainWindowView;

// The voice dialog: the in-process engine's voice, pitch, speed and volume.
// Every control announces itself when it gets the focus; every change of a
// value goes to the engine at once and is spoken while the dialog is active.
class TForm4 : public QDialog, public VoiceDialogView {
    Q_OBJECT
public:
    TForm4(Application& app, MainWindowView& mainWindow);
    ~TForm4() override;

    // The main window's Voice command: the only way the dialog opens.
    void VoicesubmenuClick();

    void FormCreate();
    void FormActivate();
    void FormClose();
    void voicelistEnter();
    void pitchtbEnter();
    void speedtbEnter();
    void volumetbEnter();
    void vyberhlasbitbtnEnter();
    void closebitbtnEnter();
    void speedtbChange();
    void pitchtbChange();
    void volumetbChange();

    // The dialog is shown and is the active window.
    bool Active() const override;

    QListWidget* voicelist;
    QLabel* voicestatic;
    QSlider* pitchtb;
    QLabel* pitchstatic;
    QSlider* speedtb;
    QLabel* speedstatic;
    QSlider* volumetb;
    QLabel* volumestatic;
    QPushButton* vyberhlasbitbtn;
    QPushButton* closebitbtn;

    // Set once the opening announcement has been spoken, cleared at each close.
    bool voiceDialogActivated = false;

    // The voice list's caption and the voice chosen in it, as announced.
    std::string VoicesAnnouncement() const override;

    // VoiceDialogView
    void Show(const InProcessVoiceState& state) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    void TrackbarChanged(QSlider* trackbar, void (TForm4::*handler)());
    void AnnounceTrackbar(QLabel* label, QSlider* trackbar);
    void AnnounceCaption(const QString& caption);
    QSlider* TrackbarOf(VoiceAttribute attribute) const;

    void ShowVoices(const std::vector<std::string>& names);

    Application& app_;
    MainWindowView& mainWindow_;
    // The names the list was last filled with: it is filled again only when they change.
    std::vector<std::string> shownVoices_;
    // Shown and not yet activated: the next activation is the opening one.
    bool openingPending_ = false;
    // Counts the showings, so that an announcement posted for one is not made in the next.
    int openings_ = 0;
    KeySerializer* keySerializer_ = nullptr;
};

}  // namespace tav
