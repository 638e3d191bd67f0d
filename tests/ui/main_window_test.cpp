/*
 * Drives the whole application through its windows: a test builds a UiApp, starts it and then
 * triggers menu actions or calls a window function as a user's action would. Such a call returns
 * only when the run or dialog it started is over, so a ModalDriver holding the answers has to be
 * set up before it, and Left() tells afterwards whether they were all used. Results are read from
 * the runtime's screen, the recorded speech, errors and messages, and the files in the
 * application's folder.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWindow>
#include <functional>

#include "end_paths.h"
#include "runtime_screen.h"
#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

using tavtest::PrintedUtf8;
using tavtest::UiApp;
using tavtest::UiAppOptions;

// The runtime keeps its screen in code page 1250; converting each line lets it be compared with
// the UTF-8 literals of this source.
std::vector<std::string> ScreenLines(UiApp& ui) {
    std::vector<std::string> lines;
    for (const auto& l : ui.app->runtime.state.screen) lines.push_back(tav::Cp1250ToUtf8(l));
    return lines;
}

TEST(MainWindow, FullGameForTheNumber100ThenReplay) {
    UiApp ui;
    ui.Start();
    auto* form1 = ui.windows->form1.get();
    auto* form2 = ui.windows->form2.get();
    // Every guess from 50 to 99 is answered "p" (six answers), then "a" accepts 100. "0" asks for
    // another round, where "a" accepts the first guess, 50, and "1" ends the program.
    tavtest::ModalDriver answerer(form2, form2->inputedit,
                                     {"p", "p", "p", "p", "p", "p", "a", "0", "a", "1"});
    form1->Startsubmenu->trigger();

    EXPECT_EQ(answerer.Left(), 0u);
    auto lines = ScreenLines(ui);
    // The screen scrolled; its last lines end the second round and the run.
    const std::vector<std::string> tail = {
        PrintedUtf8("je to50?"), PrintedUtf8(" "), PrintedUtf8("chceš ještě hrát?"), PrintedUtf8("0 =ano, 1 =ne"),
        PrintedUtf8(""), PrintedUtf8("konec programu."), PrintedUtf8("hotovo"), ""};
    // Taking the last eight lines needs a screen at least that long; the lines above them depend
    // on how far the output scrolled.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 8, lines.end()), tail)
        << tavtest::ScreenPicture(ui.app->runtime.state.screen);

    auto heard = ui.Heard();
    std::vector<std::string> guesses;
    // A guess is heard as two entries, "je to" and then the number, so the number is taken from
    // the entry after the match. The bound i + 1 < size keeps that entry inside the vector and
    // also holds for an empty one.
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        if (heard[i] == "je to") guesses.push_back(heard[i + 1]);
    // Each guess lies halfway between the last one and 100, rounded up: (75 + 100) / 2 = 87.5
    // gives 88, and (99 + 100) / 2 gives 100. The final 50 opens the second round.
    EXPECT_EQ(guesses, (std::vector<std::string>{"50", "75", "88", "94", "97", "99", "100", "50"}));
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3),
              (std::vector<std::string>{"hra větší menší.", "pro tavelu zpracoval jarin kolb.",
                                        "pokusím se uhádnout tvé číslo."}));
    EXPECT_EQ(heard.back(), "hotovo");
    EXPECT_TRUE(form1->Startsubmenu->isEnabled());
    EXPECT_TRUE(ui.errors.empty());
}

}  // namespace

namespace {

// Gives one digit per menu entry, in the order of the list below, so the strings the tests expect
// must change together with that list. Help is a menu and not an action, hence its menuAction().
std::string MenuStates(tav::TForm1& f) {
    std::string s;
    for (QAction* a : {f.Startsubmenu, f.exitsubmenu, f.braillekeyboarditem, f.soundssubmenu, f.Voicesubmenu,
                       f.usesapi5submenu, f.environmentsubmenu, f.helpmenu->menuAction()})
        s += a->isEnabled() ? '1' : '0';
    return s;
}

// Each dialog, opened as the user opens it, belongs to the main window: its
// window is transient for the main window's (what tells a desktop to keep it
// above and give it the keyboard, not the window it blocks), and a message box
// shown meanwhile would belong to the dialog.
TEST(WindowSet, EveryDialogBelongsToTheMainWindowAndAMessageBoxToTheDialogOnTop) {
    UiApp ui;
    ui.Start();
    tav::WindowSet& w = *ui.windows;
    ASSERT_EQ(w.BoxParent(), w.form1.get());
    // One way of opening a dialog and the key that closes it. A null ready means the keys may come
    // as soon as the driver finds the dialog; the voice dialog has to report its activation first.
    struct Opening {
        const char* name;
        QWidget* dialog;
        std::function<void()> open;
        std::function<bool()> ready;  // may the keys come
        Qt::Key close;
    } openings[] = {
        {"input dialog", w.form2.get(), [&] { std::string answer; w.ShowInputDialog(answer); }, nullptr, Qt::Key_Return},
        {"environment dialog", w.form3.get(), [&] { w.form1->environmentsubmenu->trigger(); }, nullptr,
         Qt::Key_Escape},
        {"voice dialog", w.form4.get(), [&] { w.form1->Voicesubmenu->trigger(); },
         [&] { return w.form4->voiceDialogActivated; }, Qt::Key_Escape},
        {"sounds dialog", w.form5.get(), [&] { w.form1->soundssubmenu->trigger(); }, nullptr, Qt::Key_Escape},
        {"virtual screen", w.form6.get(), [&] { w.OpenVirtualScreen(); }, nullptr, Qt::Key_Escape},
        {"about box", w.aboutbox.get(), [&] { w.form1->aboutsubmenu->trigger(); }, nullptr, Qt::Key_Escape},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.dialog->parentWidget(), w.form1.get());
        QWindow* transientFor = nullptr;
        QWidget* boxParent = nullptr;
        // Both parents are read inside the driver's step because they matter only while the dialog
        // is up. The closing key comes last, since o.open() cannot return before the dialog is
        // gone.
        tavtest::ModalDriver driver(o.dialog, nullptr, {[&] {
                                        transientFor = o.dialog->windowHandle()->transientParent();
                                        boxParent = w.BoxParent();
                                        QTest::keyClick(QApplication::focusWidget(), o.close);
                                    }});
        if (o.ready) driver.OnlyWhen(o.ready);
        o.open();
        // Stops the test here: had the step not run, the two pointers would still be null and the
        // checks below would say nothing about ownership.
        ASSERT_EQ(driver.Left(), 0u) << "it never opened";
        EXPECT_FALSE(o.dialog->isVisible());
        EXPECT_EQ(transientFor, w.form1->windowHandle());
        EXPECT_EQ(boxParent, o.dialog);
        // With the dialog closed, message boxes belong to the main window again, which is also the
        // starting state for the next opening.
        EXPECT_EQ(w.BoxParent(), w.form1.get());
    }
    EXPECT_TRUE(ui.errors.empty()) << tavtest::Dump(ui.errors);
}

TEST(MainWindow, MenusAreDisabledDuringARunAndEnabledAfterIt) {
    UiApp ui;
    ui.Start();
    auto* form1 = ui.windows->form1.get();
    EXPECT_EQ(MenuStates(*form1), "11111111");
    std::string during;
    QTimer probe;
    // The trigger below does not return until the run ends, so the states are sampled from a timer
    // that fires inside the dialog's event loop. Only the first sample with the input dialog
    // visible is kept.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (during.empty() && ui.windows->form2->isVisible()) during = MenuStates(*form1);
    });
    probe.start(1);
    tavtest::ModalDriver answerer(ui.windows->form2.get(), ui.windows->form2->inputedit, {"a", "1"});
    form1->Startsubmenu->trigger();
    // Start, sounds, voice, system voice, environment and help are off; exit and braille stay.
    EXPECT_EQ(during, "01100000");
    EXPECT_EQ(MenuStates(*form1), "11111111");
    // Checked after the run, so a title, caption or shortcut that a run changed and did not put
    // back would show up here.
    EXPECT_EQ(form1->windowTitle().toStdString(), "tavela - Překladač Tavela Basicu");
    EXPECT_EQ(form1->Startsubmenu->text().toStdString(), "&Spustit");
    EXPECT_EQ(form1->Startsubmenu->shortcut().toString().toStdString(), "Ctrl+S");
}

TEST(MainWindow, StartUpWithoutTheWaveBankShowsTheMessageAndEnds) {
    tavtest::UiAppOptions options;
    options.withWaveBank = false;
    options.settingsText = "[environment]\r\nlanguage=2000\r\n";
    UiApp ui(options);
    // In these tests the end of the process arrives as an exception, which lets the test go on and
    // look at what start-up left behind.
    EXPECT_THROW(ui.Start(), tav::ProcessEnded);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Can't find the file sounds.dat"});
    EXPECT_TRUE(ui.errors.empty());
    // This early end writes no memory image, unlike the endings tested below.
    EXPECT_FALSE(std::filesystem::exists(ui.folder.File("ram.dat")));
}

TEST(MainWindow, ScreenShowsTwentyFourLinesOfEightyColumns) {
    UiApp ui;
    ui.Start();
    auto* memo = ui.windows->form1->printmemo;
    EXPECT_EQ(memo->document()->blockCount(), 24);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QFontMetrics metrics(memo->font());
    // ">=" allows spare room; eighty times the width of M is eighty columns in a fixed-pitch font.
    EXPECT_GE(memo->viewport()->width(), metrics.horizontalAdvance(QString(80, 'M')));
    EXPECT_GE(memo->viewport()->height(), metrics.lineSpacing() * 24);
}

// Every way of ending at once saves the memory image and ends with the
// program's own end, whatever the point the run is at.
TEST(MainWindowDeathTest, EveryWayOfEndingAtOnceSavesTheMemoryImageAndEnds) {
    // The fast style forks without running the test program anew, so the child carries on with the
    // application already started in the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& path : tavtest::EndPaths()) {
        SCOPED_TRACE(path.name);
        UiAppOptions options;
        // The end must really exit the process here, because EXPECT_EXIT judges the child by its
        // exit code.
        options.realEnd = true;
        options.settingsText = std::string("[environment]\r\nlanguage=1000\r\n") + path.settings;
        UiApp ui(options);
        ui.Start();
        // Parent and child share this folder on disk, so the image written by the child can be
        // checked by the parent once the child has ended.
        const std::string ram = ui.folder.File("ram.dat");
        EXPECT_EXIT(tavtest::EndThrough(ui, path), ::testing::ExitedWithCode(0), "");
        tavtest::ExpectEndedImage(path, ram);
    }
}

}  // namespace

namespace {

TEST(MainWindow, AMemoryImageThatCannotBeWrittenIsReportedAndTheProgramStillEnds) {
    UiApp ui;
    ui.Start();
    // A folder where the image should go: the save must fail.
    std::filesystem::create_directory(ui.folder.File("ram.dat"));
    // The failed save must be reported exactly once and must not stop the ending: the main window
    // is closed all the same.
    ui.windows->form1->exitsubmenu->trigger();
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("ram.dat"), std::string::npos) << ui.errors[0];
    EXPECT_FALSE(ui.windows->form1->isVisible());
}

}  // namespace
