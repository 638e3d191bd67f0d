/*
 * Builds the voice dialog and keeps it in step with the voice engine object in `app_.sapi4`, in
 * both directions. The engine's state comes in through Show, which blocks the controls' signals; a
 * move by the user goes out through ChooseVoice or SetValue. Opening runs from VoicesubmenuClick
 * through showEvent and the first window activation to FormActivate, which is posted so that it
 * runs outside Qt's activation. After that, eventFilter turns each focus move into an
 * announcement, sent to the braille display before it is spoken because the speech call waits.
 * `voiceDialogActivated`, `openingPending_` and `openings_` tell these stages apart, and done
 * resets the first two on closing.
 */
#include "windows/voice_dialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/application.h"
#include "app/in_process_voice.h"
#include "app/voice_session.h"
#include "platform/qt/qt_text.h"
#include "windows/dialog_button.h"
#include "windows/key_serializer.h"
#include "windows/main_window_view.h"
#include "windows/screen_fit.h"

namespace tav {
namespace {

// The range 0 to 10 and the disabled state last until Show supplies the engine's own range,
// position and usability.
QSlider* NewTrackbar(QWidget* parent, const char* name) {
    auto* trackbar = new QSlider(Qt::Horizontal, parent);
    trackbar->setObjectName(name);
    trackbar->setRange(0, 10);
    trackbar->setValue(0);
    trackbar->setTickPosition(QSlider::TicksBelow);
    trackbar->setFocusPolicy(Qt::StrongFocus);
    trackbar->setEnabled(false);
    return trackbar;
}

// The buddy is the control that gets the focus when the label's mnemonic key is pressed, so the
// control has to exist before its label.
QLabel* NewLabel(QWidget* parent, const char* name, QWidget* buddy) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// The controls must exist before AttachDialog hands this dialog over as a view, since Show
// dereferences them without checking.
TForm4::TForm4(Application& app, MainWindowView& mainWindow)
    : QDialog(mainWindow.Widget()), app_(app), mainWindow_(mainWindow) {
    setObjectName("TForm4");
    CreateControls();
    app_.sapi4->AttachDialog(this);
    FormCreate();
}

// The engine object outlives the dialog unless it is already gone, hence the test; detaching
// leaves it no pointer to a destroyed view.
TForm4::~TForm4() {
    if (app_.sapi4) app_.sapi4->AttachDialog(nullptr);
}

// Signals are connected after the trackbars have their first range and value, so building the
// dialog sends nothing to the engine.
void TForm4::CreateControls() {
    voicelist = new QListWidget(this);
    voicelist->setObjectName("voicelist");
    voicelist->setSelectionMode(QAbstractItemView::SingleSelection);
    voicestatic = NewLabel(this, "voicestatic", voicelist);

    pitchtb = NewTrackbar(this, "pitchtb");
    pitchstatic = NewLabel(this, "pitchstatic", pitchtb);
    speedtb = NewTrackbar(this, "speedtb");
    speedstatic = NewLabel(this, "speedstatic", speedtb);
    volumetb = NewTrackbar(this, "volumetb");
    volumestatic = NewLabel(this, "volumestatic", volumetb);
    // The labels start disabled like their trackbars; Show later switches each pair together.
    for (QLabel* label : {pitchstatic, speedstatic, volumestatic}) label->setEnabled(false);

    vyberhlasbitbtn = NewDialogButton(this, "vyberhlasbitbtn", true);
    closebitbtn = NewDialogButton(this, "closebitbtn");

    auto* grid = new QGridLayout(this);
    grid->addWidget(voicestatic, 0, 0, 1, 2);
    grid->addWidget(voicelist, 1, 0, 1, 2);
    grid->addWidget(pitchstatic, 2, 0);
    grid->addWidget(pitchtb, 2, 1);
    grid->addWidget(speedstatic, 3, 0);
    grid->addWidget(speedtb, 3, 1);
    grid->addWidget(volumestatic, 4, 0);
    grid->addWidget(volumetb, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(vyberhlasbitbtn);
    buttons->addWidget(closebitbtn);
    grid->addLayout(buttons, 5, 0, 1, 2);

    setTabOrder(voicelist, pitchtb);
    setTabOrder(pitchtb, speedtb);
    setTabOrder(speedtb, volumetb);
    setTabOrder(volumetb, vyberhlasbitbtn);
    setTabOrder(vyberhlasbitbtn, closebitbtn);

    // These two results are what VoicesubmenuClick tells apart when exec returns: accept saves the
    // settings, reject does not.
    connect(vyberhlasbitbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(closebitbtn, &QPushButton::clicked, this, &QDialog::reject);
    // Programmatic selections block the list's signals, so this is the user's choice.
    connect(voicelist, &QListWidget::currentRowChanged, this,
            [this](int row) { app_.Guarded([this, row] { app_.sapi4->ChooseVoice(row); }); });
    // The slots ignore the signal's value; the handler reads the trackbar itself, so
    // TrackbarChanged can serve all three with one handler type.
    connect(speedtb, &QSlider::valueChanged, this, [this] { TrackbarChanged(speedtb, &TForm4::speedtbChange); });
    connect(pitchtb, &QSlider::valueChanged, this, [this] { TrackbarChanged(pitchtb, &TForm4::pitchtbChange); });
    connect(volumetb, &QSlider::valueChanged, this, [this] { TrackbarChanged(volumetb, &TForm4::volumetbChange); });

    for (QWidget* control : {static_cast<QWidget*>(voicelist), static_cast<QWidget*>(pitchtb),
                             static_cast<QWidget*>(speedtb), static_cast<QWidget*>(volumetb),
                             static_cast<QWidget*>(vyberhlasbitbtn), static_cast<QWidget*>(closebitbtn)})
        control->installEventFilter(this);

    // Arrowing through the list or along a trackbar speaks and waits; a key
    // that comes meanwhile cuts the speech off and follows once it has ended.
    keySerializer_ = new KeySerializer(
        app_.keyTurns, [this] { app_.Guarded([this] { app_.speech.stopSpeech(); }); }, mainWindow_.Widget(), this);
    for (QWidget* control : {static_cast<QWidget*>(voicelist), static_cast<QWidget*>(pitchtb),
                             static_cast<QWidget*>(speedtb), static_cast<QWidget*>(volumetb),
                             static_cast<QWidget*>(vyberhlasbitbtn), static_cast<QWidget*>(closebitbtn)})
        keySerializer_->Watch(control);
}

// The texts set here are also the source of the announcements, which read the captions back from
// the labels and buttons.
void TForm4::FormCreate() {
    app_.Guarded([&] {
        const Localizer& t = app_.texts;
        setWindowTitle(ToQString(t.Text(TextId::VoiceDialogTitle)));
        voicestatic->setText(ToQString(t.Text(TextId::VoicesLabel)));
        pitchstatic->setText(ToQString(t.Text(TextId::PitchLabel)));
        speedstatic->setText(ToQString(t.Text(TextId::SpeedLabel)));
        volumestatic->setText(ToQString(t.Text(TextId::VolumeLabel)));
        vyberhlasbitbtn->setText(ToQString(t.Text(TextId::ChooseVoiceButton)));
        closebitbtn->setText(ToQString(t.Text(TextId::CloseButton)));
    });
}

// Takes the engine's state into the controls without sending it back: an unblocked signal would
// call ChooseVoice or SetValue with what the engine has just reported. The row is compared after a
// refill, because clearing the list drops its current row.
void TForm4::Show(const InProcessVoiceState& state) {
    if (state.voices != shownVoices_) ShowVoices(state.voices);
    if (voicelist->currentRow() != state.chosenRow) {
        QSignalBlocker quiet(voicelist);
        voicelist->setCurrentRow(state.chosenRow);
    }
    for (VoiceAttribute attribute : {VoiceAttribute::Speed, VoiceAttribute::Pitch, VoiceAttribute::Volume}) {
        const InProcessVoiceState::Value& value = state.Of(attribute);
        QSlider* trackbar = TrackbarOf(attribute);
        QSignalBlocker quiet(trackbar);
        // The range goes first because a slider clamps its value: with the range still 0 to 10, a
        // position of 15 meant for 0 to 20 would end as 10. Setting the range can itself move the
        // old value, so the blocker covers both calls.
        trackbar->setRange(value.lowest, value.highest);
        trackbar->setValue(value.position);
        // Without an interval in the state, the trackbar keeps the one it had.
        if (value.tickInterval) trackbar->setTickInterval(*value.tickInterval);
    }
    for (QWidget* control : {static_cast<QWidget*>(speedtb), static_cast<QWidget*>(speedstatic),
                             static_cast<QWidget*>(pitchtb), static_cast<QWidget*>(pitchstatic),
                             static_cast<QWidget*>(volumetb), static_cast<QWidget*>(volumestatic)})
        control->setEnabled(state.valuesUsable);
}

// Leaves the list with no row chosen by this code; Show sets the row afterwards. The names are
// remembered so that the next Show with the same ones skips the refill.
void TForm4::ShowVoices(const std::vector<std::string>& names) {
    shownVoices_ = names;
    QSignalBlocker quiet(voicelist);
    voicelist->clear();
    for (const std::string& name : names) voicelist->addItem(ToQString(name));
    // Wide enough for the longest name at the desktop's font size, as far as the desktop has room.
    const int wanted = voicelist->sizeHintForColumn(0) + 2 * voicelist->frameWidth() +
                       voicelist->verticalScrollBar()->sizeHint().width() + 8;
    const int room = screen()->availableGeometry().width() - WindowFrameWidth(*this) - 40;
    // With 1310 pixels of room, a wanted 300 stays 300 and a wanted 1500 becomes 1310. The lower
    // bound of 0 keeps a negative width from reaching Qt when the room is less than nothing.
    voicelist->setMinimumWidth(std::max(0, std::min(wanted, room)));
}

// Volume leaves the switch for the final return, so every path gives a trackbar and callers need
// no null test.
QSlider* TForm4::TrackbarOf(VoiceAttribute attribute) const {
    switch (attribute) {
        case VoiceAttribute::Speed:
            return speedtb;
        case VoiceAttribute::Pitch:
            return pitchtb;
        case VoiceAttribute::Volume:
            break;
    }
    return volumetb;
}

// False while another window, such as a message box over the dialog, is the active one. Value
// changes then still reach the engine but are not spoken.
bool TForm4::Active() const {
    return isVisible() && QApplication::activeWindow() == this;
}

// Permission is checked before the engine is prepared. The list gets the focus before exec, so
// each opening starts there whatever control had it last; voicelistEnter stays silent for that
// move. exec returns once done has run, so the closing words are spoken with the dialog already
// hidden.
void TForm4::VoicesubmenuClick() {
    if (!app_.voice->VoiceAllowed()) {
        app_.messageBox(app_.texts.Text(TextId::VoiceNotAllowed));
        return;
    }
    app_.sapi4->PrepareVoice();
    voicelist->setFocus();
    if (exec() == QDialog::Accepted) {
        app_.sapi4->saveVoiceSettings();
        app_.sapi4->restoreVoiceSettings();
        app_.speech.speakAndWait(app_.texts.Text(TextId::VoiceSelected));
    } else {
        // Values tried while the dialog was open stay until the engine is re-created.
        app_.speech.speakAndWait(FromQString(mainWindow_.Title()));
    }
}

// With no current item the caption stands alone: caption "Voices" and item "Anna" give "Voices
// Anna", an empty list gives "Voices".
std::string TForm4::VoicesAnnouncement() const {
    std::string caption = SpokenCaption(FromQString(voicestatic->text()));
    QListWidgetItem* item = voicelist->currentItem();
    return item ? caption + " " + FromQString(item->text()) : caption;
}

// The flag is set last, so a focus event on the list while the opening words are spoken adds no
// second announcement.
void TForm4::FormActivate() {
    app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, VoicesAnnouncement());
    app_.speech.speakAndWait(app_.texts.Text(TextId::VoiceDialogTitle));
    app_.speech.speakAndWait(VoicesAnnouncement());
    voiceDialogActivated = true;
}

void TForm4::FormClose() {
    voiceDialogActivated = false;
}

// The list alone waits for the opening announcement; the trackbars and buttons announce any focus
// that eventFilter passes on.
void TForm4::voicelistEnter() {
    // The focus the list gets on opening comes before the opening announcement, which names the voice.
    if (!voiceDialogActivated) return;
    if (Active()) app_.speech.ResetSapi4();
    app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, VoicesAnnouncement());
    app_.speech.speakAndWait(VoicesAnnouncement());
}

// A caption "Pitch" with the trackbar at 5 gives "Pitch 5", the same text for display and speech.
void TForm4::AnnounceTrackbar(QLabel* label, QSlider* trackbar) {
    if (Active()) app_.speech.ResetSapi4();
    const std::string announcement = SpokenCaption(FromQString(label->text())) + " " + std::to_string(trackbar->value());
    app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, announcement);
    app_.speech.speakAndWait(announcement);
}

void TForm4::AnnounceCaption(const QString& caption) {
    if (Active()) app_.speech.ResetSapi4();
    app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, SpokenCaption(FromQString(caption)));
    app_.speech.speakAndWait(SpokenCaption(FromQString(caption)));
}

