#include "windows/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <functional>

#include "app/application.h"
#include "app/in_process_voice.h"
#include "app/voice_session.h"
#include "keyboard/key_codes.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/qt/blocked_close.h"
#include "platform/read_file.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/screen_area.h"
#include "runtime/tavprog.h"
#include "windows/key_serializer.h"
#include "windows/screen_fit.h"
#include "windows/screen_mirror.h"

namespace tav {

TForm1::TForm1(Application& app, DialogOpener& dialogs) : app_(app), dialogs_(dialogs) {
    printmemo = new QPlainTextEdit(this);
    printmemo->setReadOnly(true);
    printmemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    printmemo->setObjectName("printmemo");
    setCentralWidget(printmemo);
    RefitScrollBarsOnResize(*printmemo);
    screen_ = std::make_unique<ScreenMirror>(*printmemo);

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    connect(Timer, &QTimer::timeout, this, [this] { app_.Guarded([this] { TimerTimer(); }); });

    CreateMenus();
    // The desktop's size until the settings file is read.
    ApplyScreenFont(0);

    // Key preview: the window sees every key before printmemo does.
    printmemo->installEventFilter(this);
    installEventFilter(this);
    // Installed last, so it sees each key first and lets it on to the handlers in turn.
    keySerializer = new KeySerializer(
        app_.keyTurns, [this] { app_.Guarded([this] { SilenceForKey(); }); }, this, this);
    keySerializer->Watch(printmemo);
    keySerializer->Watch(this);
}

TForm1::~TForm1() = default;

void TForm1::CreateMenus() {
    Programmenu = menuBar()->addMenu(QString());
    Startsubmenu = Programmenu->addAction(QString());
    Startsubmenu->setShortcut(QKeySequence("Ctrl+S"));
    exitsubmenu = Programmenu->addAction(QString());

    settingsmenu = menuBar()->addMenu(QString());
    braillekeyboarditem = settingsmenu->addAction(QString());
    braillekeyboarditem->setShortcut(QKeySequence("Ctrl+B"));
    braillekeyboarditem->setCheckable(true);
    soundssubmenu = settingsmenu->addAction(QString());
    soundssubmenu->setShortcut(QKeySequence("Ctrl+D"));
    Voicesubmenu = settingsmenu->addAction(QString());
    Voicesubmenu->setShortcut(QKeySequence("Ctrl+H"));
    usesapi5submenu = settingsmenu->addAction(QString());
    usesapi5submenu->setShortcut(QKeySequence("Ctrl+P"));
    usesapi5submenu->setCheckable(true);
    environmentsubmenu = settingsmenu->addAction(QString());
    environmentsubmenu->setShortcut(QKeySequence("Ctrl+E"));

    helpmenu = menuBar()->addMenu(QString());
    aboutsubmenu = helpmenu->addAction(QString());

    struct Named {
        QObject* object;
        const char* name;
    } names[] = {{Programmenu, "Programmenu"}, {Startsubmenu, "Startsubmenu"}, {exitsubmenu, "exitsubmenu"},
                 {settingsmenu, "settingsmenu"}, {braillekeyboarditem, "braillekeyboarditem"},
                 {soundssubmenu, "soundssubmenu"}, {Voicesubmenu, "Voicesubmenu"},
                 {usesapi5submenu, "usesapi5submenu"}, {environmentsubmenu, "environmentsubmenu"},
                 {helpmenu, "helpmenu"}, {aboutsubmenu, "aboutsubmenu"}};
    for (auto& n : names) n.object->setObjectName(n.name);

    connect(Startsubmenu, &QAction::triggered, this, [this] { StartsubmenuClick(); });
    connect(exitsubmenu, &QAction::triggered, this, [this] { app_.Guarded([this] { exitsubmenuClick(); }); });
    // The settings commands wait (their signals, their dialogs' words) and
    // come by shortcuts that repeat when held: they take their turn with the
    // window's keys. A run and the Exit command act at once.
    auto inTurn = [this](QAction* action, std::function<void()> command) {
        connect(action, &QAction::triggered, this, [this, action, command](bool checked) {
            keySerializer->Command([this, action, checked, command] {
                // A switch that waited for its turn acts on the mark its own use gave.
                if (action->isCheckable()) action->setChecked(checked);
                app_.Guarded(command);
            });
        });
    };
    inTurn(braillekeyboarditem, [this] { braillekeyboarditemClick(); });
    inTurn(usesapi5submenu, [this] { usesapi5submenuClick(); });
    inTurn(aboutsubmenu, [this] { aboutsubmenuClick(); });
    inTurn(Voicesubmenu, [this] { dialogs_.OpenVoiceDialog(); });
    inTurn(soundssubmenu, [this] { dialogs_.OpenSoundsDialog(); });
    inTurn(environmentsubmenu, [this] { dialogs_.OpenEnvironmentDialog(); });
    AddScreenFontKeys(*this, [this](int steps) {
        keySerializer->Command([this, steps] { app_.Guarded([this, steps] { StepScreenFont(steps); }); });
    });
    // Qt drops the close box's request while a modal dialog blocks the window.
    new BlockedCloseRequests(
        *this, [this] { return windowHandle(); }, [this] { app_.Guarded([this] { CloseWhileBlocked(); }); });
}

void TForm1::SetCaptions() {
    const Localizer& t = app_.texts;
    std::string exe = QFileInfo(QString::fromStdString(app_.options.executablePath)).fileName().toStdString();
    std::string title = exe.substr(0, exe.find('.'));
    setWindowTitle(QString::fromStdString(title) + " - " + ToQString(t.Text(TextId::ProductName)));
    printmemo->setAccessibleName(ToQString(t.Text(TextId::ScreenTitle)));
    Programmenu->setTitle(ToQString(t.Text(TextId::ProgramMenu)));
    Startsubmenu->setText(ToQString(t.Text(TextId::RunItem)));
    exitsubmenu->setText(ToQString(t.Text(TextId::ExitItem)));
    settingsmenu->setTitle(ToQString(t.Text(TextId::SettingsMenu)));
    Voicesubmenu->setText(ToQString(t.Text(TextId::VoiceItem) + "..."));
    usesapi5submenu->setText(ToQString(t.Text(TextId::UseSystemVoiceItem)));
    environmentsubmenu->setText(ToQString(t.Text(TextId::EnvironmentItem) + "..."));
    soundssubmenu->setText(ToQString(t.Text(TextId::SoundsItem) + "..."));
    braillekeyboarditem->setText(ToQString(t.Text(TextId::BrailleKeyboardItem)));
    helpmenu->setTitle(ToQString(t.Text(TextId::HelpMenu)));
    aboutsubmenu->setText(ToQString(t.Text(TextId::AboutItem)));
}

void TForm1::ShowStartUpSettings() {
    usesapi5submenu->setChecked(app_.voice->SystemVoiceInUse());
    braillekeyboarditem->setChecked(app_.chord.brailleKeysOn);
    Voicesubmenu->setEnabled(app_.voice->VoiceAllowed() && !app_.voice->SystemVoiceInUse());
    ApplyScreenFont(app_.settings.ReadScreenFontSize());
}

void TForm1::ApplyScreenFont(int points) {
    screenPoints_ = points > 0 ? std::clamp(points, kSmallestScreenPoints, kLargestScreenPoints)
                               : DefaultScreenPoints(QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                                     logicalDpiY());
    const QFont font = FixedScreenFont(screenPoints_);
    printmemo->setFont(font);
    // All 80 columns and 24 lines of the screen where the desktop has room;
    // otherwise the window fits the desktop and the screen scrolls.
    const QSize wanted = ScreenAreaSize(font, printmemo->frameWidth(), printmemo->document()->documentMargin(),
                                        RuntimeState::kScreenWidth, RuntimeState::kScreenHeight);
    const QSize around(WindowFrameWidth(*this), WindowFrameHeight(*this) + menuBar()->sizeHint().height());
    printmemo->setMinimumSize(FitScreenArea(wanted, screen()->availableGeometry().size(), around));
    // The layout would bring the window's least size (which bounds a
    // resize) up to date only in the next pass of the event loop.
    layout()->invalidate();
    layout()->activate();
    if (!isMaximized() && !isFullScreen()) resize(minimumSizeHint());
    KeepOnScreen(*this);
}

void TForm1::StepScreenFont(int steps) {
    ApplyScreenFont(SteppedScreenPoints(screenPoints_, steps));
    app_.settings.WriteScreenFontSize(screenPoints_);
    // Outside a run the user's voice may not be made yet; the size is said in it, as a run would.
    if (!app_.voice->CanSpeak() && !app_.voice->SystemVoiceInUse() && app_.voice->VoiceAllowed())
        app_.sapi4->PrepareVoice();
    app_.speech.speakAndWait(FormatText(app_.texts.languageBase, TextId::ScreenFontSize,
                                        {std::to_string(screenPoints_)}));
}

void TForm1::CloseWhileBlocked() {
    // A run ends with the process, as the close box does then.
    if (running_) {
        close();
        return;
    }
    // Otherwise the dialogs on top close as their own close boxes would, and
    // the window after them.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this) {
        close();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        connect(
            dialog, &QDialog::finished, this,
            [this] { QMetaObject::invokeMethod(this, [this] { app_.Guarded([this] { CloseWhileBlocked(); }); }, Qt::QueuedConnection); },
            Qt::SingleShotConnection);
    }
    modal->close();
}

