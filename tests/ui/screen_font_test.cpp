/*
 * Checks the size of the screen's text from the bare calculations up to the keys a user presses.
 * The ScreenArea tests need no application: they measure a text area and compare computed sizes.
 * The ScreenFont tests start the whole application, press the keys in the main window or the
 * virtual screen, and look for the new size in the font, the settings file and the speech. A key
 * takes effect through the event loop, so these tests wait for a condition before they compare.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "modal_driver.h"
#include "platform/profile.h"
#include "platform/qt/screen_area.h"
#include "temp_folder.h"
#include "ui_app.h"
#include "windows/main_window.h"
#include "windows/screen_fit.h"
#include "windows/virtual_screen.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;

// A text area sized by ScreenAreaSize shows all 80 columns and 24 lines at
// every size the keys reach: neither scroll bar has anything to scroll.
TEST(ScreenArea, ShowsTheWholeScreenAtEverySize) {
    // Qt needs an application object before any widget or font is made, and no UiApp creates one
    // here.
    tavtest::EnsureQApplication();
    QStringList lines;
    // Each row repeats one of six characters, wide, narrow and accented ones. If one of them were
    // drawn with another width, its row of 80 would no longer fit the computed area.
    for (int row = 0; row < 24; ++row) lines << QString(80, QChar(u"Mčí.W!"[row % 6]));
    for (int points = tav::kSmallestScreenPoints; points <= 40; points += tav::kScreenPointsStep) {
        QPlainTextEdit area;
        area.setLineWrapMode(QPlainTextEdit::NoWrap);
        area.setFont(tav::FixedScreenFont(points));
        area.setPlainText(lines.join('\n'));
        // The frame and the document's margin take room inside the widget, so they are passed
        // along with the font and added to the size of the text.
        const QSize size = tav::ScreenAreaSize(area.font(), area.frameWidth(), area.document()->documentMargin(),
                                               80, 24);
        // Shown small first, as a window is before it is sized.
        area.resize(size / 2);
        tav::RefitScrollBarsOnResize(area);
        area.show();
        // Lets the area be laid out at half size, where the text does not fit and must scroll.
        // Only then does the later maximum of 0 show that growing leaves nothing to scroll.
        QApplication::processEvents();
        area.resize(size);
        QApplication::processEvents();
        // QFontInfo describes the font really in use, which may differ from the one asked for. The
        // columns can be computed only when all characters are equally wide.
        EXPECT_TRUE(QFontInfo(area.font()).fixedPitch()) << points << " pt";
        EXPECT_EQ(QFontInfo(area.font()).pointSize(), points);
        EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0) << points << " pt, " << size.width() << " px wide";
        EXPECT_EQ(area.verticalScrollBar()->maximum(), 0) << points << " pt, " << size.height() << " px high";
    }
}

TEST(ScreenArea, SizesAndSteps) {
    // The pixel row converts as 40 * 72 / 96 = 30 pt. A desktopPixels of 0 means that the size is
    // given in points.
    struct {
        const char* name;
        qreal desktopPoints;
        int desktopPixels;
        int expected;
    } const defaults[] = {
        {"a small desktop font keeps 12 pt", 9, 0, 12},
        {"a larger one is followed", 20, 0, 20},
        {"fractions round", 15.6, 0, 16},
        {"a font set in pixels is converted at the screen's dpi", 0, 40, 30},
        {"no more than the keys reach", 200, 0, tav::kLargestScreenPoints},
    };
    for (const auto& row : defaults) {
        QFont font("DejaVu Sans Mono");
        if (row.desktopPixels) font.setPixelSize(row.desktopPixels);
        else font.setPointSizeF(row.desktopPoints);
        EXPECT_EQ(tav::DefaultScreenPoints(font, 96), row.expected) << row.name;
    }
    // A step is two points, and at either end of the range a step outwards returns the size
    // unchanged.
    EXPECT_EQ(tav::SteppedScreenPoints(12, +1), 14);
    EXPECT_EQ(tav::SteppedScreenPoints(12, -1), 10);
    EXPECT_EQ(tav::SteppedScreenPoints(tav::kSmallestScreenPoints, -1), tav::kSmallestScreenPoints);
    EXPECT_EQ(tav::SteppedScreenPoints(tav::kLargestScreenPoints, +1), tav::kLargestScreenPoints);

    // 2x scale on 1920x1080: 960x540 logical; the screen's 24 lines do not fit.
    EXPECT_EQ(tav::FitScreenArea({784, 470}, {960, 540}, {16, 80}), QSize(784, 460));
    EXPECT_EQ(tav::FitScreenArea({1600, 900}, {960, 540}, {16, 80}), QSize(944, 460));
    EXPECT_EQ(tav::FitScreenArea({784, 470}, {1920, 1080}, {16, 80}), QSize(784, 470));
}

// Reads the file again on each call, so it sees what is stored now. A missing key gives "(none)",
// which cannot be mistaken for a stored number.
std::string Setting(UiApp& ui, const char* section, const char* key) {
    return tav::ProfileText(tavtest::ReadBytes(ui.folder.File("tavela.ini"))).Find(section, key).value_or("(none)");
}

void WaitActive(QWidget* window) {
    QApplication::setActiveWindow(window);
    // Activation comes through the event loop, so it is awaited for up to two seconds before keys
    // are sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000));
}

// The keys make the screen larger and smaller, say the new size in the
// interface's language, keep it in the settings file, and the window grows
// and shrinks with it; the next start takes the size again.
TEST(ScreenFont, KeysChangeTheSizeSayItAndKeepIt) {
    UiAppOptions options;
    options.settingsText = "[environment]\nlanguage=2000\n";
    int saved = 0;
    {
        UiApp ui(options);
        ui.Start();
        auto* form1 = ui.windows->form1.get();
        WaitActive(form1);
        const int start = form1->ScreenPoints();
        // A start of at least 12 leaves room for the step down to start - 2 that is tested below.
        ASSERT_GE(start, tav::kLeastDefaultScreenPoints);
        const int startWidth = form1->width();

        QTest::keyClick(form1->printmemo, Qt::Key_Plus, Qt::ControlModifier);
        // The settings file and the font are compared only after this wait, because the click may
        // return before the size has changed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form1->ScreenPoints() == start + 2; }, 2000));
        EXPECT_EQ(form1->printmemo->font().pointSize(), start + 2);
        EXPECT_TRUE(QFontInfo(form1->printmemo->font()).fixedPitch());
        EXPECT_EQ(Setting(ui, "screen", "fontsize"), std::to_string(start + 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.Heard().empty(); }, 2000));
        EXPECT_EQ(ui.Heard().back(), "Font size " + std::to_string(start + 2));
        // The offscreen screen is 800x600: the window grows as far as it fits.
        EXPECT_GE(form1->width(), startWidth);
        EXPECT_TRUE(form1->screen()->availableGeometry().contains(form1->frameGeometry()));

        // The keypad's minus, and = (plus's key on US keyboards), count too.
        QTest::keyClick(form1->printmemo, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
        // The second of two steps down, from start + 2 to start - 2; the two larger-keys that
        // follow lead back to start + 2.
        QTest::keyClick(form1->printmemo, Qt::Key_Minus, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form1->ScreenPoints() == start - 2; }, 2000));
        EXPECT_LT(form1->width(), startWidth) << "the window shrinks with its screen";
        QTest::keyClick(form1->printmemo, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(form1->printmemo, Qt::Key_Plus, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form1->ScreenPoints() == start + 2; }, 2000));
        QApplication::processEvents();
        EXPECT_EQ(Setting(ui, "screen", "fontsize"), std::to_string(start + 2));
        EXPECT_EQ(ui.Heard().back(), "Font size " + std::to_string(start + 2));
        saved = start + 2;
        // Read while the first application and its folder still exist; the second application
        // starts from these bytes.
        options.settingsText = tavtest::ReadBytes(ui.folder.File("tavela.ini"));
        EXPECT_TRUE(ui.errors.empty());
    }
    UiApp again(options);
    again.Start();
    EXPECT_EQ(again.windows->form1->ScreenPoints(), saved);
    EXPECT_EQ(again.windows->form1->printmemo->font().pointSize(), saved);
}

// At the largest size the key says the size again and changes nothing.
TEST(ScreenFont, LargestSizeIsSaidAgain) {
    UiAppOptions options;
    options.settingsText = "[environment]\nlanguage=2000\n[screen]\nfontsize=72\n";
    UiApp ui(options);
    ui.Start();
    auto* form1 = ui.windows->form1.get();
    WaitActive(form1);
    EXPECT_EQ(form1->ScreenPoints(), 72);
    QTest::keyClick(form1->printmemo, Qt::Key_Plus, Qt::ControlModifier);
    // The size does not change here, so the spoken text is the only sign that the key was handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.Heard().empty(); }, 2000));
    EXPECT_EQ(ui.Heard().back(), "Font size 72");
    EXPECT_EQ(form1->ScreenPoints(), 72);
}

// In the virtual screen the keys work too: the copy and the main window's
// screen take the new size together.
TEST(ScreenFont, KeysWorkInTheVirtualScreen) {
    UiAppOptions options;
    options.settingsText = "[environment]\nlanguage=2000\n";
    UiApp ui(options);
    ui.Start();
    auto* form1 = ui.windows->form1.get();
    auto* form6 = ui.windows->form6.get();
    const int start = form1->ScreenPoints();
    int reviewPoints = 0;
    // These steps run while OpenVirtualScreen below is still waiting for the dialog. The wait uses
    // EXPECT so that Escape is sent even when it fails; otherwise the dialog would stay open and
    // the call would not return.
    tavtest::ModalDriver review(form6, form6->virtualscrmemo, {[&] {
        QTest::keyClick(form6->virtualscrmemo, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form1->ScreenPoints() == start + 2; }, 2000));
        QApplication::processEvents();
        // The copy's font is read while the virtual screen is open and compared after it has
        // closed.
        reviewPoints = form6->virtualscrmemo->font().pointSize();
        QTest::keyClick(form6->virtualscrmemo, Qt::Key_Escape);
    }});
    ui.app->OpenVirtualScreen();
    EXPECT_EQ(review.Left(), 0u);
    EXPECT_EQ(form1->ScreenPoints(), start + 2);
    EXPECT_EQ(reviewPoints, start + 2);
    EXPECT_EQ(Setting(ui, "screen", "fontsize"), std::to_string(start + 2));
    const auto heard = ui.Heard();
    // Looked for anywhere in the speech, because the virtual screen may speak other texts before
    // or after it.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "Font size " + std::to_string(start + 2)), heard.end());
}

}  // namespace
