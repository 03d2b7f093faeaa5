// Change notification: a thread that waits for the shared records to change
// sleeps in WaitForChange instead of polling, and whoever changes one of them
// (printState, the queue, rechargePause, the engine's charges) calls
// NotifyChange() right after the change. Any thread may notify or wait.
#pragma once

#include "base/event.h"

namespace korvu {

// The number of changes notified so far, and a wait for the next one.
unsigned ChangeCount();
void NotifyChange();
void WaitForChange(unsigned seen);  // returns once ChangeCount() != seen
// From now on NotifyChange raises `event` as well; nullptr to stop, once no
// other thread runs. For the console thread's waits at the end.
void RaiseOnChange(const Event* event);

namespace detail {
// For ResetThreadRecords: no event raised on a change.
void ResetChanges();
}  // namespace detail

}  // namespace korvu
