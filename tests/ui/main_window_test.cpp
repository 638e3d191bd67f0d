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
    // The screen scrolled; its last lines end the second round and the run.
    const std::vector<std::string> tail = {Line("je to50?"), Line(" "), Line("chceš ještě hrát?"),
                                           Line("0 =ano, 1 =ne"), Line(""), Line("konec programu."),
                                           Line("hotovo"), ""};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 8, lines.end()), tail) << ScreenDump(ui);

    auto heard = ui.Heard();
    std::vector<std::string> guesses;
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        if (heard[i] == "je to") guesses.push_back(heard[i + 1]);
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
