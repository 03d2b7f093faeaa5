// The end of the console's input (its end, or the operator's first signal),
// and when work that cannot go on is given up after it. Marked once, by the
// console thread; read by any thread.
#pragma once

#include <chrono>

#include "base/clock.h"

namespace korvu {

// The end of the input is marked at the monotonic time of `clock`. Work that
// cannot go on (a hand-over that cannot be written, a scheduler that cannot
// be started) is given up once the input has ended and GiveUpAfter has
// passed since then and since the work last went on.
constexpr std::chrono::seconds GiveUpAfter(60);
void MarkInputEnd(Clock& clock);
// True once the input has ended and both the end and `stuck_since` lie at
// least GiveUpAfter back on `clock`, the clock the input's end was marked on.
bool TimeToGiveUp(Clock& clock, std::chrono::steady_clock::time_point stuck_since);
// What is left on `clock` of GiveUpAfter from the input's end (zero once it
// has passed; all of it before the end is marked): the one deadline that
// the end's retries of the files share, so that together they wait a minute.
std::chrono::milliseconds TimeLeftToGiveUp(Clock& clock);

namespace detail {
// For ResetThreadRecords: the input has not ended.
void ResetInputEnd();
}  // namespace detail

}  // namespace korvu