void TForm1::RefreshScreen() {
    if (screenFlushPosted_) return;
    screenFlushPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { FlushScreen(); }, Qt::QueuedConnection);
}

void TForm1::FlushScreen() {
    screenFlushPosted_ = false;
    const auto& state = app_.runtime.state;
    screen_->Show(state.screen, state.screenCursor.GetRow(), state.screenCursor.GetCol());
}

void TForm1::ScreenEntered() {
    // After the screen reader has told the focus: the lines printed while the
    // screen had none (after the last answer, at the end of a run), which it
    // could not follow as they came.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!printmemo->hasFocus()) return;
            const QStringList printed = TakePrintedLines();
            if (!printed.isEmpty()) printmemo->setAccessibleDescription(printed.join('\n'));
        },
        Qt::QueuedConnection);
}

void TForm1::ScreenLeft() {
    // Emptied while the screen still has the focus, so that a screen reader
    // tells the same lines again when they come again.
    if (!printmemo->accessibleDescription().isEmpty()) printmemo->setAccessibleDescription(QString());
}

QStringList TForm1::TakePrintedLines() {
    FlushScreen();
    return screen_->TakeWritten();
}

void TForm1::SetRunItemsEnabled(bool enabled) {
    Startsubmenu->setEnabled(enabled);
    soundssubmenu->setEnabled(enabled);
    environmentsubmenu->setEnabled(enabled);
    Voicesubmenu->setEnabled(enabled);
    usesapi5submenu->setEnabled(enabled);
    helpmenu->setEnabled(enabled);
    aboutsubmenu->setEnabled(enabled);  // the Help menu's item goes with it
}

