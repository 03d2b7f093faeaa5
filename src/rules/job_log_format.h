// The records of the job log "jobs.log" as values, and their text: one JSON
// object a line. The server writes them (state/job_log.h); korvu-report and
// korvu-web read them back. Pure functions of their arguments.
//
// Every record has "kind" ("job", "refill", "start", "stop", "unaccounted",
// "accepted", "unresumed", "command", "registry"),
// "time" (when it
// was written, UTC, "2026-12-24T21:30:44Z") and "run", the run of Korvu that
// wrote it or, for a record noted at a later start, the run it belongs to
// ("2026-12-24T21:30:00Z/4711/" and 32 hex digits: that run's start, pid
// and random id; older logs have the start and pid alone, so readers compare
// the name whole and never take it apart). A job adds "job" (its number in
// the run, from 1), "user", "file", "accepted", "started" and
// "ended" (null when it never started), "sheets" and "ink" as measured,
// "sheets_used" and "ink_used", "lines_printed" (the lines of this part of
// the job; a record of an earlier Korvu lacks it, read as 0), "output" (the
// printout, null when none was made) and "outcome", and, for a job that goes
// on with one a killed run left, "resumes" ({"run", "job"}: the part before).
// An accepted record, written as a job is queued, adds "job", "user",
// "file", "slot", "sheets" and "ink" as measured (the whole job's), "source"
// (what identifies the file: "device", "inode", "size", "mtime_ns" and
// "fnv1a", 16 hex digits), "resumes" (null for a new job), "lines_done",
// "sheets_done" and "ink_done" (what its earlier parts printed and used) and
// "output" (the printout it goes on in, or null for a new one). An
// unresumed record, of a start that was asked to resume the jobs the run
// before left, adds "resumes" (the job left), "user", "file" and "reason"
// ("source changed", "source missing", "not covered", "queue full", "no
// admission record"). A refill adds
// "refill" (its number in the run), "supply" ("paper" or "ink"), "asked", "added" and "outcome"
// ("done" or "interrupted"). A start adds "pid", "version", "paper" and "ink" (on hand, as the
// supply files hold them); a stop adds "how" and "paper" and "ink". An unaccounted record, noted at
// a later start for a run that ended without a stop of its own, adds "paper" and "ink" (what the
// supply files held) and "paper_explained" and "ink_explained" (what that run's records explain):
// the difference is a change of the supplies that no record of the run can
// be shown to have made.
//
// The audit records say who typed what: a command record, written as a
// command that changes something (a print request, a refill, a cancel, a
// registration or a removal) is taken up, adds "line" (as typed) and the
// typist: "by" ("stdin" on the console, else the user of the attached
// console), "console" and "uid" (null on the console). A registry record,
// written as "Admin Reg" or "Admin Del" ends, adds "action" ("reg" or
// "del"), "name", "outcome" ("registered", "deleted", "already registered",
// "not registered" or "failed") and the typist.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/figures.h"
#include "base/file_identity.h"

namespace korvu {

using WallTime = std::chrono::system_clock::time_point;

enum class JobOutcome {
  Printed,        // "printed": printed through
  Canceled,       // "canceled": stopped by a cancel
  SourceMissing,  // "source missing": the file had gone
  OutputFailed,   // "output failed": the print directory or the disk
  Interrupted,    // "interrupted": Korvu stopped, gave the job up or was killed
};

// A job of a run, by its run and number: the part of a job that another
// part goes on with.
struct JobRef {
  std::string run;
  int number = 0;

