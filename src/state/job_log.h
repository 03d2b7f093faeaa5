// The job log "jobs.log": one JSON object a line, for every job and refill
// that ends, and for every start and stop of Korvu, so that what a print room
// used can be told afterwards, user by user. Each record is appended and
// synced with one write, so that a record is whole or absent, and the log is
// opened afresh for each record, so that a log moved away (by logrotate) is
// followed by a new one.
//
// The fields every record has: "kind" ("job", "refill", "start", "stop") and
// "time", when it was written (UTC, "2026-12-24T21:30:44Z"). A job adds
// "user", "file", "accepted", "started" and "ended" (null when it never
// started), "sheets" and "ink" as measured, "sheets_used" and "ink_used",
// "output" (the printout, null when none was made) and "outcome": "printed",
// "canceled", "source missing" (the file had gone), "output failed" (the
// print directory or the disk), "interrupted" (Korvu stopped or gave the job
// up before it printed through). A refill adds "supply" ("paper" or "ink"),
// "asked", "added" and "outcome" ("done" or "interrupted"). A start adds
// "pid", "version", "paper" and "ink" (on hand, as the supply files hold
// them); a stop adds "how" ("end of input", "first signal", "second signal",
// "given up") and "paper" and "ink". So the paper and ink of a start, plus
// what the refills added, less what the jobs used, is what the stop shows.
//
// A record that cannot be written (a full disk) is kept and written before
// the next one, and at the end as the supply files are; nothing waits for it.
// The log's writes are taken alone: never with `lock` or another mutex.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "state/state.h"

namespace korvu {

enum class JobOutcome { Printed, Canceled, SourceMissing, OutputFailed, Interrupted };

// A job as it ended.
struct JobRecord {
  PrintJob job;  // as the queue held it at its end: the measure and the use
  std::optional<std::chrono::system_clock::time_point> started, ended;
  std::string output;  // "" when no printout was made
  JobOutcome outcome = JobOutcome::Printed;
};

// The records' texts, one line each with its line feed, written at `now`.
std::string JobLine(const JobRecord& record, std::chrono::system_clock::time_point now);
std::string RefillLine(Supply supply, int asked, int added, bool done,
                       std::chrono::system_clock::time_point now);
std::string StartLine(int paper, int ink, std::chrono::system_clock::time_point now);
std::string StopLine(std::string_view how, int paper, int ink,
                     std::chrono::system_clock::time_point now);

// Appends `line` to the log, after any record kept from before. False when
// it could not be written; it is then kept. EXCLUDES every other mutex.
bool AppendToJobLog(std::string line) EXCLUDES(lock);

// Writes the records kept from before, trying again every SupplyRetryPause
// of `clock` until they are written, `limit` has passed or `stop()` holds.
// Returns how many are still kept. Called at the end, as the supply files'.
size_t SaveKeptRecords(Clock& clock, std::chrono::milliseconds limit,
                       const std::function<bool()>& stop) EXCLUDES(lock);

// For the in-process tests: forgets the records kept.
void ForgetKeptRecords();

}  // namespace korvu
