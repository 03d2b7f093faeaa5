// The jobs a run left unprinted: those it recorded as interrupted when it
// ended (stopped by a second signal, or killed and settled at the next
// start), each with its accepted record, and where each would go on. The
// server reads them at start-up, to resume them (korvu --resume) or to say
// that they are left. Pure functions of their arguments.
//
// A job left is an interrupted one numbered after every job of the run that
// ended otherwise: the queue is first in, first out, so the jobs left at the
// end are the last numbers; one given up earlier, with jobs printed after
// it, is not among them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rules/job_log_format.h"

namespace korvu {

// One job left, with what its parts printed and used in all.
struct LeftJob {
  LoggedJob ended;                          // its last part's record
  std::optional<LoggedAdmission> accepted;  // that part's accepted record

  // The whole job's progress: the parts before plus the last one.
  int Lines() const;
  int Sheets() const;
  int Ink() const;
  // The sheet of its last LinesPerSheet lines was printed full but not
  // charged: it is charged when the job goes on.
  bool SheetOwed() const;
};

// Collects the jobs left by the run before `own_run`, from the job log read
// from its end back: the first record of another run names that run.
class LeftJobsInLog {
 public:
  explicit LeftJobsInLog(std::string own_run) : own_run_(std::move(own_run)) {}

  void Take(const LogRecord& record);

  // True once the records taken tell every job left and its accepted
  // record: the run's start, or a job that ended otherwise numbered before
  // every interrupted one, with every accepted record found. A run with no
  // record of a job or refill is passed over: the jobs left are those of the
  // run before it.
  bool Enough() const;

  const std::string& run() const { return run_; }
  // The jobs left, in their order in the queue.
  std::vector<LeftJob> Jobs() const;

 private:
  std::string own_run_;
  std::string run_;  // "" until a record of another run is taken
  bool started_ = false;
  bool worked_ = false;      // the run has a record of a job or a refill
  int ended_otherwise_ = 0;  // the highest number of a job that did not end interrupted
  std::vector<LoggedJob> interrupted_;
  std::vector<LoggedAdmission> accepted_;
};

// "alice report.txt from line 41 of 60", as start-up names a job that goes
// on after `lines` of its `of` lines; "alice report.txt" when it begins.
std::string LeftJobText(const std::string& user, const std::string& file, int lines, int of);

}  // namespace korvu
