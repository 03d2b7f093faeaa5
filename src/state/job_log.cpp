#include "state/job_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <utility>

#include "base/files.h"
#include "base/mutex.h"

namespace korvu {
namespace {

// Taken alone: nothing else is locked while it is held.
Mutex log_writes;
// Records not yet written, oldest first.
std::deque<std::string> kept GUARDED_BY(log_writes);

// The log could not be cut back after a record that failed part-way: the
// next record starts with a line feed, on a line of its own. Only for a log
// that cannot be read; a readable one shows it by its last byte.
bool torn GUARDED_BY(log_writes) = false;

UniqueFd OpenLog(int access) {
  return UniqueFd(
      open(JobLog, access | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, NewFileMode));
}

// True when the log's last byte, of `size`, is no line feed: a record cut
// short by an earlier run. Unknown (false) when the log cannot be read.
bool EndsMidLine(const UniqueFd& log, off_t size) {
  char last = '\n';
  return size > 0 && pread(log.get(), &last, 1, size - 1) == 1 && last != '\n';
}

// Appends `text` to the log whole, and syncs it: false when any of it fails.
// A full disk may take part of the text: the log is then cut back to its
// length before, so that the record is whole or absent and its retry starts
// a line; where even the cut fails, the retry starts with a line feed.
bool Append(std::string_view text) REQUIRES(log_writes) {
  UniqueFd log = OpenLog(O_RDWR);
  // A log this process may write but not read is written without the look
  // at its last byte.
  const bool readable = log.valid();
  if (!readable && errno == EACCES) log = OpenLog(O_WRONLY);
  struct stat st;
  if (!log.valid() || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const bool after_fragment = readable ? EndsMidLine(log, st.st_size) : torn;
  std::string line(after_fragment ? 1 : 0, '\n');
  line.append(text);
  if (WriteAll(log.get(), line) && fsync(log.get()) == 0) {
    torn = false;
    return true;
  }
  torn = ftruncate(log.get(), st.st_size) != 0;
  // The cut is made durable with the next record's sync.
  return false;
}

// Writes the kept records, oldest first, each whole; false at the first that
// cannot be written, which stays kept with those after it.
bool WriteKept() REQUIRES(log_writes) {
  while (!kept.empty()) {
    if (!Append(kept.front())) return false;
    kept.pop_front();
  }
  return true;
}

// The run's name as LogStart wrote it, for the dispatcher, which never takes
// `lock`; the run's name never changes after that.
std::string started_run GUARDED_BY(log_writes);

// The run's name, under `lock`.
std::string ThisRun() {
  MutexLock guard(lock);
  return run_records.run;
}

void Log(const LogRecord& record) {
  // A record that cannot be written is kept and written with the next one.
  static_cast<void>(AppendToJobLog(LogLine(record)));
}

}  // namespace

LoggedJob LoggedOf(const PrintJob& job, JobOutcome outcome, std::optional<WallTime> ended) {
  LoggedJob logged;
  logged.number = job.number;
  logged.user = job.user;
  logged.file = job.fileName;
  if (job.accepted != WallTime{}) logged.accepted = job.accepted;
  if (job.started != WallTime{}) logged.started = job.started;
  logged.ended = ended;
  logged.sheets = job.pages;
  logged.ink = job.ink;
  logged.sheets_used = job.printedPages;
  logged.ink_used = job.usedInk;
  logged.output = job.output;
  logged.outcome = outcome;
  logged.lines_printed = job.linesPrinted;
  logged.resumes = job.resumes;
  return logged;
}

void LogJobEnd(const PrintJob& job, JobOutcome outcome, WallTime now) {
  LoggedJob logged =
      LoggedOf(job, outcome, job.started != WallTime{} ? std::optional(now) : std::nullopt);
  std::string run;
  {
    MutexLock guard(lock);
    run = run_records.run;
    run_records.ended.push_back(logged);
    while (run_records.ended.size() > EndedJobsShown) run_records.ended.pop_front();
  }
  Log(LogRecord{now, std::move(run), std::move(logged)});
}

void LogRefillEnd(const RefillUnderWay& refill, WallTime now) {
  Log(LogRecord{now, ThisRun(),
                LoggedRefill{refill.number, refill.supply, refill.asked, refill.added,
                             refill.added == refill.asked}});
}

LoggedAdmission AdmissionOf(const PrintJob& job, int slot,
                            const std::optional<FileIdentity>& source) {
  LoggedAdmission admission;
  admission.number = job.number;
  admission.user = job.user;
  admission.file = job.fileName;
  admission.slot = slot;
  admission.sheets = job.pages;
  admission.ink = job.ink;
  admission.source = source.value_or(FileIdentity{});
  return admission;
}

void LogAdmission(const LoggedAdmission& admission, WallTime now) {
  Log(LogRecord{now, ThisRun(), admission});
}

void LogTakeUp(const std::vector<LoggedAdmission>& resumed,
               const std::vector<LoggedUnresumed>& refused, WallTime now) {
  const std::string run = ThisRun();
  std::string lines;
  for (const LoggedAdmission& admission : resumed) lines += LogLine(LogRecord{now, run, admission});
  for (const LoggedUnresumed& unresumed : refused) lines += LogLine(LogRecord{now, run, unresumed});
  if (!lines.empty()) static_cast<void>(AppendToJobLog(std::move(lines)));
}

void LogStart(int paper, int ink, WallTime now) {
  std::string run = ThisRun();
  {
    MutexLock guard(log_writes);
    started_run = run;
  }
  Log(LogRecord{now, std::move(run), LoggedStart{getpid(), KORVU_VERSION, paper, ink}});
}

void LogStop(std::string_view how, int paper, int ink, WallTime now) {
  Log(LogRecord{now, ThisRun(), LoggedStop{std::string(how), paper, ink}});
}

void LogCommand(const Typist& typist, std::string_view line, WallTime now) {
  std::string run;
  {
    MutexLock guard(log_writes);
    run = started_run;
  }
  // Before a start record (the in-process tests) the name is the records'.
  if (run.empty()) run = ThisRun();
  Log(LogRecord{now, std::move(run), LoggedCommand{typist, std::string(line)}});
}

void LogRegistry(const Typist& typist, bool reg, std::string_view name, RegistryOutcome outcome,
                 WallTime now) {
  Log(LogRecord{now, ThisRun(), LoggedRegistry{typist, reg, std::string(name), outcome}});
}

bool AppendToJobLog(std::string line) {
  MutexLock guard(log_writes);
  kept.push_back(std::move(line));
  return WriteKept();
}

bool WriteKeptRecords() {
  MutexLock guard(log_writes);
  return WriteKept();
}

size_t SaveKeptRecords(Clock& clock, std::chrono::milliseconds limit,
                       const std::function<bool()>& stop) {
  for (std::chrono::milliseconds waited(0);; waited += SupplyRetryPause) {
    {
      MutexLock guard(log_writes);
      if (WriteKept() || waited >= limit || stop()) return kept.size();
    }
    clock.SleepFor(SupplyRetryPause);
  }
}

void ForgetKeptRecords() {
  MutexLock guard(log_writes);
  kept.clear();
}

}  // namespace korvu
