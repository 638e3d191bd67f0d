#pragma once
#include "runtime/runtime.h"

namespace tav {

// The translated program: the higher/lower guessing game. Returns when the
// game has ended; errors of the runtime pass through to the caller.
void RunProgram(Runtime& rt);

}  // namespace tav
