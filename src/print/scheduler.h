// The scheduler's work on the queue, apart from its thread.
#pragma once

#include <chrono>

#include "base/clock.h"
#include "state/state.h"

namespace korvu {

// Removes the ended job from slot 0 and moves the jobs behind it down one
// slot, texts and all, with their progress reset; lowers `top` and `end`.
// Call with `top` raised to 1 by the engine.
void ShiftQueue() REQUIRES(lock);

// How long the scheduler waits before it tries a failed dispatch again (the
// exchange file could not be written, or no engine thread could be started),
// and the console thread, once the input has ended, a failed start of the
// scheduler.
constexpr std::chrono::milliseconds RetryPause(200);

// The scheduler's loop on `clock`, which its retries sleep on and its
// give-ups count by: DataLobby on the system clock. Returns once a stop is
// requested.
void RunScheduler(Clock& clock);

// Gives up every queued job, at the end, when the queue cannot move on:
// prints "Job dropped: <user> <file>" on the console for each, empties the
// queue, rewrites the board and marks the work dropped. Call only while no
// job prints. The job records' and the status record's times are `clock`'s;
// without one, the system's (the retry at the end gives up with it).
void DropQueuedJobs(Clock& clock) EXCLUDES(lock);
void DropQueuedJobs() EXCLUDES(lock);

}  // namespace korvu
