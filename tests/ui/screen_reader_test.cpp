#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ask_input.h"
#include "platform/cp1250.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

// What a screen reader is told of the screen and the input dialog: the
// changes of the screen's text (the accessibility bridge turns each into an
// insertion or deletion event), the answer box's name and the dialog's
// description. The system tests read the same over the real bus.

namespace {

using tavtest::UiApp;

struct Change {
    int from;
    int removed;
    QString added;
    bool operator==(const Change& o) const { return from == o.from && removed == o.removed && added == o.added; }
};

std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << "{at " << c.from << ", -" << c.removed << ", +\"" << c.added.toStdString() << "\"}";
}

// The program's own voice off, as a screen-reader user runs it.
tavtest::UiAppOptions VoiceOff() {
    tavtest::UiAppOptions options;
    options.settingsText = "[voice]\r\nvoiceallowed=0\r\n";
    return options;
}

struct ScreenFixture {
    ScreenFixture() : ui(VoiceOff()) {
        ui.Start();
        memo = ui.windows->form1->printmemo;
        QObject::connect(memo->document(), &QTextDocument::contentsChange, [this](int from, int removed, int added) {
            QTextCursor span(memo->document());
            span.setPosition(from);
            span.setPosition(from + added, QTextCursor::KeepAnchor);
            changes.push_back({from, removed, span.selectedText()});
        });
    }

    void Print(const char* utf8, uint8_t mode) { ui.app->runtime.PrintText(tav::Utf8ToCp1250(utf8), mode); }
    void PrintQuestion(double number) {
        Print("je to", 1);
        ui.app->runtime.PrintNumber(number, 1);
        Print("?", 0);
    }
    // The screen's lines as a reader gets them: without trailing blanks.
    QStringList Expected() {
        QStringList lines;
        for (const auto& line : ui.app->runtime.state.screen) {
            QString text = QString::fromStdString(tav::Cp1250ToUtf8(line));
            while (text.endsWith(' ')) text.chop(1);
            lines << text;
        }
        return lines;
    }

    UiApp ui;
    QPlainTextEdit* memo = nullptr;
    std::vector<Change> changes;
};

TEST(ScreenReader, EachLinePrintedInOneGoIsOneInsertionWhereItWasPrinted) {
    ScreenFixture f;
    ASSERT_FALSE(f.ui.app->voice->VoiceAllowed());
    f.Print("hra větší menší.", 0);
    f.PrintQuestion(50);
    f.Print(" ", 0);
    EXPECT_TRUE(f.changes.empty()) << "the screen follows when the window next turns";
    QApplication::processEvents();
    // Rows 0 and 1 were empty: each line goes in at its row's start, the blank line changes nothing.
    const QString first = "hra větší menší.";
    EXPECT_EQ(f.changes, (std::vector<Change>{{0, 0, first}, {int(first.size()) + 1, 0, "je to50?"}}));
    EXPECT_EQ(f.memo->toPlainText(), f.Expected().join('\n'));
    EXPECT_EQ(f.memo->document()->blockCount(), 24);

    // Text printed behind what a line holds goes in at its end.
    f.changes.clear();
    f.Print("ano", 1);
    QApplication::processEvents();
    f.Print(", ne", 1);
    QApplication::processEvents();
    const int row3 = f.memo->document()->findBlockByNumber(3).position();
    EXPECT_EQ(f.changes, (std::vector<Change>{{row3, 0, "ano"}, {row3 + 3, 0, ", ne"}}));
    // A screen reader coming to the screen starts on the last line printed.
    EXPECT_EQ(f.memo->textCursor().position(), row3 + 7);
}

TEST(ScreenReader, LinesScrolledOffGoAsOneDeletionAtTheStartAndTheNewLinesAreInserted) {
    ScreenFixture f;
    for (int i = 0; i < 23; ++i) f.Print(("line " + std::to_string(i)).c_str(), 0);
    QApplication::processEvents();
    f.changes.clear();
    // Two more lines and a question scroll the screen by three.
    f.Print("one", 0);
    f.Print("two", 0);
    f.PrintQuestion(7);
    QApplication::processEvents();
    ASSERT_GE(f.changes.size(), 2u);
    EXPECT_EQ(f.changes[0], (Change{0, int(QString("line 0\nline 1\nline 2\n").size()), ""}));
    std::vector<QString> inserted;
    for (size_t i = 1; i < f.changes.size(); ++i) {
        EXPECT_EQ(f.changes[i].removed, 0) << f.changes[i];
        QString text = f.changes[i].added;
        text.replace(QChar(0x2029), "");
        if (!text.isEmpty()) inserted.push_back(text);
    }
    EXPECT_EQ(inserted, (std::vector<QString>{"one", "two", "je to7?"}));
    EXPECT_EQ(f.memo->toPlainText(), f.Expected().join('\n'));
    EXPECT_EQ(f.memo->document()->blockCount(), 24);
}

