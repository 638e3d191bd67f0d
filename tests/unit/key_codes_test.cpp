/*
 * Checks how pressed keys turn into the codes a program sees. MainKeyDownCode sorts a single key
 * press into a kind, with text only when the kind is Set; for arrows it reports just CursorKey.
 * The byte for the arrows comes from CursorKeyCode, which looks at the keys held down together,
 * and CursorKeyOpensVirtualScreen decides from such a byte whether the virtual screen opens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/key_codes.h"

namespace {

using tav::KeyDownCode;
namespace vk = tav::vk;

// F6 doubles Backspace and F8 doubles Enter. Shift turns the code of Backspace and F6 into 0x19
// but leaves Enter alone. F4 ends the process only with Alt, whether or not Shift is held, and
// otherwise changes nothing.
TEST(MainKeyDownCode, KeyCodeTable) {
    struct Case {
        const char* name;
        int virtualKey;
        bool shift, alt;
        KeyDownCode::Kind kind;
        std::string text;
    } cases[] = {
        {"Backspace", vk::Back, false, false, KeyDownCode::Set, "\x08"},
        {"Shift+Backspace", vk::Back, true, false, KeyDownCode::Set, "\x19"},
        {"F6", vk::F6, false, false, KeyDownCode::Set, "\x08"},
        {"Shift+F6", vk::F6, true, false, KeyDownCode::Set, "\x19"},
        {"Enter", vk::Return, false, false, KeyDownCode::Set, "\x0D"},
        {"Shift+Enter", vk::Return, true, false, KeyDownCode::Set, "\x0D"},
        {"F8", vk::F8, false, false, KeyDownCode::Set, "\x0D"},
        {"Escape", vk::Escape, false, false, KeyDownCode::Set, "\x1B"},
        {"F7", vk::F7, false, false, KeyDownCode::Set, "\x07"},
        {"Shift", vk::Shift, true, false, KeyDownCode::Empty, ""},
        {"Ctrl", vk::Control, false, false, KeyDownCode::Empty, ""},
        {"Alt", vk::Menu, false, true, KeyDownCode::Empty, ""},
        {"Up", vk::Up, false, false, KeyDownCode::CursorKey, ""},
        {"Shift+Left", vk::Left, true, false, KeyDownCode::CursorKey, ""},
        {"Right", vk::Right, false, false, KeyDownCode::CursorKey, ""},
        {"Down", vk::Down, false, false, KeyDownCode::CursorKey, ""},
        {"Alt+F4", vk::F4, false, true, KeyDownCode::EndProcess, ""},
        {"Shift+Alt+F4", vk::F4, true, true, KeyDownCode::EndProcess, ""},
        {"F4", vk::F4, false, false, KeyDownCode::Unchanged, ""},
        {"letter A", 65, false, false, KeyDownCode::Unchanged, ""},
        {"space bar", vk::Space, false, false, KeyDownCode::Unchanged, ""},
        {"F1", vk::F1, false, false, KeyDownCode::Unchanged, ""},
        {"Home", vk::Home, false, false, KeyDownCode::Unchanged, ""},
        {"Tab", vk::Tab, false, false, KeyDownCode::Unchanged, ""},
    };
    for (const Case& c : cases) {
        const KeyDownCode code = tav::MainKeyDownCode(c.virtualKey, c.shift, c.alt);
        EXPECT_EQ(code.kind, c.kind) << c.name;
        EXPECT_EQ(code.text, c.text) << c.name;
    }
}

// The code is a sum of bits: 0x80 as the base, 1 for Up, 2 for Down, 4 for Left, 8 for Right, 0x10
// for Shift and 0x20 for the space bar. Space, Shift and all four arrows give 0x80 + 0x20 + 0x10 +
// 0x0F = 0xBF. Shift counts only through the argument: the last row holds the Shift key down but
// passes false and still expects 0x81.
TEST(CursorKeyCode, ArrowsShiftAndSpaceBar) {
    struct Case {
        std::vector<int> down;
        bool shift;
        unsigned char code;
    } cases[] = {
        {{vk::Up}, false, 0x81},
        {{vk::Down}, false, 0x82},
        {{vk::Up, vk::Down}, false, 0x83},
        {{vk::Left}, false, 0x84},
        {{vk::Left, vk::Up}, false, 0x85},
        {{vk::Left, vk::Down}, false, 0x86},
        {{vk::Left, vk::Up, vk::Down}, false, 0x87},
        {{vk::Right}, false, 0x88},
        {{vk::Right, vk::Up}, false, 0x89},
        {{vk::Right, vk::Down}, false, 0x8A},
        {{vk::Right, vk::Up, vk::Down}, false, 0x8B},
        {{vk::Left, vk::Right}, false, 0x8C},
        {{vk::Left, vk::Right, vk::Up}, false, 0x8D},
        {{vk::Left, vk::Right, vk::Down}, false, 0x8E},
        {{vk::Left, vk::Right, vk::Up, vk::Down}, false, 0x8F},
        {{vk::Up}, true, 0x91},
        {{vk::Space, vk::Up}, false, 0xA1},
        {{vk::Space, vk::Up}, true, 0xB1},
        {{vk::Space, vk::Down}, false, 0xA2},
        {{vk::Space, vk::Left, vk::Right, vk::Up, vk::Down}, true, 0xBF},
        {{vk::Up, vk::Shift, vk::F}, false, 0x81},
    };
    for (const Case& c : cases) {
        // A new state for each row, so no key stays down from the row before.
        tav::KeyState keys;
        for (int key : c.down) keys.Press(key);
        // Without the cast the stream would print the unsigned char as a character instead of a
        // hex number.
        EXPECT_EQ(tav::CursorKeyCode(keys, c.shift), c.code) << "expected 0x" << std::hex << int(c.code);
    }
}

// Only the exact codes 0x81 and 0x82 open it. A second arrow (0x83, 0x89), Shift (0x91) or the
// space bar (0xA1) each spoil the match, so testing the Up or Down bit alone would be wrong.
TEST(CursorKeyOpensVirtualScreen, UpOrDownAloneAfterTheFirstRun) {
    struct Case {
        unsigned char code;
        bool programStarted;
        bool opens;
    } cases[] = {
        {0x81, true, true},   {0x82, true, true},   {0x81, false, false}, {0x82, false, false},
        {0x91, true, false},  {0xA1, true, false},  {0xA2, true, false},  {0x83, true, false},
        {0x84, true, false},  {0x88, true, false},  {0x89, true, false},  {0xB1, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tav::CursorKeyOpensVirtualScreen(c.code, c.programStarted), c.opens)
            << std::hex << "0x" << int(c.code) << " started " << c.programStarted;
    }
}

}  // namespace
