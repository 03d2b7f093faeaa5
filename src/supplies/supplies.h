// Refills at the console: "Admin A4 n" (sheets) and "Admin Ink n" (units).
// A refill runs on a worker thread of its own; status.rechargeBusy admits one
// at a time. It adds one step a second (10 sheets or 100 units) to the number
// on hand, writing the supply file and the board after each step, shows
// "Recharging" meanwhile and reports in the board message at the end.
//
// Printing waits while a refill runs: status.rechargePause is 1 for the whole
// refill, and every change of it is announced with NotifyChange(), so the
// scheduler and the print engine wait for it instead of polling.
#pragma once

#include <memory>

#include "base/clock.h"
#include "state/state.h"

namespace korvu {

// Refills the supply named in word 1 ("A4" or "Ink", any case) by the amount
// in word 2, when what both supply files hold leaves room for it. Owns
// `args`. Clears status.rechargeBusy on every path.
void RechargeManageInterface(std::unique_ptr<CommandArgs> args);

// The refills of paper and ink on the system clock; see Recharge.
void AddPaper(int sheets);
void AddInk(int units);

// Refuses the refill: clears status.rechargeBusy and puts "Cannot execute
// command." on the board.
void RejectRecharge();

// Runs on the refill's worker thread. Holds status.rechargePause at 1 and the
// board's state at "Recharging" for the whole refill, and at the end puts
// back the state it found unless another part has set a newer one. Each step,
// after a second of `clock`, is added to the atomic number on hand and the sum
// written to the supply file, so that a print step under way when the refill
// began keeps its consumption. It begins between two charges of the print
// engine (supply_charges even), and the engine charges nothing of its supply
// until it has ended. Clears rechargePause, then status.rechargeBusy,
// so the next refill cannot set the pause before this one has cleared it.
void Recharge(Clock& clock, Supply supply, int amount);

}  // namespace korvu