void TForm1::StartsubmenuClick() {
    if (running_ || !Startsubmenu->isEnabled()) return;
    running_ = true;
    // The run may start inside a key handler's wait; its keys must not wait for that handler.
    KeySerializer::Scope keysDuringTheRun(*keySerializer);
    try {
        SetRunItemsEnabled(false);
        if (!app_.voice->SystemVoiceInUse() && app_.voice->VoiceAllowed()) app_.sapi4->PrepareVoice();
        // Only opened, as a check that it can be read; a FIFO in its place must not hold the run.
        int dataError = 0;
        Descriptor dataFile(OpenPlainFile("data.dta", dataError));
        if (dataFile.get() < 0 && dataError != ENOENT) {
            throw FileError(TextId::FileUnreadable, "data.dta", dataError);
        }
        app_.programStarted = true;
        app_.runtime.ResetRunState();
        RunProgram(app_.runtime);
        app_.runtime.PrintText(app_.texts.Text(TextId::Ready), 0);
        SetRunItemsEnabled(true);
    } catch (const std::exception& e) {
        // The items stay disabled: the run ended in an error.
        running_ = false;
        app_.ReportError(e);
        return;
    }
    running_ = false;
}

void TForm1::exitsubmenuClick() {
    if (Startsubmenu->isEnabled() && !running_) {
        // The close handler saves the image; saving here too would report a failure twice.
        close();
        return;
    }
    app_.EndAtOnce();
}

void TForm1::closeEvent(QCloseEvent* event) {
    app_.SaveRamImageReported();
    try {
        app_.platform.sound->Release();
    } catch (...) {
        // Freeing the sound objects at the end may fail; the end goes on.
    }
    // Closing while a program runs ends the run and the process together.
    if (running_) app_.endProcess(0);
    event->accept();
}

void TForm1::ShowAtStart() {
    show();
    printmemo->setFocus();
}

void TForm1::StartNoteTimer(int ms) {
    Timer->setInterval(ms);
    Timer->start();
}

void TForm1::StopNoteTimer() {
    Timer->stop();
}

void TForm1::SystemVoiceOff() {
    usesapi5submenu->setChecked(false);
    if (Startsubmenu->isEnabled()) Voicesubmenu->setEnabled(app_.voice->VoiceAllowed());
}

void TForm1::SystemVoiceOn() {
    usesapi5submenu->setChecked(true);
    if (Startsubmenu->isEnabled()) Voicesubmenu->setEnabled(false);
}

QFont TForm1::ScreenFont() const {
    return printmemo->font();
}

