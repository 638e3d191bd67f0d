#pragma once
#include <string>

class QKeyEvent;

namespace tav {

// The system's virtual-key code of a Qt key; 0 for keys it has no code for.
int VirtualKeyOf(int qtKey);
// The text a key event types, in code page 1250 (characters it lacks become '?');
// empty for keys that type nothing, Delete included.
std::string KeyEventText(const QKeyEvent& event);

}  // namespace tav
