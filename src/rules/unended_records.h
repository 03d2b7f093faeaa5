// The records that a run of Korvu which ended without a stop of its own (a
// kill, a crash, a power loss) still owes the job log, worked out from the
// status record it left, the job log and the supply files as they are now.
// The server writes them at its next start (state/unended_run.h); korvu-report
// counts them, before that start, for a directory whose Korvu is not running.
// Pure functions of their arguments.
//
// Exact, because of the order of the server's writes: every change of a
// supply's number on hand is made together with the progress of the job or
// refill it is charged to, so each status record shows numbers on hand that
// its jobs' and refills' progress explains; a job's start is in a status
// record before its first charge and a refill's before its first step; and
// while a refill of a supply is under way it alone charges that supply. So
// what the files gained or lost since the last record is the work that record
// shows under way: the records the run still wrote after it (a kill between a
// record and the next status record) say their own part of it, and the rest,
// at most one charge, is charged to the refill of that supply when one was
// under way, else to the job at the head of the queue.
//
// A status record is trusted only as far as it is proved. One that could not
// be replaced for a while (a full disk, a directory at its name, a read-only
// mount) is older than the run's end: the log then holds records of jobs or
// refills numbered after it, or the files differ from it by more than one
// charge, or by a charge with no one to own it. Nothing is guessed then: the
// jobs and the refill it shows get their records as far as it shows them, and
// the difference is an "unaccounted" record with both figures. A job whose
// accepted record stands in the log but that no status record showed (the run
// was killed before the next one) gets its interrupted record too, having
// used nothing. A run whose
// record is missing or of another run gets its stop, and the same difference
// from its start record and its records in the log. Jobs the record shows
// ended whose records the log lacks (it could not be written) get them.
#pragma once

#include <climits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rules/job_log_format.h"
#include "rules/status_format.h"

namespace korvu {

// A record by what names it within its run: its kind (the index of
// LogRecord::what) and its number, 0 for a start, a stop or an unaccounted.
using RecordKey = std::pair<size_t, int>;
RecordKey KeyOf(const LogRecord& record);

// The run that may owe the log records: the run of `left` (the status record
// left, when it could be read) when the log's last record `last` is of that
// run or older, else the run of `last`; "" when that run stopped of its own
// (the record says so, or `last` is a stop) or there is neither.
std::string UnendedRun(const std::optional<StatusRecord>& left,
                       const std::optional<LogRecord>& last);

// What the job log holds of the run `run`, as far as settling it needs: the
// records that may be owed ones already written, what all its records added
// and used, its start, and what the records written after the status record
// `left` changed (when `left` is the run's). Takes the log's records one by
// one in any order; those of other runs are passed over.
class RunInLog {
 public:
  RunInLog(std::string run, const std::optional<StatusRecord>& left);

  void Take(const LogRecord& record);

  // For a reader from the log's end back: true once the records taken hold
  // all that settling needs, so the lines before need not be read. That is
  // the run's start or, with the run's status record, a record written
  // before it and every record of its jobs and refill that may stand before
  // that one.
  bool Enough() const;

  const std::string& run() const { return run_; }
  // The status record is the run's own.
  bool Recorded() const { return recorded_; }

 private:
  friend std::vector<LogRecord> UnendedRecords(const std::optional<StatusRecord>& left,
                                               const RunInLog& logged, int paper, int ink,
                                               WallTime now);
  bool Sought(const LoggedJob& job) const { return sought_jobs_.count(job.number) != 0; }

  std::string run_;
  bool recorded_ = false;
  // From the status record: the jobs it shows queued or ended, its refill
  // (0: none) and the numbers given so far.
  std::set<int> queued_jobs_;
  std::set<int> sought_jobs_;  // queued or ended
  int refill_ = 0;
  int jobs_numbered_ = INT_MAX;
  int refills_numbered_ = INT_MAX;

  std::map<RecordKey, LogRecord> kept_;  // the records that may be owed ones
  // The accepted records of jobs the status record does not show (accepted
  // after it, or all of them without it), and the jobs with a record.
  std::map<int, LogRecord> unshown_accepted_;
  std::set<int> logged_jobs_;
  std::optional<LoggedStart> start_;
  long long paper_change_ = 0, ink_change_ = 0;  // by every record taken
  long long paper_later_ = 0, ink_later_ = 0;    // by those numbered after the status record
  bool later_ = false;                           // one such was taken
  bool before_ = false;                          // a record written before the status record
  bool jobs_passed_ = false;                     // a job numbered before every sought one
  bool refills_passed_ = false;                  // a refill numbered before the record's
};

// The records the run of `logged` owes, at `now`, with the supply files
// holding `paper` and `ink`, oldest first: the jobs `left` shows ended that
// the log lacks; each queued job as interrupted, with what it used; the
// refill under way, with what it added; an unaccounted record when the files
// differ from what the records explain; and the run's stop, whose `how` is
// "interrupted". Those the log holds are left out. None when no run is owed.
std::vector<LogRecord> UnendedRecords(const std::optional<StatusRecord>& left,
                                      const RunInLog& logged, int paper, int ink, WallTime now);

}  // namespace korvu
