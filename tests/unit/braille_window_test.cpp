/*
 * Drives a BrailleWindow, which picks the stretch of a line that a braille display shows, and
 * checks where that stretch starts after each step. Setting a line with a cursor brings the window
 * to the cursor, while panning moves it by one width and may leave the cursor out of sight. Most
 * tests replay lists of actions on one window, because the result of a step depends on the place
 * left by the steps before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/braille_window.h"

namespace {

using tav::BrailleWindow;

// One action on a 10-cell window and where the window starts after it.
struct Action {
    // Line and SameLine both call SetLine and differ only in its last argument, which lets the
    // window keep the place it was panned to when there is no cursor.
    enum Kind { Line, SameLine, Left, Right, Width } kind;
    int length = 0;  // Line, SameLine: the line's length; Width: the cells
    // -1 stands for a line without a cursor.
    int cursor = -1;
    int start = 0;     // the window's start afterwards
    // Stays true for actions that do not pan, matching the default in Walk.
    bool moved = true;  // Left, Right: whether the window moved
};

void Walk(const char* name, const std::vector<Action>& actions) {
    BrailleWindow window;
    window.SetWidth(10);
    for (size_t i = 0; i < actions.size(); ++i) {
        const Action& a = actions[i];
        bool moved = true;
        switch (a.kind) {
            case Action::Line:
                window.SetLine(a.length, a.cursor, false);
                break;
            case Action::SameLine:
                window.SetLine(a.length, a.cursor, true);
                break;
            case Action::Left:
                moved = window.PanLeft();
                break;
            case Action::Right:
                moved = window.PanRight();
                break;
            case Action::Width:
                window.SetWidth(a.length);
                break;
        }
        EXPECT_EQ(window.Start(), a.start) << name << ", step " << i;
        EXPECT_EQ(moved, a.moved) << name << ", step " << i;
    }
}

TEST(BrailleWindow, PanningWalksTheLineByWholeWidthsAndStopsAtItsEnds) {
    // Without a cursor the starts are the multiples of 10 below the length, so 25 characters give
    // 0, 10 and 20. A pan past either end returns false and leaves the start alone.
    Walk("25 characters without a cursor", {
                                              {Action::Line, 25, -1, 0},
                                              {Action::Left, 0, -1, 0, false},
                                              {Action::Right, 0, -1, 10},
                                              {Action::Right, 0, -1, 20},
                                              {Action::Right, 0, -1, 20, false},
                                              {Action::Left, 0, -1, 10},
                                          });
    Walk("exactly one width", {{Action::Line, 10, -1, 0}, {Action::Right, 0, -1, 0, false}});
    Walk("empty", {{Action::Line, 0, -1, 0}, {Action::Right, 0, -1, 0, false}});
    // A cursor after the last character is a place to show: the window may go there.
    Walk("cursor after a full width", {{Action::Line, 10, 10, 10}, {Action::Left, 0, -1, 0}, {Action::Right, 0, -1, 10}});
}

TEST(BrailleWindow, TheWindowFollowsTheCursorAndKeepsItsPanOtherwise) {
    // The start is the cursor rounded down to a multiple of the width: cursor 9 gives 0 and cursor
    // 10 gives 10.
    Walk("typing past the edge", {
                                    {Action::Line, 8, 8, 0},
                                    {Action::Line, 9, 9, 0},
                                    {Action::Line, 10, 10, 10},  // the cursor left the window
                                    {Action::Line, 9, 9, 0},     // erased back into the first
                                });
    // A cursor at 12 is already inside the window that starts at 10, so that step does not move
    // it.
    Walk("showing the cursor again out of the window brings the window to it", {
                                                                     {Action::Line, 30, 3, 0},
                                                                     {Action::Right, 0, -1, 10},
                                                                     {Action::SameLine, 30, 3, 0},
                                                                     {Action::Right, 0, -1, 10},
                                                                     {Action::SameLine, 30, 12, 10},
                                                                     {Action::SameLine, 30, 25, 20},
                                                                 });
    Walk("a new line without a cursor starts at its start", {
                                                             {Action::Line, 30, -1, 0},
                                                             {Action::Right, 0, -1, 10},
                                                             {Action::SameLine, 30, -1, 10},
                                                             {Action::Line, 30, -1, 0},
                                                         });
    // A shorter line pulls the window back to the last start that still shows text: 15 characters
    // allow 10, and 5 characters allow only 0.
    Walk("the same line grown shorter", {
                                           {Action::Line, 30, -1, 0},
                                           {Action::Right, 0, -1, 10},
                                           {Action::Right, 0, -1, 20},
                                           {Action::SameLine, 15, -1, 10},
                                           {Action::SameLine, 5, -1, 0},
                                       });
    // A new width changes the multiples, so cursor 17 is shown from 17 / 4 * 4 = 16 with 4 cells
    // and from 0 with 40.
    Walk("a narrower display keeps the cursor in sight", {
                                                          {Action::Line, 30, 17, 10},
                                                          {Action::Width, 4, -1, 16},
                                                          {Action::Width, 40, -1, 0},
                                                      });
}

TEST(BrailleWindow, CellsNameLinePlacesAndTheCursorCell) {
    BrailleWindow window;
    window.SetWidth(10);
    window.SetLine(30, 14, false);
    EXPECT_EQ(window.Start(), 10);
    EXPECT_EQ(window.OffsetOfCell(0), 10);
    EXPECT_EQ(window.OffsetOfCell(9), 19);
    // The window starts at 10, so the cursor at 14 is in cell 14 - 10 = 4.
    EXPECT_EQ(window.CursorCell(), 4);
    window.PanRight();
    // The window now starts at 20, beyond the cursor, which therefore has no cell.
    EXPECT_EQ(window.CursorCell(), -1);
    window.SetLine(30, -1, true);
    EXPECT_EQ(window.CursorCell(), -1);
}

}  // namespace