bool TForm1::SystemVoiceChosen() const {
    return app_.voice->SystemVoiceChosen();
}

void TForm1::SetVoiceSettingsEnabled(bool enabled) {
    Voicesubmenu->setEnabled(enabled);
}

void TForm1::aboutsubmenuClick() {
    dialogs_.OpenAboutBox();
}

namespace {

// The signal of the main window's two switches: rising when one comes on,
// falling when it goes off. A note that fails is reported; the other still sounds.
void PlaySwitchSignal(Application& app, bool on) {
    app.PlaySignal(on ? 400 : 600, 3, 50);
    app.PlaySignal(on ? 600 : 400, 3, 50);
}

}  // namespace

void TForm1::braillekeyboarditemClick() {
    // The action has already toggled its own check mark; the figure follows the new state.
    PlaySwitchSignal(app_, braillekeyboarditem->isChecked());
    app_.chord.brailleKeysOn = braillekeyboarditem->isChecked();
    app_.settings.SaveSettings(CurrentGeneralSettings(app_.voice->VoiceAllowed(), app_.runtime.state, app_.chord,
                                                      app_.voice->SystemVoiceChosen()));
}

void TForm1::usesapi5submenuClick() {
    // The command turns the voice in use around; the session decides and the
    // menu shows what it decided.
    const bool on = !app_.voice->SystemVoiceInUse();
    if (!app_.voice->UseSystemVoice(on)) return;
    PlaySwitchSignal(app_, on);
}

void TForm1::TimerTimer() {
    app_.runtime.TimerTimer();
    Timer->stop();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    app_.Guarded([&] {
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                int virtualKey = VirtualKeyOf(key->key());
                app_.keys.Press(virtualKey);
                FormKeyDown(virtualKey, key->modifiers() & Qt::ShiftModifier, key->modifiers() & Qt::AltModifier);
                std::string text = KeyEventText(*key);
                if (!text.empty()) FormKeyPress(text[0]);
                break;
            }
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->isAutoRepeat()) break;  // a held chord must not end early
                int virtualKey = VirtualKeyOf(key->key());
                app_.keys.Release(virtualKey);
                FormKeyUp(virtualKey);
                break;
            }
            case QEvent::FocusOut:
                if (watched == printmemo) ScreenLeft();
                app_.keys.Clear();
                break;
            case QEvent::WindowDeactivate:
                app_.keys.Clear();
                break;
            case QEvent::FocusIn:
                if (watched == printmemo) ScreenEntered();
                break;
            default:
                break;
        }
    });
    if (watched == printmemo && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // printmemo acts on the key after the window has seen it, and the key
        // ends there: a key it leaves unused would reach the window a second time.
        static_cast<QObject*>(printmemo)->event(event);
        event->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormKeyDown(int virtualKey, bool shift, bool alt) {
    auto& state = app_.runtime.state;
    if (app_.chord.brailleKeysOn) app_.chord.chordDots.clear();
    SilenceForKey();
    KeyDownCode code = MainKeyDownCode(virtualKey, shift, alt);
    switch (code.kind) {
        case KeyDownCode::Set:
            state.keyBuffer = code.text;
            return;
        case KeyDownCode::Empty:
            state.keyBuffer.clear();
            return;
        case KeyDownCode::EndProcess:
            app_.EndAtOnce();
            return;
        case KeyDownCode::CursorKey:
        case KeyDownCode::Unchanged:
            break;
    }
    if (virtualKey < vk::Left || virtualKey > vk::Down) return;
    unsigned char cursor = CursorKeyCode(app_.keys, shift);
    state.keyBuffer = std::string(1, static_cast<char>(cursor));
    // Up or Down alone (no Shift, no Space) after a run opens the virtual screen.
    if (CursorKeyOpensVirtualScreen(cursor, app_.programStarted)) app_.OpenVirtualScreen();
}

void TForm1::SilenceForKey() {
    app_.speech.stopSpeech();
    auto& state = app_.runtime.state;
    if (state.noteSounding) {
        state.noteSounding = false;
        Timer->stop();
    }
}

void TForm1::FormKeyPress(char key) {
    pendingKeyText_ = std::string(1, key);
    if (app_.chord.brailleKeysOn) CaptureChord(app_.chord, app_.keys);
}

void TForm1::FormKeyUp(int virtualKey) {
    if (app_.chord.brailleKeysOn) pendingKeyText_ = CompleteChord(app_.chord, app_.braille);
    if (ReleaseStoresTypedText(virtualKey)) app_.runtime.state.keyBuffer = pendingKeyText_;
    pendingKeyText_.clear();
}

}  // namespace tav