void TForm4::pitchtbEnter() { AnnounceTrackbar(pitchstatic, pitchtb); }
void TForm4::speedtbEnter() { AnnounceTrackbar(speedstatic, speedtb); }
void TForm4::volumetbEnter() { AnnounceTrackbar(volumestatic, volumetb); }
void TForm4::vyberhlasbitbtnEnter() { AnnounceCaption(vyberhlasbitbtn->text()); }
void TForm4::closebitbtnEnter() { AnnounceCaption(closebitbtn->text()); }

// The engine gets the value before the number is spoken. The position is read once, so the number
// spoken is the one that was set, even if the trackbar moves during the wait. The pitch and volume
// handlers follow the same order.
void TForm4::speedtbChange() {
    const int position = speedtb->value();
    app_.sapi4->SetValue(VoiceAttribute::Speed, position);
    if (Active()) app_.speech.speakAndWait(std::to_string(position));
}

void TForm4::pitchtbChange() {
    const int position = pitchtb->value();
    app_.sapi4->SetValue(VoiceAttribute::Pitch, position);
    if (Active()) app_.speech.speakAndWait(std::to_string(position));
}

void TForm4::volumetbChange() {
    const int position = volumetb->value();
    app_.sapi4->SetValue(VoiceAttribute::Volume, position);
    if (Active()) app_.speech.speakAndWait(std::to_string(position));
}

