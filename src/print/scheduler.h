// The scheduler's work on the queue, apart from its thread.
#pragma once

#include "state/state.h"

namespace korvu {

// Removes the ended job from slot 0 and moves the jobs behind it down one
// slot, texts and all, with their progress reset; lowers `top` and `end`.
// Call with `top` raised to 1 by the engine.
void ShiftQueue() REQUIRES(lock);

}  // namespace korvu
