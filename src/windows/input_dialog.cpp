#include "windows/input_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "app/application.h"
#include "keyboard/answer_keys.h"
#include "keyboard/chord.h"
#include "platform/key_state.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_text.h"
#include "windows/dialog_button.h"
#include "windows/key_serializer.h"
#include "windows/main_window_view.h"

namespace tav {

void InputEdit::keyPressEvent(QKeyEvent* event) {
    bool letEditAct = form_.inputeditKeyDown(*event);
    if (letEditAct) QLineEdit::keyPressEvent(event);
    form_.RunAfterKey();
}

void InputEdit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    form_.inputeditKeyUp(*event);
}

void InputEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Qt gives the focus back when the dialog is re-activated (after the
    // virtual screen or a message box closes); that is no entry of the user's.
    if (event->reason() == Qt::ActiveWindowFocusReason && form_.inputFocusSeen) return;
    form_.inputeditEnter();
}

void InputEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    form_.keyStateLost();
}

void InputEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A text being composed is only shown; what is committed is typed.
    if (event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    form_.inputeditComposed(*event);
}

TForm2::TForm2(Application& app, MainWindowView& mainWindow)
    : QDialog(mainWindow.Widget()), app_(app), mainWindow_(mainWindow) {
    setObjectName("TForm2");
    inputedit = new InputEdit(*this, this);
    inputedit->setObjectName("inputedit");
    Enterbitbtn = NewDialogButton(this, "Enterbitbtn", true);
    exitprogrambtn = NewDialogButton(this, "exitprogrambtn");

    auto* row = new QHBoxLayout(this);
    row->addWidget(inputedit, 2);
    row->addWidget(Enterbitbtn, 1);
    row->addWidget(exitprogrambtn, 1);
    setTabOrder(inputedit, Enterbitbtn);
    setTabOrder(Enterbitbtn, exitprogrambtn);

    connect(Enterbitbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(exitprogrambtn, &QPushButton::clicked, this, [this] { app_.Guarded([this] { exitprogrambtnClick(); }); });
    Enterbitbtn->installEventFilter(this);
    exitprogrambtn->installEventFilter(this);

    // Every key-down silences speech first; one that must wait for the
    // handler before it does that at once, so the handler's wait ends.
    keySerializer = new KeySerializer(
        app_.keyTurns, [this] { app_.Guarded([this] { app_.speech.stopSpeech(); }); }, mainWindow_.Widget(), this);
    for (QObject* control : {static_cast<QObject*>(inputedit), static_cast<QObject*>(Enterbitbtn),
                             static_cast<QObject*>(exitprogrambtn)})
        keySerializer->Watch(control);

    // Every change of the answer or move of the caret, whatever made it.
    auto showBraille = [this] {
        if (isVisible() && inputedit->hasFocus()) ShowBraille();
    };
    connect(inputedit, &QLineEdit::textChanged, this, showBraille);
    connect(inputedit, &QLineEdit::cursorPositionChanged, this, showBraille);

    // FormCreate
    setWindowTitle(ToQString(app_.texts.Text(TextId::EnterData)));
    Enterbitbtn->setText(ToQString(app_.texts.Text(TextId::OkButton)));
    exitprogrambtn->setText(ToQString(app_.texts.Text(TextId::ExitProgramButton)));
    app_.chord.savedPrefix.clear();
}

std::string TForm2::Text() const {
    return FromQString(inputedit->text());
}

bool TForm2::Ask(std::string& answer) {
    // A screen reader names the answer box by the question and reads what
    // else was printed since the last answer with the dialog.
    QStringList printed = mainWindow_.TakePrintedLines();
    const QString question = ToQString(app_.runtime.CurrentLine());
    if (!printed.isEmpty() && printed.back() == question) printed.removeLast();
    inputedit->setAccessibleName(question);
    setAccessibleDescription(printed.join('\n'));
    inputedit->clear();
    inputedit->setFocus();
    const int result = exec();
    answer = Text();
    return result == QDialog::Accepted;
}

void TForm2::keyStateLost() {
    app_.keys.Clear();
}

void TForm2::ShowBraille() {
    app_.brailleOwner.ShowAnswer(Text(), inputedit->cursorPosition());
}

void TForm2::BrailleInputArrived(const BrailleInput& input) {
    auto postKey = [this](Qt::Key key, const QString& text) {
        QApplication::postEvent(inputedit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QApplication::postEvent(inputedit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    };
    switch (input.kind) {
        case BrailleInput::Kind::Backspace:
            postKey(Qt::Key_Backspace, QString(QChar(8)));
            return;
        case BrailleInput::Kind::Enter:
            postKey(Qt::Key_Return, QString(QChar(13)));
            return;
        case BrailleInput::Kind::Character:
            keySerializer->Command([this, text = input.text] {
                app_.Guarded([&] {
                    if (!isVisible()) return;
                    app_.speech.stopSpeech();
                    inputedit->setFocus();
                    inputedit->insert(ToQString(text));
                    app_.speech.speakKey(text);
                });
            });
            return;
        case BrailleInput::Kind::Route:
            keySerializer->Command([this, offset = input.offset] {
                app_.Guarded([&] {
                    if (!isVisible() || !inputedit->hasFocus()) return;
                    const std::string answer = Text();
                    const int length = static_cast<int>(answer.size());
                    const int caret = std::min(offset, length);
                    app_.speech.stopSpeech();
                    inputedit->setCursorPosition(caret);
                    if (caret < length) app_.speech.speakKey(std::string(1, answer[caret]));
                    else app_.runtime.Click(2);
                });
            });
            return;
    }
}

namespace {

AnswerKey AnswerKeyOf(const QKeyEvent& event) {
    AnswerKey key;
    key.virtualKey = VirtualKeyOf(event.key());
    key.alt = event.modifiers() & Qt::AltModifier;
    key.ctrl = event.modifiers() & Qt::ControlModifier;
    // What the key types under the current keyboard state.
    key.typed = KeyEventText(event);
    return key;
}

}  // namespace

bool TForm2::inputeditKeyDown(QKeyEvent& event) {
    afterKey_.clear();
    bool letEditAct = true;
    app_.Guarded([&] {
        const AnswerKey key = AnswerKeyOf(event);
        app_.keys.Press(key.virtualKey);
        app_.speech.stopSpeech();

        const AnswerKeyDown down =
            AnswerKeyDownSteps(Text(), inputedit->cursorPosition(), key, app_.chord.brailleKeysOn);
        for (const AnswerStep& step : down.now) Do(step);
        for (const AnswerStep& step : down.after) afterKey_.push_back([this, step] { Do(step); });

        // The braille keyboard's key press: the chord so far is previewed by its first character.
        if (down.chord) {
            letEditAct = down.editActs;
            app_.chord.chordDots.clear();
            CaptureChord(app_.chord, app_.keys);
            const std::string pendingBrailleText = PreviewChord(app_.chord, app_.braille);
            if (!pendingBrailleText.empty()) {
                std::string preview(1, pendingBrailleText[0]);
                afterKey_.push_back([this, preview] { app_.speech.speakKey(preview); });
            }
        }
    });
    return letEditAct;
}

void TForm2::RunAfterKey() {
    auto actions = std::move(afterKey_);
    afterKey_.clear();
    for (auto& action : actions) {
        if (!app_.Guarded(action)) break;
    }
}

void TForm2::inputeditKeyUp(QKeyEvent& event) {
    if (event.isAutoRepeat()) return;  // a held chord must not end early
    app_.Guarded([&] {
        const AnswerKey key = AnswerKeyOf(event);
        app_.keys.Release(key.virtualKey);
        if (app_.chord.brailleKeysOn) TypeChord();
        for (const AnswerStep& step : AnswerKeyUpSteps(Text(), inputedit->cursorPosition(), key, inputEdgeReached))
            Do(step);
    });
}

void TForm2::TypeChord() {
    const std::string pendingBrailleText = CommitChord(app_.chord, app_.braille);
    if (pendingBrailleText.empty()) return;
    QString insert = ToQString(pendingBrailleText);
    int caret = inputedit->cursorPosition();
    QString text = inputedit->text();
    text.insert(caret, insert);
    inputedit->setText(text);
    inputedit->setCursorPosition(caret + insert.size());
}

void TForm2::Do(const AnswerStep& step) {
    switch (step.kind) {
        // A signal that cannot sound is told (once: the runtime leaves it out
        // afterwards), and the key's own words still follow.
        case AnswerStep::Kind::Click:
            app_.Guarded([this] { app_.runtime.Click(2); });
            return;
        case AnswerStep::Kind::Beep:
            app_.Guarded([this] { app_.runtime.Beep(); });
            return;
        case AnswerStep::Kind::SpeakKey:
            app_.speech.speakKey(step.text);
            return;
        case AnswerStep::Kind::SpeakWord:
            app_.speech.speakAndWait(step.text);
            return;
        case AnswerStep::Kind::ReadAnswer:
            app_.speech.speakAndWait(TextOrEmptyLine(app_.texts, step.text));
            return;
        case AnswerStep::Kind::OpenVirtualScreen:
            app_.OpenVirtualScreen();
            return;
        case AnswerStep::Kind::EndAtOnce:
            app_.EndAtOnce();
            return;
    }
}

void TForm2::inputeditEnter() {
    app_.Guarded([&] {
        app_.chord.currentPrefix.clear();
        ShowBraille();
        if (!inputFocusSeen) {
            inputFocusSeen = true;
            return;
        }
        app_.speech.stopSpeech();
        app_.speech.speakAndWait(TextOrEmptyLine(app_.texts, Text()));
    });
}

void TForm2::inputeditComposed(const QInputMethodEvent& event) {
    // Its turn with the keys, as a key press: it stops the speech of the one before.
    keySerializer->Command([this, event = std::shared_ptr<QInputMethodEvent>(event.clone())] {
        app_.Guarded([&] {
            if (!isVisible()) return;
            app_.speech.stopSpeech();
            inputedit->QLineEdit::inputMethodEvent(event.get());
            // Each character with its key text; one the code page lacks has none.
            for (const QChar c : event->commitString()) {
                const std::string typed = FromQString(QString(c));
                if (typed != "?" || c == u'?') app_.speech.speakKey(typed);
            }
        });
    });
}

void TForm2::AnnounceButton(QPushButton* button) {
    app_.Guarded([&] {
        app_.speech.stopSpeech();
        inputFocusSeen = true;
        const std::string caption = SpokenCaption(FromQString(button->text()));
        app_.brailleOwner.ShowAnnouncement(BrailleUser::InputDialog, caption);
        app_.speech.speakAndWait(caption);
    });
}

void TForm2::exitprogrambtnClick() {
    app_.EndAtOnce();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        if (watched == Enterbitbtn) EnterbitbtnEnter();
        else if (watched == exitprogrambtn) exitprogrambtnEnter();
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // A window manager takes Alt+F4 and the close box for itself and sends a
    // close request: it must end as Alt+F4 in the dialog does, never leave the
    // run to go on with the previous answer.
    if (isVisible()) {
        event->ignore();
        app_.EndAtOnce();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::done(int result) {
    // FormClose
    inputFocusSeen = false;
    app_.chord.currentPrefix.clear();
    app_.keys.Clear();
    QDialog::done(result);
    app_.brailleOwner.Closed(BrailleUser::InputDialog);
}

}  // namespace tav
