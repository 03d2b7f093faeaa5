// The server's side of the job log "jobs.log" (its records and their text:
// rules/job_log_format.h): one record for every job and refill that ends,
// for every start and stop of Korvu, and the audit's records of who typed
// the commands that change something, so that what a print room used can
// be told afterwards, user by user. Each record is appended and synced with
// one write, so that a record is whole or absent (one that a full disk takes
// only part of is cut off again, and the next record always starts a line of
// its own), and the log is opened afresh for each record, so that a log
// moved away (by logrotate) is followed by a new one. The paper and ink of a
// start, plus what the refills added, less what the jobs used, is what the
// stop shows.
//
// A record that cannot be written (a full disk) is kept and written before
// the next one, as soon as a rewrite of the status record shows there is
// room again (so that a kill after that loses none: a start written while
// the disk was full, the stop it noted for the run before), and at the end
// as the supply files are; nothing waits for it.
// The log's writes are taken alone: never with `lock` or another mutex.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "rules/job_log_format.h"
#include "state/state.h"

namespace korvu {

// The record of `job` (as the queue held it at its end) with `outcome`;
// ended at `ended`, null for a job that never started.
LoggedJob LoggedOf(const PrintJob& job, JobOutcome outcome, std::optional<WallTime> ended);

// The accepted record of `job`, queued in `slot`, measured from the file
// `source` (none when it could not be read: then a later start does not go
// on with it).
LoggedAdmission AdmissionOf(const PrintJob& job, int slot,
                            const std::optional<FileIdentity>& source);
void LogAdmission(const LoggedAdmission& admission, WallTime now) EXCLUDES(lock);

// What a start that resumes the jobs the last run left made of them: the
// accepted records of those it queued and the unresumed records of the
// others, in one append, so that a kill leaves all of them or none (with
// none, the next start finds the same jobs left).
void LogTakeUp(const std::vector<LoggedAdmission>& resumed,
               const std::vector<LoggedUnresumed>& refused, WallTime now) EXCLUDES(lock);

// This run's records, written at `now`. A job's also joins the jobs the
// status record shows as ended last; `ended` is `now` for a job that started.
void LogJobEnd(const PrintJob& job, JobOutcome outcome, WallTime now) EXCLUDES(lock);
void LogRefillEnd(const RefillUnderWay& refill, WallTime now) EXCLUDES(lock);
void LogStart(int paper, int ink, WallTime now) EXCLUDES(lock);
void LogStop(std::string_view how, int paper, int ink, WallTime now) EXCLUDES(lock);
// The audit's records: a command that changes something, as it is taken up,
// and how a registration or removal ended. LogCommand runs on the console
// thread and takes no `lock` once LogStart has run.
void LogCommand(const Typist& typist, std::string_view line, WallTime now) EXCLUDES(lock);
void LogRegistry(const Typist& typist, bool reg, std::string_view name, RegistryOutcome outcome,
                 WallTime now) EXCLUDES(lock);

// Appends `line` to the log, after any record kept from before. False when
// it could not be written; it is then kept. EXCLUDES every other mutex.
bool AppendToJobLog(std::string line) EXCLUDES(lock);

// Writes the records kept from before, if any; false when some stay kept.
// Called after each rewrite of the status record that succeeded.
bool WriteKeptRecords() EXCLUDES(lock);

// Writes the records kept from before, trying again every SupplyRetryPause
// of `clock` until they are written, `limit` has passed or `stop()` holds.
// Returns how many are still kept. Called at the end, as the supply files'.
size_t SaveKeptRecords(Clock& clock, std::chrono::milliseconds limit,
                       const std::function<bool()>& stop) EXCLUDES(lock);

// For the in-process tests: forgets the records kept.
void ForgetKeptRecords();

}  // namespace korvu
