#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace tavtest {

// The ways a user ends the program at once. Each scenario marks the memory
// image just before the end, so the file on disk shows that the end came at
// that point, and ends the process with the program's own end.
struct EndPath {
    const char* name;
    const char* settings;  // extra settings file lines
    std::function<void(UiApp&)> end;
    bool savesImage = true;  // the orderly end after a start-up message does not
};

inline constexpr int kEndMarkAddress = 4096;
inline constexpr unsigned char kEndMark = 0x5A;

inline void MarkMemoryImage(UiApp& ui) {
    ui.app->runtime.state.ramImage[kEndMarkAddress] = kEndMark;
}

// Runs fn in the input dialog once it is open and active during a run.
inline void DuringARun(UiApp& ui, std::function<void(UiApp&)> fn) {
    auto* form2 = ui.windows->form2.get();
    WhenModalActive(form2, form2->inputedit, [&ui, fn] {
        MarkMemoryImage(ui);
        fn(ui);
    });
    ui.windows->form1->Startsubmenu->trigger();
}

inline std::vector<EndPath> EndPaths() {
    return {
        {"Exit in the menu with the input dialog open", "",
         [](UiApp& ui) { DuringARun(ui, [](UiApp& u) { u.windows->form1->exitsubmenu->trigger(); }); }},
        {"exit button by Alt+K", "",
         [](UiApp& ui) {
             DuringARun(ui, [](UiApp& u) { QTest::keyClick(u.windows->form2->inputedit, Qt::Key_K, Qt::AltModifier); });
         }},
        {"exit button by Tab, Tab, Space", "",
         [](UiApp& ui) {
             DuringARun(ui, [](UiApp& u) {
                 QTest::keyClick(u.windows->form2->inputedit, Qt::Key_Tab);
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             });
         }},
        {"exit button by Tab, Tab, Enter", "",
         [](UiApp& ui) {
             DuringARun(ui, [](UiApp& u) {
                 QTest::keyClicks(u.windows->form2->inputedit, "p");
                 QTest::keyClick(u.windows->form2->inputedit, Qt::Key_Tab);
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             });
         }},
        {"Alt+F4 as a key in the input dialog", "",
         [](UiApp& ui) {
             DuringARun(ui, [](UiApp& u) { QTest::keyClick(u.windows->form2->inputedit, Qt::Key_F4, Qt::AltModifier); });
         }},
        {"window manager's close of the input dialog", "",
         [](UiApp& ui) { DuringARun(ui, [](UiApp& u) { u.windows->form2->close(); }); }},
        {"window manager's close of the main window during a run", "",
         [](UiApp& ui) { DuringARun(ui, [](UiApp& u) { u.windows->form1->close(); }); }},
        {"Alt+F4 as a key in the main window", "",
         [](UiApp& ui) {
             MarkMemoryImage(ui);
             QTest::keyClick(ui.windows->form1->printmemo, Qt::Key_F4, Qt::AltModifier);
         }},
        {"a saved voice that is not installed", "[Voice]\r\nperson=Nobody\r\n",
         [](UiApp& ui) {
             MarkMemoryImage(ui);
             ui.windows->form1->Startsubmenu->trigger();
         },
         false},
    };
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks in the parent what the ended child left on disk.
inline void ExpectEndedImage(const EndPath& path, const std::string& ram) {
    if (!path.savesImage) {
        EXPECT_FALSE(std::filesystem::exists(ram));
        return;
    }
    const std::string bytes = ReadAll(ram);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[kEndMarkAddress]), kEndMark);
}

// The body of a death test: ends through path in the child, with a watchdog
// that turns a hang into a failure naming it instead of the test's timeout.
inline void EndThrough(UiApp& ui, const EndPath& path) {
    alarm(60);
    path.end(ui);
    std::_Exit(3);  // not reached: the path ends the process
}

}  // namespace tavtest
