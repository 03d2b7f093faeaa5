// Refills at the console: "Admin A4 n" (sheets) and "Admin Ink n" (units).
// Runs on a worker thread of its own and reports on the status board.
#pragma once

#include <memory>

#include "state/state.h"

namespace korvu {

// Refills the supply named in word 1 ("A4" or "Ink", any case) by the amount
// in word 2. Owns `args`. Clears status.rechargeBusy on every path.
void RechargeManageInterface(std::unique_ptr<CommandArgs> args);

}  // namespace korvu
