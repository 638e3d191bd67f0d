#pragma once
#include <array>

namespace tav {

// Virtual-key codes, the system's own numbers.
namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18,
              Escape = 27, Space = 32, End = 35, Home = 36, Left = 37, Up = 38,
              Right = 39, Down = 40, Delete = 46, F1 = 112, F2 = 113, F4 = 115,
              F6 = 117, F7 = 118, F8 = 119, Oem2 = 191;
constexpr int D = 68, F = 70, J = 74, K = 75, L = 76, S = 83;
}  // namespace vk

// Which keys are down, tracked from the event stream: Qt cannot ask the
// keyboard. The window updates it before any key handler runs; auto-repeat
// releases are not fed in, and Clear runs when the window loses focus.
class KeyState {
public:
    void Press(int virtualKey) { if (InRange(virtualKey)) down_[virtualKey] = true; }
    void Release(int virtualKey) { if (InRange(virtualKey)) down_[virtualKey] = false; }
    bool IsDown(int virtualKey) const { return InRange(virtualKey) && down_[virtualKey]; }
    void Clear() { down_.fill(false); }

private:
    static bool InRange(int virtualKey) { return virtualKey >= 0 && virtualKey < 256; }
    std::array<bool, 256> down_{};
};

}  // namespace tav
