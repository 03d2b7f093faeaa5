// The records of a run that ended without a stop of its own: a kill, a crash
// or a power loss. Korvu's start-up reads the status record that run left
// and gives each job and refill it shows under way its job log record, with
// exactly what it had used or added by the supply files, and the run its
// stop record.
//
// What each owes is worked out by rules/unended_records.h. A job or refill
// whose record the run still wrote (a kill between the record and the next
// status record) is found in the log and not written twice; so a start-up
// that is itself killed can be run again.
#pragma once

#include "rules/job_log_format.h"
#include "state/state.h"

namespace korvu {

// At start-up, with the supply files read and before this run's start
// record: writes the records the run before left unwritten, at `now`, the
// supply files holding `paper` and `ink`. Nothing when that run stopped of
// its own, left no status record, or left one that cannot be read.
void RecordUnendedRun(int paper, int ink, WallTime now) EXCLUDES(lock);

}  // namespace korvu
