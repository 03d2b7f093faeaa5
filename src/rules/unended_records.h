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
// its jobs' and refills' progress explains; and no job or refill changes a
// supply file before a status record that shows it is written. So what the
// files gained or lost since the last record is the work that record shows
// under way: the records the run still wrote after it (a kill between a
// record and the next status record) say their own part of it, and the rest
// is charged to the refill of that supply when one was under way, else to
// the job at the head of the queue.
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

// The keys of the records the run of `left` may still have written after it:
// of the jobs and the refill it shows, and of the run's stop. Readers of the
// log keep only these records of that run for UnendedRecords.
std::set<RecordKey> OwedKeys(const StatusRecord& left);

// The records the run of `left` owes, at `now`, with the supply files
// holding `paper` and `ink` and the log holding `written` of that run (in
// any order; records of other runs are passed over): each queued job as
// interrupted, with what it used; the refill under way, with what it added;
// and the run's stop, whose `how` is "interrupted". Those in `written` are
// left out. None when the run stopped of its own.
std::vector<LogRecord> UnendedRecords(const StatusRecord& left, int paper, int ink, WallTime now,
                                      const std::vector<LogRecord>& written);

}  // namespace korvu
