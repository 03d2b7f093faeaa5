// The records that a run of Korvu which ended without a stop of its own (a
// kill, a crash, a power loss) still owes the job log, worked out from the
// status record it left and the supply files as they are now. The server
// writes them at its next start (state/unended_run.h); korvu-report counts
// them, before that start, for a directory whose Korvu is not running. Pure
// functions of their arguments.
//
// Exact, because of the order of the server's writes: every change of a
// supply's number on hand is made together with the progress of the job or
// refill it is charged to, so each status record shows numbers on hand that
// its jobs' and refills' progress explains; the supply file is written after
// that change, so a file can differ from the last status record only by the
// changes of the work under way. That difference is charged to the refill of
// that supply when one was under way, else to the printing job.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "rules/job_log_format.h"
#include "rules/status_format.h"

namespace korvu {

// A record by what names it within its run: its kind (the index of
// LogRecord::what) and its number, 0 for a start or a stop.
using RecordKey = std::pair<size_t, int>;
RecordKey KeyOf(const LogRecord& record);

// The records the run of `left` owes, at `now`, with the supply files
// holding `paper` and `ink`: each queued job as interrupted, with what it
// used; the refill under way, with what it added; and the run's stop, whose
// `how` is "interrupted". None when the run stopped of its own. Those of
// them the run still wrote (a kill between a record and the next status
// record) are to be left out by the caller, by their keys.
std::vector<LogRecord> UnendedRecords(const StatusRecord& left, int paper, int ink, WallTime now);

}  // namespace korvu
