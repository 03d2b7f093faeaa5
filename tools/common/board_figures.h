// The figures a live view reads off a board besides the headroom: how a
// supply stands against its capacity and how long the queue will print. One
// definition for every companion, so the terminal and the web page agree.
#pragma once

#include <cstddef>

#include "rules/board_format.h"
#include "rules/status_format.h"

namespace korvu {

// A supply is out at nothing or less, and low below a tenth of its capacity.
enum class SupplyMark { None, Low, Out };
SupplyMark MarkOf(long long amount, int capacity);
// "LOW", "OUT" or "".
const char* MarkText(SupplyMark mark);

// A job in a slot below `top` has printed and waits to leave the queue.
bool Ended(const Board& board, size_t slot);
// Seconds of printing left for a job, at one a sheet; in 64 bits, because a
// board may hold any int in either field.
long long SecondsLeft(const BoardJob& job);
// Seconds of printing left for every job that has not ended.
long long SecondsLeftInAll(const Board& board);

// The same from a status record written with `board` (FitOf says Current):
// a job's sheets not yet printed, one second each, and for the job at the
// head of the queue also the seconds left of the refill under way, which
// the engine waits out before it goes on. An ended job has none.
long long SecondsLeft(const Board& board, const StatusRecord& record, size_t slot);
long long SecondsLeftInAll(const Board& board, const StatusRecord& record);

}  // namespace korvu