// The display is updated before the handler runs, since the handler returns only after its speech.
void TForm4::TrackbarChanged(QSlider* trackbar, void (TForm4::*handler)()) {
    // The display keeps showing the focused trackbar's caption with its new value.
    if (Active() && trackbar->hasFocus()) {
        QLabel* label = trackbar == pitchtb ? pitchstatic : trackbar == speedtb ? speedstatic : volumestatic;
        app_.brailleOwner.ShowAnnouncement(BrailleUser::VoiceDialog, SpokenCaption(FromQString(label->text())) + " " +
                                                                         std::to_string(trackbar->value()));
    }
    // Only the user moves a trackbar (the system's moves are shown silently):
    // this is a Qt boundary.
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        // An exception must not travel out through Qt's signal delivery, so it is reported here.
        app_.ReportError(e);
    }
}

// The flag is up before the base class handles the event, so the activation that follows finds it
// set.
void TForm4::showEvent(QShowEvent* event) {
    openingPending_ = true;
    ++openings_;
    QDialog::showEvent(event);
}

bool TForm4::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // Qt activates the window again after every switch between applications;
    // only the activation that follows showing the dialog announces it.
    if (event->type() == QEvent::WindowActivate && openingPending_) {
        // Cleared before the announcement is posted, so a second activation while it waits does
        // not post another.
        openingPending_ = false;
        // The announcement waits for its words, and a key may close the
        // dialog meanwhile: not inside Qt's activation, which would go on to
        // activate a window already closed and leave the next opening lost.
        // It takes its turn with the dialog's keys: a key pressed during it
        // silences it and is handled once it has returned.
        QTimer::singleShot(0, this, [this, opening = openings_] {
            // The count is captured by value: if showing 1 closes and showing 2 opens before this
            // runs, 1 no longer equals 2 and nothing is said. Visibility alone could not tell the
            // two apart.
            keySerializer_->Command([this, opening] {
                // Not when this showing has already closed (a later one announces itself).
                if (isVisible() && opening == openings_) app_.Guarded([this] { FormActivate(); });
            });
        });
    }
    return handled;
}

// Handles focus arriving at the six controls; other events take their normal way.
bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn) return QDialog::eventFilter(watched, event);
    // The focus coming back with the window's activation is no move of the user's.
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
        return QDialog::eventFilter(watched, event);
    // The control takes the focus first; its announcement follows.
    watched->event(event);
    app_.Guarded([&] {
        if (watched == voicelist) voicelistEnter();
        else if (watched == pitchtb) pitchtbEnter();
        else if (watched == speedtb) speedtbEnter();
        else if (watched == volumetb) volumetbEnter();
        else if (watched == vyberhlasbitbtn) vyberhlasbitbtnEnter();
        else if (watched == closebitbtn) closebitbtnEnter();
    });
    // The control has already handled the event above; returning false would deliver it a second
    // time.
    return true;
}

// Both buttons and Esc end here. The pending flag is dropped in case the dialog closes before it
// was ever activated. The braille owner is told after the base class has hidden the dialog,
// because whether this dialog counts as open is judged by its visibility.
void TForm4::done(int result) {
    openingPending_ = false;
    FormClose();
    QDialog::done(result);
    app_.brailleOwner.Closed(BrailleUser::VoiceDialog);
}

}  // namespace tav
