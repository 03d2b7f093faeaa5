// The one retry the console thread runs while it waits for the work to end:
// a start that failed (the scheduler's) and is to be tried again once the
// input has ended; before that, the next accepted job tries. One slot: a
// later ask replaces the earlier one.
#pragma once

#include <chrono>
#include <optional>

#include "base/clock.h"

namespace korvu {

// Asked for by any thread: the console thread then calls `retry`, every
// `every`, while it waits for the work to end, until `retry` returns true, or
// calls `give_up` instead once TimeToGiveUp from the first try that failed.
void RetryAtEnd(bool (*retry)(), void (*give_up)(), std::chrono::milliseconds every);
// For the console thread: makes the try asked for when it is due on `clock`;
// the time until the next try, or nothing when no retry is left.
std::optional<std::chrono::milliseconds> RunRetry(Clock& clock);

namespace detail {
// For ResetThreadRecords: no retry asked for or under way.
void ResetRetry();
}  // namespace detail

}  // namespace korvu
