/*
 * Lets the user choose speech, device sounds and their volume. The constructor builds the controls
 * and connects them, and soundssubmenuClick loads them from the current state, runs the dialog and
 * applies the result. The two check boxes take effect only on OK, but the volume goes to the
 * runtime's state with each move of the slider. The slider's signal also fires when code sets its
 * value, so loading the controls runs the same handler as the user's moves.
 */
#include "windows/sounds_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <exception>

#include "app/application.h"
#include "app/voice_session.h"
#include "platform/qt/qt_text.h"
#include "windows/main_window_view.h"
#include "windows/ok_cancel_row.h"

namespace tav {

TForm5::TForm5(Application& app, MainWindowView& mainWindow)
    : QDialog(mainWindow.Widget()), app_(app), mainWindow_(mainWindow) {
    setObjectName("TForm5");
    voicecheckbox = new QCheckBox(this);
    voicecheckbox->setObjectName("voicecheckbox");
    tavelasoundschk = new QCheckBox(this);
    tavelasoundschk->setObjectName("tavelasoundschk");
    sndvolstatic = new QLabel(this);
    sndvolstatic->setObjectName("sndvolstatic");
    sndvoltrackbar = new QSlider(Qt::Horizontal, this);
    sndvoltrackbar->setObjectName("sndvoltrackbar");
    sndvoltrackbar->setRange(0, 100);
    sndvoltrackbar->setSingleStep(1);
    sndvoltrackbar->setPageStep(2);
    // Ties the label to the slider, which has no text of its own.
    sndvolstatic->setBuddy(sndvoltrackbar);
    auto* buttons = OkCancelRow(this, okbitbtn, cancelbitbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(voicecheckbox);
    layout->addWidget(tavelasoundschk);
    layout->addWidget(sndvolstatic);
    layout->addWidget(sndvoltrackbar);
    layout->addLayout(buttons);
    setTabOrder(voicecheckbox, tavelasoundschk);
    setTabOrder(tavelasoundschk, sndvoltrackbar);
    setTabOrder(sndvoltrackbar, okbitbtn);
    setTabOrder(okbitbtn, cancelbitbtn);

    connect(okbitbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelbitbtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(tavelasoundschk, &QCheckBox::toggled, this, [this] { tavelasoundschkClick(); });
    connect(sndvoltrackbar, &QSlider::valueChanged, this, [this] { sndvoltrackbarChange(); });

    setWindowTitle(ToQString(app_.texts.Text(TextId::SoundsTitle)));
    voicecheckbox->setText(ToQString(app_.texts.Text(TextId::UseVoiceCheckBox)));
    tavelasoundschk->setText(ToQString(app_.texts.Text(TextId::DeviceSoundsCheckBox)));
    sndvolstatic->setText(ToQString(app_.texts.Text(TextId::SoundVolumeLabel)));
    okbitbtn->setText(ToQString(app_.texts.Text(TextId::OkButton)));
    cancelbitbtn->setText(ToQString(app_.texts.Text(TextId::CancelButton)));
}

// Position 0 gives -10000, 73 gives -2700 and 100 gives 0.
int TForm5::VolumeOfPosition(int position) {
    return position * 100 - 10000;
}

int TForm5::PositionOfVolume(int soundVolume) {
    // A hand-written volume far outside the scale must not overflow on its way to the ends.
    int64_t position = (static_cast<int64_t>(soundVolume) + 10000) / 100;
    // Division drops the fraction, so a volume between two steps lands on a whole one: -2750 gives
    // 7250 / 100 = 72. Volumes under -10000 end at 0 and those above 0 at 100.
    return static_cast<int>(std::clamp<int64_t>(position, 0, 100));
}

void TForm5::tavelasoundschkClick() {
    // Changes only whether the slider can be used; the runtime's own switch waits for OK.
    sndvoltrackbar->setEnabled(tavelasoundschk->isChecked());
}

void TForm5::sndvoltrackbarChange() {
    app_.runtime.state.soundVolume = VolumeOfPosition(sndvoltrackbar->value());
    // Only the user's moves are heard; the menu command's placing of the bar is silent.
    if (QApplication::activeWindow() == this) app_.PlaySignal(1000, 1, 100);
}

void TForm5::soundssubmenuClick() {
    auto& state = app_.runtime.state;
    voicecheckbox->setChecked(app_.voice->VoiceAllowed());
    tavelasoundschk->setChecked(state.deviceSoundsOn);
    sndvoltrackbar->setValue(PositionOfVolume(state.soundVolume));
    // Set here as well because toggled is sent only when the check mark changes. A new dialog's
    // box is unchecked, so with device sounds off no signal comes and the slider would stay
    // usable.
    sndvoltrackbar->setEnabled(state.deviceSoundsOn);
    const int remembered = state.soundVolume;
    voicecheckbox->setFocus();
    if (exec() != QDialog::Accepted) {
        state.soundVolume = remembered;
        return;
    }
    // The box takes the answer of AllowVoice, which need not be what was asked for. This call
    // comes first because the menu item and the saved settings below both read VoiceAllowed. If it
    // throws, the device sounds switch and the settings file stay as they were.
    voicecheckbox->setChecked(app_.voice->AllowVoice(voicecheckbox->isChecked()));
    mainWindow_.SetVoiceSettingsEnabled(app_.voice->VoiceAllowed());
    state.deviceSoundsOn = tavelasoundschk->isChecked();
    // Saved last, as the settings are gathered from the state that the lines above have just
    // changed.
    app_.settings.SaveSettings(
        CurrentGeneralSettings(app_.voice->VoiceAllowed(), state, app_.chord, mainWindow_.SystemVoiceChosen()));
}

}  // namespace tav
