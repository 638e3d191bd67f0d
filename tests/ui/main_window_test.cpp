#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

#include "keyboard/forms/tform2.h"
#include "shell/forms/tform1.h"
#include "ui_app.h"

namespace {

using tavtest::UiApp;
using tavtest::UiAppOptions;

std::string Line(const std::string& text) {
    std::string cp = tav::Utf8ToCp1250(text);
    cp.resize(80, ' ');
    return tav::Cp1250ToUtf8(cp);
}

std::vector<std::string> ScreenLines(UiApp& ui) {
    std::vector<std::string> lines;
    for (const auto& l : ui.app->runtime.state.screen) lines.push_back(tav::Cp1250ToUtf8(l));
    return lines;
}

std::string ScreenDump(UiApp& ui) {
    std::string dump;
    for (const auto& l : ScreenLines(ui)) dump += "|" + l + "|\n";
    return dump;
}

TEST(MainWindow, FullGameForTheNumber100ThenReplay) {
    UiApp ui;
    ui.Start();
    auto* form1 = ui.app->form1.get();
    auto* form2 = ui.app->form2.get();
    tavtest::DialogAnswerer answerer(form2, form2->inputedit,
                                     {"p", "p", "p", "p", "p", "p", "a", "0", "a", "1"});
    form1->Startsubmenu->trigger();

    EXPECT_EQ(answerer.Left(), 0u);
    auto lines = ScreenLines(ui);
    EXPECT_EQ(lines[0], Line("hra větší menší.")) << ScreenDump(ui);
    EXPECT_EQ(lines[1], Line("pro tavelu zpracoval jarin kolb."));
    EXPECT_EQ(lines[2], Line("pokusím se uhádnout tvé číslo."));
    // The screen scrolled; its last lines end the second round and the run.
    EXPECT_EQ(lines[19], Line("0 =ano, 1 =ne")) << ScreenDump(ui);
    EXPECT_EQ(lines[20], Line(""));
    EXPECT_EQ(lines[21], Line("konec programu."));
    EXPECT_EQ(lines[22], Line("hotovo"));
    EXPECT_EQ(lines[23], "");

    auto heard = ui.Heard();
    std::vector<std::string> guesses;
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        if (heard[i] == "je to") guesses.push_back(heard[i + 1]);
    EXPECT_EQ(guesses, (std::vector<std::string>{"50", "75", "88", "94", "97", "99", "100", "50"}));
    EXPECT_EQ(heard.back(), "hotovo");
    EXPECT_TRUE(form1->Startsubmenu->isEnabled());
    EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
