// The status record "status.json": all the board holds and what it lacks (the
// file names, each job's use so far, the refill under way, the last refusal,
// the jobs that ended last), as one JSON object that Korvu replaces whenever
// it rewrites the board. korvu-board and korvu-web read it; Korvu reads the
// one an earlier run left, to give the job or refill a kill interrupted its
// record. Pure functions of their arguments.
//
// The fields: "version" (of this format: 1), "korvu" (Korvu's version),
// "pid", "run" (as in the job log), "started" and "time" (of this change),
// "stopped" (when the run stopped of its own, else null), "state" (plain:
// "waiting", "printing", "recharging", "canceled") and "state_text" (as the
// board shows it), "paper" and "ink" on hand with "paper_cap" and "ink_cap",
// "queue" (the jobs in their slots), "refill" (the one under way, or null),
// "message", "refusal" (the last one, or null), "ended" (the last jobs
// that ended, oldest first, each as its job log record), and "jobs_numbered"
// and "refills_numbered" (the jobs accepted and the refills begun in the run
// so far: a job log record of the run with a higher number was written after
// this record).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/figures.h"
#include "rules/job_log_format.h"

namespace korvu {

constexpr int StatusFormatVersion = 1;
constexpr size_t EndedJobsShown = 20;

// One queued job.
struct StatusJob {
  int slot = 0;
  int number = 0;  // in the run, as its job log record will say
  std::string user;
  std::string file;
  int sheets = 0;  // as measured
  int ink = 0;
  int sheets_used = 0;
  int ink_used = 0;
  std::optional<WallTime> accepted;
  std::optional<WallTime> started;  // the printing job only
  std::string output;               // the printing job's printout, else ""
};

// The fields of a queued job in the order the record writes and reads them.
inline const RecordField<StatusJob> StatusJobFields[] = {
    {"slot", &StatusJob::slot},
    {"job", &StatusJob::number},
    {"user", &StatusJob::user},
    {"file", &StatusJob::file},
    {"sheets", &StatusJob::sheets},
    {"ink", &StatusJob::ink},
    {"sheets_used", &StatusJob::sheets_used},
    {"ink_used", &StatusJob::ink_used},
    {"accepted", &StatusJob::accepted},
    {"started", &StatusJob::started},
    {"output", &StatusJob::output, true},
};

// The refill under way: "seconds_left" are its steps still to come, a second
// each.
struct StatusRefill {
  int number = 0;  // in the run
  Supply supply = Supply::Paper;
  int asked = 0;
  int added = 0;
  int seconds_left = 0;
  std::optional<WallTime> started;
};

// The last refusal: of a print request (the user and the file) or of a
// refill (the supply word and the amount as typed), with the board's reason.
struct StatusRefusal {
  bool refill = false;  // "kind": "refill", else "job"
  std::string user;     // a job's
  std::string file;     // a job's
  std::string supply;   // a refill's, as typed
  std::string amount;   // a refill's, as typed
  std::string reason;
  std::optional<WallTime> time;
};

struct StatusRecord {
  int version = StatusFormatVersion;
  std::string korvu;  // Korvu's version
  long long pid = 0;
  std::string run;
  std::optional<WallTime> started, time, stopped;
  std::string state_text;  // the board's: "waiting", "wating", "printing", "Recharging"
  int paper = 0;
  int ink = 0;
  std::vector<StatusJob> queue;
  std::optional<StatusRefill> refill;
  std::string message;
  std::optional<StatusRefusal> refusal;
  std::vector<LoggedJob> ended;  // oldest first, at most EndedJobsShown
  // Numbered in the run so far; -1 in a record that does not say.
  int jobs_numbered = -1;
  int refills_numbered = -1;
};

// The plain name of a board state text: "waiting", "canceled" (for the
// board's "wating"), "printing", "recharging"; "" for any other text.
std::string_view PlainState(std::string_view state_text);

// The record's text: one JSON object and a line feed.
std::string StatusText(const StatusRecord& record);

// The record of `text`, or nullopt with `problem` saying what is wrong. A
// record of a later version than this reader's is a problem too.
std::optional<StatusRecord> ParseStatus(std::string_view text, std::string& problem);

// A bound on the record's size, for readers: five queued jobs and the ended
// ones with names of a whole console line, the message, and room to spare.
constexpr size_t StatusReadLimit = 256 * 1024;

}  // namespace korvu
