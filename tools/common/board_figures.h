// The figures a live view reads off a board besides the headroom: how a
// supply stands against its capacity and how long the queue will print. One
// definition for every companion, so the terminal and the web page agree.
#pragma once

#include <cstddef>

#include "common/printer_snapshot.h"
#include "rules/board_format.h"

namespace korvu {

// A supply is out at nothing or less, and low below a tenth of its capacity.
enum class SupplyMark { None, Low, Out };
SupplyMark MarkOf(long long amount, int capacity);
// "LOW", "OUT" or "".
const char* MarkText(SupplyMark mark);

// A job in a slot below `top` has printed and waits to leave the queue.
bool Ended(const Board& board, size_t slot);
// Seconds of printing left for the job in `slot` of the snapshot's board:
// its sheets not yet printed, one second each, and for the job at the head
// of the queue also the seconds left of the refill under way (the record
// tells it), which the engine waits out before it goes on. An ended job has
// none. In 64 bits, because a board may hold any int in either field.
long long SecondsLeft(const PrinterSnapshot& snapshot, size_t slot);
// Seconds of printing left for every job that has not ended.
long long SecondsLeftInAll(const PrinterSnapshot& snapshot);

}  // namespace korvu
