#include "rules/unended_records.h"

#include <optional>
#include <string>

namespace korvu {
namespace {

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

RecordKey KeyOf(const LogRecord& record) {
  int number = 0;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) number = job->number;
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) number = refill->number;
  return RecordKey{record.what.index(), number};
}

std::vector<LogRecord> UnendedRecords(const StatusRecord& left, int paper, int ink, WallTime now) {
  if (left.stopped || left.run.empty()) return {};
  std::vector<LoggedJob> jobs;
  std::optional<size_t> printing;  // the one that had started, if any
  for (const StatusJob& job : left.queue) {
    if (job.started) printing = jobs.size();
    jobs.push_back(Interrupted(job, left));
  }
  std::optional<LoggedRefill> refill;
  if (left.refill) {
    refill = LoggedRefill{left.refill->number, left.refill->supply, left.refill->asked,
                          left.refill->added, false};
  }
  // What the files gained or lost since the record: the work under way.
  for (const auto& [supply, change] :
       {std::pair{Supply::Paper, static_cast<long long>(paper) - left.paper},
        std::pair{Supply::Ink, static_cast<long long>(ink) - left.ink}}) {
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

  std::vector<LogRecord> records;
  records.reserve(jobs.size() + 2);
  for (LoggedJob& job : jobs) records.push_back(LogRecord{now, left.run, std::move(job)});
  if (refill) records.push_back(LogRecord{now, left.run, *refill});
  records.push_back(LogRecord{now, left.run, LoggedStop{"interrupted", paper, ink}});
  return records;
}

}  // namespace korvu
