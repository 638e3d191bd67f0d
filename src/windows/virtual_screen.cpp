#include "windows/virtual_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/voice_session.h"
#include "platform/key_state.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/screen_area.h"
#include "windows/key_serializer.h"
#include "windows/main_window_view.h"
#include "windows/screen_fit.h"

namespace tav {

namespace {

constexpr double kForbiddingAddress = 50730;
constexpr int kEdgeClick = 16;

}  // namespace

void VirtualScreenMemo::keyPressEvent(QKeyEvent* event) {
    form_.virtualscrmemoKeyDown(*event);
    if (event->key() == Qt::Key_Escape) {
        // Already closed by the handler; the dialog must not close a second time.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void VirtualScreenMemo::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    form_.virtualscrmemoKeyUp(*event);
}

TForm6::TForm6(Application& app, MainWindowView& mainWindow)
    : QDialog(mainWindow.Widget()), app_(app), mainWindow_(mainWindow) {
    setObjectName("TForm6");
    virtualscrmemo = new VirtualScreenMemo(*this, this);
    virtualscrmemo->setObjectName("virtualscrmemo");
    virtualscrmemo->setReadOnly(true);
    // Read-only text areas take no keys by default; the review walks with the caret.
    virtualscrmemo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    virtualscrmemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    virtualscrmemo->setUndoRedoEnabled(false);
    RefitScrollBarsOnResize(*virtualscrmemo);

    closebitbtn = new QPushButton(this);
    closebitbtn->setObjectName("closebitbtn");
    closebitbtn->setAutoDefault(false);
    closebitbtn->setDefault(false);
    closebitbtn->setFocusPolicy(Qt::ClickFocus);
    connect(closebitbtn, &QPushButton::clicked, this, &QDialog::reject);

    column_ = new QVBoxLayout(this);
    column_->addWidget(virtualscrmemo, 1);
    column_->addWidget(closebitbtn, 0, Qt::AlignRight);
    TakeScreenFont();

    // A key that must wait for the handler before it stops speech at once, as every key-down here does.
    keySerializer_ = new KeySerializer(
        app_.keyTurns,
        [this] {
            app_.Guarded([this] {
                if (app_.voice->CanSpeak()) app_.speech.stopSpeech();
            });
        },
        mainWindow_.Widget(), this);
    keySerializer_->Watch(virtualscrmemo);
    AddScreenFontKeys(*this, [this](int steps) {
        keySerializer_->Command([this, steps] {
            app_.Guarded([this, steps] {
                mainWindow_.StepScreenFont(steps);
                TakeScreenFont();
            });
        });
    });
    connect(virtualscrmemo, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (isVisible()) ShowBraille();
    });

    // FormCreate
    setWindowTitle(ToQString(app_.texts.Text(TextId::ScreenTitle)));
    virtualscrmemo->setAccessibleName(windowTitle());
    closebitbtn->setText(ToQString(app_.texts.Text(TextId::CloseButton)));
}

void TForm6::TakeScreenFont() {
    virtualscrmemo->setFont(mainWindow_.ScreenFont());
    // Wide and tall enough for the whole 24x80 screen, and the row after its
    // final line break, where the desktop has room; otherwise the dialog fits
    // the desktop, its Close button in sight, and the copy scrolls.
    const QSize wanted = ScreenAreaSize(virtualscrmemo->font(), virtualscrmemo->frameWidth(),
                                        virtualscrmemo->document()->documentMargin(), RuntimeState::kScreenWidth,
                                        RuntimeState::kScreenHeight + 1);
    const QMargins margins = column_->contentsMargins();
    const QSize around(WindowFrameWidth(*this) + margins.left() + margins.right(),
                       WindowFrameHeight(*this) + margins.top() + margins.bottom() + column_->spacing() +
                           closebitbtn->sizeHint().height());
    virtualscrmemo->setMinimumSize(FitScreenArea(wanted, screen()->availableGeometry().size(), around));
    // The layout would bring the window's least size (which bounds a
    // resize) up to date only in the next pass of the event loop.
    column_->invalidate();
    column_->activate();
    if (!isMaximized() && !isFullScreen()) resize(minimumSizeHint());
    KeepOnScreen(*this);
}

void TForm6::PlayOpeningSound() {
    // The two notes sound together, as one statement; a failure is reported and the review goes on.
    app_.Guarded([this] { app_.runtime.Sound({300, 450}, 5, 100); });
}

void TForm6::OpenVirtualScreen() {
    if (app_.runtime.Peek(kForbiddingAddress) == 1) return;
    app_.runtime.state.keyBuffer.clear();

    TakeScreenFont();
    virtualscrmemo->setFocus();
    review_ = ReviewText(app_.runtime.ScreenText());
    QStringList rows;
    for (const auto& row : review_.DisplayRows()) rows << ToQString(row);
    virtualscrmemo->setPlainText(rows.join('\n'));
    virtualscrmemo->moveCursor(QTextCursor::Start);
    ShowBraille();

    PlayOpeningSound();
    app_.speech.speakText(app_.texts.Text(TextId::ScreenTitle));

    // As a modal window should, hand the activation back to the window the
    // review was opened from; the desktop may otherwise leave none active.
    QPointer<QWidget> opener = QApplication::activeWindow();
    const int result = exec();
    if (opener && opener->isVisible()) opener->activateWindow();
    if (result == QDialog::Rejected) {
        PlayOpeningSound();
        app_.speech.speakAndWait(app_.texts.Text(TextId::EndOfScreen));
    }
}

void TForm6::ShowBraille() {
    const int offset = CaretOffset();
    app_.brailleOwner.ShowReview(review_.Line(review_.LineOf(offset)), review_.ColumnOf(offset) - 1);
}

void TForm6::RouteReview(int offset) {
    keySerializer_->Command([this, offset] {
        app_.Guarded([&] {
            if (!isVisible()) return;
            const QTextBlock row = virtualscrmemo->document()->findBlockByNumber(virtualscrmemo->textCursor().blockNumber());
            if (!row.isValid()) return;
            QTextCursor caret = virtualscrmemo->textCursor();
            caret.setPosition(row.position() + std::clamp(offset, 0, row.length() - 1));
            virtualscrmemo->setTextCursor(caret);
            auto& speech = app_.speech;
            if (!app_.voice->CanSpeak()) return;
            speech.stopSpeech();
            speech.speakKey(std::string(1, review_.CharAt(CaretOffset())));
        });
    });
}

int TForm6::CaretOffset() const {
    const QTextCursor caret = virtualscrmemo->textCursor();
    return review_.OffsetOf(caret.blockNumber(), caret.positionInBlock());
}

void TForm6::virtualscrmemoKeyDown(QKeyEvent& event) {
    const int virtualKey = VirtualKeyOf(event.key());
    app_.Guarded([&] {
        app_.keys.Press(virtualKey);
        auto& speech = app_.speech;
        if (app_.voice->CanSpeak()) {
            speech.stopSpeech();
            if (virtualKey == vk::F2) {
                speech.speakAndWait(PositionReport(review_, CaretOffset(), app_.texts.Text(TextId::LineWord),
                                                   app_.texts.Text(TextId::ColumnWord)));
            }
        }
    });
    if (virtualKey == vk::Escape) done(QDialog::Rejected);
}

void TForm6::virtualscrmemoKeyUp(QKeyEvent& event) {
    // A held key repeats its press, not its release.
    if (event.isAutoRepeat()) return;
    app_.Guarded([&] {
        const int virtualKey = VirtualKeyOf(event.key());
        app_.keys.Release(virtualKey);
        auto& speech = app_.speech;
        if (!app_.voice->CanSpeak()) return;

        const int offset = CaretOffset();
        const bool ctrl = event.modifiers() & Qt::ControlModifier;
        switch (virtualKey) {
            case vk::Up:
            case vk::Down: {
                const int line = review_.LineOf(offset);
                if (NoteEdge(edgeReached, review_.AtLineEdge(offset))) app_.runtime.Click(kEdgeClick);
                const std::string text = review_.Line(line);
                speech.speakAndWait(TextOrEmptyLine(app_.texts, text));
                break;
            }
            case vk::Left:
            case vk::Right:
            case vk::Home:
            case vk::End:
                if (NoteEdge(edgeReached, review_.AtTextEdge(offset))) app_.runtime.Click(kEdgeClick);
                if (review_.Length() == 0) return;
                if (!ctrl) {
                    speech.speakKey(std::string(1, review_.CharAt(offset)));
                } else if (virtualKey == vk::Left || virtualKey == vk::Right) {
                    speech.speakAndWait(review_.WordAt(offset));
                }
                break;
            default:
                break;
        }
    });
}

void TForm6::done(int result) {
    // Keys held at closing are released out of sight of the handlers.
    app_.keys.Clear();
    QDialog::done(result);
    app_.brailleOwner.Closed(BrailleUser::VirtualScreen);
}

}  // namespace tav