// However the screen changed between two updates, the text ends as the screen
// reads: overwritten lines, several scrolls at once, a cleared screen.
TEST(ScreenReader, TheScreenTextAlwaysEndsAsTheScreen) {
    ScreenFixture f;
    auto& runtime = f.ui.app->runtime;
    auto check = [&](const char* what) {
        QApplication::processEvents();
        EXPECT_EQ(f.memo->toPlainText(), f.Expected().join('\n')) << what;
    };
    f.Print("abcdef", 0);
    check("one line");
    runtime.state.screenCursor.SetRow(0);
    f.Print("xy", 1);
    check("the start of a line overwritten");
    f.Print(std::string(200, 'w').c_str(), 0);
    check("a text over three lines");
    for (int i = 0; i < 60; ++i) f.Print(i % 3 ? "" : "same", 0);
    check("more lines than the screen holds, many alike");
    f.ui.app->voice->AllowVoice(true);
    runtime.ClearScreen();
    check("cleared");
}

TEST(ScreenReader, TheAnswerBoxIsNamedByTheQuestionAndTheDialogTellsWhatWasPrintedBefore) {
    ScreenFixture f;
    auto* form = f.ui.windows->form2.get();
    f.Print("hra větší menší.", 0);
    f.Print("prosím odpovídej", 0);
    f.PrintQuestion(50);
    f.Print(" ", 0);
    QString name, description;
    std::string answer;
    tavtest::AskInput(f.ui, [&] {
        name = form->inputedit->accessibleName();
        description = form->accessibleDescription();
    }, answer);
    EXPECT_EQ(name, "je to50?");
    EXPECT_EQ(description, "hra větší menší.\nprosím odpovídej");

    // The next question alone: nothing else was printed since the answer.
    f.PrintQuestion(25);
    tavtest::AskInput(f.ui, [&] {
        name = form->inputedit->accessibleName();
        description = form->accessibleDescription();
    }, answer);
    EXPECT_EQ(name, "je to25?");
    EXPECT_EQ(description, "");
    // The buttons keep their captions.
    EXPECT_TRUE(form->Enterbitbtn->accessibleName().isEmpty());
}

TEST(ScreenReader, TheScreenTellsWhatWasPrintedWhileItHadNoFocusWhenItGetsItBack) {
    ScreenFixture f;
    f.PrintQuestion(50);
    std::string answer;
    tavtest::AskInput(f.ui, [] {}, answer);
    // After the last answer, with the input dialog gone.
    f.Print("konec programu.", 0);
    f.Print("hotovo", 0);
    f.memo->clearFocus();
    f.ui.windows->form1->activateWindow();
    f.memo->setFocus();
    QTRY_COMPARE(f.memo->accessibleDescription(), QString("konec programu.\nhotovo"));
    // Told once: leaving the screen empties it, and nothing new was printed since.
    f.memo->clearFocus();
    EXPECT_EQ(f.memo->accessibleDescription(), "");
    f.memo->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(f.memo->accessibleDescription(), "");
}

// The screen looks as it did when the whole text was set at each print, with
// every printed line padded to 80 columns.
TEST(ScreenReader, TheScreenLooksAsTheWholeScreenSetAtOnce) {
    ScreenFixture f;
    f.ui.windows->form1->resize(900, 700);
    for (int i = 0; i < 30; ++i) f.Print(i % 4 ? "hra větší menší." : " ", 0);
    f.PrintQuestion(50);
    f.Print("ano", 1);
    QApplication::processEvents();

    QPlainTextEdit whole;
    whole.setReadOnly(true);
    whole.setLineWrapMode(QPlainTextEdit::NoWrap);
    whole.setFont(f.memo->font());
    whole.resize(f.memo->size());
    QStringList padded;
    for (const auto& line : f.ui.app->runtime.state.screen) padded << QString::fromStdString(tav::Cp1250ToUtf8(line));
    whole.setPlainText(padded.join('\n'));
    whole.show();
    QApplication::processEvents();
    EXPECT_EQ(padded[0].size(), 80);
    EXPECT_TRUE(f.memo->viewport()->grab().toImage() == whole.viewport()->grab().toImage());
}

TEST(ScreenReader, TheScreensAreNamed) {
    ScreenFixture f;
    EXPECT_EQ(f.memo->accessibleName(), "Obrazovka");
    EXPECT_EQ(f.ui.windows->form6->virtualscrmemo->accessibleName(), "Obrazovka");
}

}  // namespace
