#include "state/unended_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "rules/status_format.h"
#include "state/job_log.h"

namespace korvu {
namespace {

// A record of the log by what names it within its run: its kind (the index
// of LogRecord::what) and its number.
using RecordKey = std::pair<size_t, int>;

RecordKey KeyOf(const LogRecord& record) {
  int number = 0;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) number = job->number;
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) number = refill->number;
  return RecordKey{record.what.index(), number};
}

// The records of `run` in the job log, read from its end back to that run's
// start record (or the log's beginning, when a rotation moved the start
// away). Lines that are no record are passed over.
std::set<RecordKey> RecordsOfRun(const std::string& run) {
  std::set<RecordKey> found;
  // True at the run's start record: nothing before it is the run's.
  const auto take = [&](std::string_view line) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    if (!record || record->run != run) return false;
    if (std::holds_alternative<LoggedStart>(record->what)) return true;
    found.insert(KeyOf(*record));
    return false;
  };
  const UniqueFd log = OpenRegularDescriptor(JobLog);
  struct stat st;
  if (!log.valid() || fstat(log.get(), &st) != 0) return found;
  constexpr off_t Block = off_t{64} * 1024;
  std::string carried;  // the end of a line that began before the block read last
  for (off_t offset = st.st_size; offset > 0;) {
    const off_t start = offset > Block ? offset - Block : 0;
    std::string text(static_cast<size_t>(offset - start), '\0');
    if (pread(log.get(), text.data(), text.size(), start) != static_cast<ssize_t>(text.size())) {
      break;
    }
    text += carried;
    size_t end = text.size();
    for (size_t line_feed; end > 0 && (line_feed = text.rfind('\n', end - 1)) != std::string::npos;
         end = line_feed) {
      if (take(std::string_view(text).substr(line_feed + 1, end - line_feed - 1))) return found;
    }
    carried = text.substr(0, end);
    offset = start;
  }
  take(carried);  // the log's first line
  return found;
}

LoggedJob Interrupted(const StatusJob& job, const StatusRecord& left) {
  LoggedJob logged;
  logged.number = job.number;
  logged.user = job.user;
  logged.file = job.file;
  logged.accepted = job.accepted;
  logged.started = job.started;
  if (job.started) logged.ended = left.time;
  logged.sheets = job.sheets;
  logged.ink = job.ink;
  logged.sheets_used = job.sheets_used;
  logged.ink_used = job.ink_used;
  logged.output = job.output;
  logged.outcome = JobOutcome::Interrupted;
  return logged;
}

}  // namespace

void RecordUnendedRun(int paper, int ink, WallTime now) {
  std::string problem;
  const std::optional<StatusRecord> left =
      ParseStatus(ReadAll(OpenRegularDescriptor(StatusFile), StatusReadLimit).text, problem);
  if (!left || left->stopped || left->run.empty()) return;

  std::vector<LoggedJob> jobs;
  std::optional<size_t> printing;  // the one that had started, if any
  for (const StatusJob& job : left->queue) {
    if (job.started) printing = jobs.size();
    jobs.push_back(Interrupted(job, *left));
  }
  std::optional<LoggedRefill> refill;
  if (left->refill) {
    refill = LoggedRefill{left->refill->number, left->refill->supply, left->refill->asked,
                          left->refill->added, false};
  }
  // What the files gained or lost since the record: the work under way.
  for (const auto& [supply, change] :
       {std::pair{Supply::Paper, static_cast<long long>(paper) - left->paper},
        std::pair{Supply::Ink, static_cast<long long>(ink) - left->ink}}) {
    if (change == 0) continue;
    if (refill && refill->supply == supply) {
      refill->added += static_cast<int>(change);
    } else if (printing) {
      LoggedJob& job = jobs[*printing];
      int& used = supply == Supply::Paper ? job.sheets_used : job.ink_used;
      used -= static_cast<int>(change);
    }
  }
  if (refill) refill->done = refill->added == refill->asked;

  const std::set<RecordKey> written = RecordsOfRun(left->run);
  const auto unwritten = [&written](const LogRecord& record) {
    return written.count(KeyOf(record)) == 0;
  };
  std::vector<LogRecord> records;
  records.reserve(jobs.size() + 2);
  for (LoggedJob& job : jobs) records.push_back(LogRecord{now, left->run, std::move(job)});
  if (refill) records.push_back(LogRecord{now, left->run, *refill});
  records.push_back(LogRecord{now, left->run, LoggedStop{"interrupted", paper, ink}});
  for (const LogRecord& record : records) {
    if (unwritten(record)) static_cast<void>(AppendToJobLog(LogLine(record)));
  }
}

}  // namespace korvu
