// The records of a run that ended without a stop of its own: a kill, a crash
// or a power loss. Korvu's start-up reads the status record that run left
// and the job log's end, and gives each job and refill the record shows under
// way its job log record, with exactly what it had used or added by the
// supply files, the jobs it shows ended that the log lacks theirs, and the
// run its stop; what the records cannot be shown to explain is written as an
// unaccounted record.
//
// What each owes is worked out by rules/unended_records.h. A job or refill
// whose record the run still wrote (a kill between the record and the next
// status record) is found in the log and not written twice; so a start-up
// that is itself killed can be run again. The log is read from its end, only
// as far as the run's own records are needed.
#pragma once

#include <functional>
#include <string_view>

#include "rules/job_log_format.h"
#include "state/state.h"

namespace korvu {

// At start-up, with the supply files read and before this run's start
// record: writes the records the run before left unwritten, at `now`, the
// supply files holding `paper` and `ink`. Nothing when the last run stopped
// of its own.
void RecordUnendedRun(int paper, int ink, WallTime now) EXCLUDES(lock);

// Hands the lines of the job log to `take` from the last back to the first,
// each without its line feed, until `take` returns true; past the log's
// first line, those of its last rotation, jobs.log.1, when it is plain text.
// Reads a block at a time, so a long log costs only the blocks read.
void ReadLinesBackwards(const std::function<bool(std::string_view)>& take);

}  // namespace korvu