  bool operator==(const JobRef&) const = default;
};

// A job as it ended.
struct LoggedJob {
  int number = 0;  // in its run, from 1
  std::string user;
  std::string file;
  std::optional<WallTime> accepted, started, ended;
  int sheets = 0;  // as measured
  int ink = 0;
  int sheets_used = 0;
  int ink_used = 0;
  std::string output;  // "" when no printout was made
  JobOutcome outcome = JobOutcome::Printed;
  int lines_printed = 0;          // by this part
  std::optional<JobRef> resumes;  // the part it goes on with
};

// A job as it was queued: what a later start needs to go on with it.
struct LoggedAdmission {
  int number = 0;  // in its run, from 1
  std::string user;
  std::string file;
  int slot = 0;
  int sheets = 0;  // as measured: the whole job
  int ink = 0;
  FileIdentity source;
  std::optional<JobRef> resumes;  // the part it goes on with
  int lines_done = 0;             // by the parts before
  int sheets_done = 0;
  int ink_done = 0;
  std::string output;  // the printout it goes on in; "" for a new one
};

// A field of a record as its JSON writes it: its name and its member. A
// time is a UTC text or null, and so is a job of another part ({"run",
// "job"}); a text marked `null_when_empty` is written as null when empty and
// read back as "" from null; a part marked `omit_when_empty` is left out
// when there is none; a number marked `older_lack` reads as 0 where an older
// record has none (a part reads as none where it is absent, always).
template <class Record>
struct RecordField {
  const char* name;
  std::variant<int Record::*, std::string Record::*, std::optional<WallTime> Record::*,
               std::optional<JobRef> Record::*>
      member;
  bool null_when_empty = false;
  bool omit_when_empty = false;
  bool older_lack = false;
};

// The fields of a job record in the order the job log writes and reads them,
// after "kind", "time" and "run"; "outcome" follows them.
inline const RecordField<LoggedJob> LoggedJobFields[] = {
    {"job", &LoggedJob::number},
    {"user", &LoggedJob::user},
    {"file", &LoggedJob::file},
    {"accepted", &LoggedJob::accepted},
    {"started", &LoggedJob::started},
    {"ended", &LoggedJob::ended},
    {"sheets", &LoggedJob::sheets},
    {"ink", &LoggedJob::ink},
    {"sheets_used", &LoggedJob::sheets_used},
    {"ink_used", &LoggedJob::ink_used},
    {"lines_printed", &LoggedJob::lines_printed, false, false, true},
    {"output", &LoggedJob::output, true},
    // Only a part that goes on with another says so, so that a job of one
    // part reads as before.
    {"resumes", &LoggedJob::resumes, false, true},
};

// A refill as it ended.
struct LoggedRefill {
  int number = 0;  // in its run, from 1
  Supply supply = Supply::Paper;
  int asked = 0;
  int added = 0;
  bool done = false;  // "done", else "interrupted"
};

struct LoggedStart {
  long long pid = 0;
  std::string version;
  int paper = 0;
  int ink = 0;
};

// How a run ended: "end of input", "first signal", "second signal", "given
// up", or "interrupted" when the next start found it ended without a stop of
// its own (a kill, a crash, a power loss).
struct LoggedStop {
  std::string how;
  int paper = 0;
  int ink = 0;
};

// A change of the supplies in a run that its records do not explain.
struct LoggedUnaccounted {
  int paper = 0;  // what the supply files held
  int ink = 0;
  int paper_explained = 0;  // what the run's records explain
  int ink_explained = 0;
};

// A job left by a killed or stopped run that a start did not go on with.
struct LoggedUnresumed {
  JobRef left;
  std::string user;
  std::string file;
  std::string reason;
};

// Who typed a command: Korvu's own console (standard input), or in the
// service mode an attached console, by its number and its user's uid and name.
struct Typist {
  std::string by = "stdin";    // the user's name, or "stdin"
  std::optional<int> console;  // none for standard input
  std::optional<long long> uid;
};

// A command that changes something, as it is taken up.
struct LoggedCommand {
  Typist typist;
  std::string line;
};

// How an "Admin Reg" or "Admin Del" ended.
enum class RegistryOutcome { Registered, Deleted, AlreadyRegistered, NotRegistered, Failed };

// A change of the user registry, or the refusal or failure of one.
struct LoggedRegistry {
  Typist typist;
  bool reg = true;  // "reg", else "del"
  std::string name;
  RegistryOutcome outcome = RegistryOutcome::Registered;
};

struct LogRecord {
  WallTime time{};
  std::string run;
  std::variant<LoggedJob, LoggedRefill, LoggedStart, LoggedStop, LoggedUnaccounted, LoggedAdmission,
               LoggedUnresumed, LoggedCommand, LoggedRegistry>
      what;
};

// The text of `record`: one line, with its line feed. Names are the
// operator's bytes; a byte that is no UTF-8 is written as U+FFFD.
std::string LogLine(const LogRecord& record);

// The fields of `job` and its outcome as one JSON object, as a job record
// writes them after "kind", "time" and "run" and as the status record lists
// an ended job; no line feed.
std::string JobText(const LoggedJob& job);

// The record of one line (with or without its line feed), or nullopt with
// `problem` saying what is wrong: not JSON, an unknown kind, a field missing
// or of the wrong type.
std::optional<LogRecord> ParseLogLine(std::string_view line, std::string& problem);

// The names of the values, as the log writes them, and back.
const char* OutcomeName(JobOutcome outcome);
std::optional<JobOutcome> OutcomeOf(std::string_view name);
const char* SupplyName(Supply supply);  // "paper" or "ink"
const char* RegistryOutcomeName(RegistryOutcome outcome);

// "2026-12-24T21:30:44Z", and back; nullopt for any other text, and for a
// year before 1970 or after 2200.
std::string UtcText(WallTime when);
std::optional<WallTime> ParseUtcText(std::string_view text);

// The "run" field of a record of `run` as LogLine writes it, for a reader
// that passes over the lines of other runs before it parses one.
std::string RunFieldText(std::string_view run);

// The run's name: its start, pid and `id` (base/random_id.h), which alone
// tells apart two runs that started in one second with one pid.
std::string RunName(WallTime started, long long pid, std::string_view id);

}  // namespace korvu
