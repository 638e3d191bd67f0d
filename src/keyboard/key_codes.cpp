/*
 * Maps keys of the main window to the codes they leave in keyBuffer. MainKeyDownCode sorts the
 * key-down; for an arrow it names only the kind, and the code itself comes from CursorKeyCode,
 * which CursorKeyOpensVirtualScreen can then judge.
 */
#include "keyboard/key_codes.h"

namespace tav {
namespace {

KeyDownCode SetTo(char code) { return {KeyDownCode::Set, std::string(1, code)}; }

}  // namespace

KeyDownCode MainKeyDownCode(int virtualKey, bool shift, bool alt) {
    switch (virtualKey) {
        case vk::Back:
        case vk::F6:
            return SetTo(shift ? '\x19' : '\x08');
        case vk::Return:
        case vk::F8:
            return SetTo('\x0D');
        case vk::Escape:
            return SetTo('\x1B');
        case vk::F7:
            return SetTo('\x07');
        case vk::Shift:
        case vk::Control:
        case vk::Menu:
            return {KeyDownCode::Empty, {}};
        case vk::Left:
        case vk::Up:
        case vk::Right:
        case vk::Down:
            return {KeyDownCode::CursorKey, {}};
        // Without Alt, F4 leaves keyBuffer unchanged.
        case vk::F4:
            return alt ? KeyDownCode{KeyDownCode::EndProcess, {}} : KeyDownCode{};
        default:
            return {};
    }
}

bool ReleaseStoresTypedText(int virtualKey) {
    return virtualKey == 0 || virtualKey >= 32;
}

// Each key has its own bit, so combinations stay distinct: Up and Left with Shift give 0x80 + 0x01
// + 0x04 + 0x10 = 0x95.
unsigned char CursorKeyCode(const KeyState& keys, bool shift) {
    unsigned code = 0x80;
    if (keys.IsDown(vk::Up)) code += 0x01;
    if (keys.IsDown(vk::Down)) code += 0x02;
    if (keys.IsDown(vk::Left)) code += 0x04;
    if (keys.IsDown(vk::Right)) code += 0x08;
    if (shift) code += 0x10;
    if (keys.IsDown(vk::Space)) code += 0x20;
    return static_cast<unsigned char>(code);
}

// An exact match is what shuts out combinations: Shift+Up is 0x91 and Up with Down is 0x83, so
// neither opens the screen.
bool CursorKeyOpensVirtualScreen(unsigned char cursorKeyCode, bool programStarted) {
    return programStarted && (cursorKeyCode == 0x81 || cursorKeyCode == 0x82);
}

}  // namespace tav
