#include "rules/unended_records.h"

#include <algorithm>
#include <cstdlib>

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
  logged.lines_printed = job.lines_printed;
  logged.resumes = job.resumes;
  return logged;
}

template <class Kind>
RecordKey KeyOfKind(int number) {
  return RecordKey{LogRecord{{}, {}, Kind{}}.what.index(), number};
}

// Whether `left` was written at the time of `last` or later. A record whose
// run started in the very second of another run's stop is the later one:
// that run's log could not be written.
bool NoOlderThan(const StatusRecord& left, const LogRecord& last) {
  if (left.run == last.run) return true;
  if (!left.started) return false;
  return *left.started > last.time ||
         (*left.started == last.time && std::holds_alternative<LoggedStop>(last.what));
}

// The most one charge changes a supply by: a sheet, a line's ink, a refill's
// step.
int OneCharge(Supply supply, bool refill) {
  if (refill) return supply == Supply::Paper ? PaperStep : InkStep;
  return supply == Supply::Paper ? 1 : PrintWidth;
}

}  // namespace

// The variant's index keeps job 3 and refill 3 apart, and a stop has number 0. The run is not in
// the key, so records must be filtered by run beforehand.
RecordKey KeyOf(const LogRecord& record) {
  int number = 0;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) number = job->number;
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) number = refill->number;
  return RecordKey{record.what.index(), number};
}

std::string UnendedRun(const std::optional<StatusRecord>& left,
                       const std::optional<LogRecord>& last) {
  if (left && !left->run.empty() && (!last || NoOlderThan(*left, *last))) {
    return left->stopped ? "" : left->run;
  }
  if (!last || std::holds_alternative<LoggedStop>(last->what)) return "";
  return last->run;
}

RunInLog::RunInLog(std::string run, const std::optional<StatusRecord>& left)
    : run_(std::move(run)) {
  recorded_ = left && left->run == run_ && !run_.empty() && !left->stopped;
  if (!recorded_) return;
  int highest = 0;
  for (const StatusJob& job : left->queue) queued_jobs_.insert(job.number);
  sought_jobs_ = queued_jobs_;
  for (const LoggedJob& job : left->ended) sought_jobs_.insert(job.number);
  if (!sought_jobs_.empty()) highest = *sought_jobs_.rbegin();
  if (left->refill) refill_ = left->refill->number;
  // A record of an earlier Korvu does not say how many were numbered: every
  // job accepted by then is among those it shows, and no refill is known to
  // have begun after it.
  jobs_numbered_ = left->jobs_numbered >= 0 ? left->jobs_numbered : highest;
  refills_numbered_ = left->refills_numbered >= 0 ? left->refills_numbered : INT_MAX;
}

void RunInLog::Take(const LogRecord& record) {
  if (record.run != run_) return;
  if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
    start_ = *start;
  } else if (const auto* accepted = std::get_if<LoggedAdmission>(&record.what)) {
    if (!recorded_ || accepted->number > jobs_numbered_) {
      unshown_accepted_.emplace(accepted->number, record);
    }
  } else if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    logged_jobs_.insert(job->number);
    paper_change_ -= job->sheets_used;
    ink_change_ -= job->ink_used;
    if (Sought(*job)) {
      kept_[KeyOf(record)] = record;
    } else if (job->number > jobs_numbered_) {
      later_ = true;
      paper_later_ -= job->sheets_used;
      ink_later_ -= job->ink_used;
    }
    // Jobs end in the order of their numbers: one numbered before every job
    // sought ended before them. One the record does not show queued ended
    // before it, and was written before it.
    if (sought_jobs_.empty() || job->number < *sought_jobs_.begin()) jobs_passed_ = true;
    if (job->number <= jobs_numbered_ && queued_jobs_.count(job->number) == 0) before_ = true;
  } else if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    (refill->supply == Supply::Paper ? paper_change_ : ink_change_) += refill->added;
    if (refill->number == refill_) {
      kept_[KeyOf(record)] = record;
    } else if (refill->number > refills_numbered_) {
      later_ = true;
      (refill->supply == Supply::Paper ? paper_later_ : ink_later_) += refill->added;
    } else {
      before_ = true;
      if (refill->number < refill_) refills_passed_ = true;
    }
  } else if (const auto* unaccounted = std::get_if<LoggedUnaccounted>(&record.what)) {
    paper_change_ += unaccounted->paper - unaccounted->paper_explained;
    ink_change_ += unaccounted->ink - unaccounted->ink_explained;
    kept_[KeyOf(record)] = record;
  } else if (std::holds_alternative<LoggedStop>(record.what)) {
    kept_[KeyOf(record)] = record;  // from a start-up that was killed
  }
}

bool RunInLog::Enough() const {
  if (start_) return true;
  if (!recorded_ || !before_) return false;
  bool jobs_found = true;
  for (const int number : sought_jobs_) {
    jobs_found = jobs_found && kept_.count(KeyOfKind<LoggedJob>(number)) != 0;
  }
  const bool refill_found =
      refill_ == 0 || refills_passed_ || kept_.count(KeyOfKind<LoggedRefill>(refill_)) != 0;
  return (jobs_found || jobs_passed_) && refill_found;
}

std::vector<LogRecord> UnendedRecords(const std::optional<StatusRecord>& left,
                                      const RunInLog& logged, int paper, int ink, WallTime now) {
  const std::string& run = logged.run_;
  if (run.empty()) return {};
  const auto found = [&logged](const RecordKey& key) -> const LogRecord* {
    const auto at = logged.kept_.find(key);
    return at == logged.kept_.end() ? nullptr : &at->second;
  };
  std::vector<LogRecord> records;
  std::vector<LoggedJob> jobs;
  std::optional<LoggedRefill> refill;
  // What the records explain the files hold, when that can be told.
  std::optional<long long> paper_explained, ink_explained;
  bool proved = false;  // the status record is proved current but for one charge

  if (logged.recorded_) {
    // The jobs that ended while the log could not be written.
    for (const LoggedJob& job : left->ended) {
      if (!found(KeyOfKind<LoggedJob>(job.number))) records.push_back(LogRecord{now, run, job});
    }
    // What the files held at the record, changed by the records written since.
    long long paper_now = left->paper + logged.paper_later_;
    long long ink_now = left->ink + logged.ink_later_;
    for (const StatusJob& job : left->queue) {
      if (const LogRecord* record = found(KeyOfKind<LoggedJob>(job.number))) {
        const auto& done = std::get<LoggedJob>(record->what);
        paper_now -= done.sheets_used - job.sheets_used;
        ink_now -= done.ink_used - job.ink_used;
      } else {
        jobs.push_back(Interrupted(job, *left));
      }
    }
    if (left->refill) {
      const LoggedRefill owed{left->refill->number, left->refill->supply, left->refill->asked,
                              left->refill->added, false};
      if (const LogRecord* record = found(KeyOfKind<LoggedRefill>(owed.number))) {
        const int more = std::get<LoggedRefill>(record->what).added - owed.added;
        (owed.supply == Supply::Paper ? paper_now : ink_now) += more;
      } else {
        refill = owed;
      }
    }
    if (const LogRecord* record = found(KeyOfKind<LoggedUnaccounted>(0))) {
      const auto& unaccounted = std::get<LoggedUnaccounted>(record->what);
      paper_now += unaccounted.paper - unaccounted.paper_explained;
      ink_now += unaccounted.ink - unaccounted.ink_explained;
    }
    paper_explained = paper_now;
    ink_explained = ink_now;
    proved = !logged.later_;
  } else if (logged.start_) {
    paper_explained = logged.start_->paper + logged.paper_change_;
    ink_explained = logged.start_->ink + logged.ink_change_;
  }

  if (proved) {
    // The one charge under way, to the refill of its supply or the head job
    // once it has started; nothing is charged when it cannot be one charge.
    std::optional<LoggedRefill> charged_refill = refill;
    std::optional<LoggedJob> charged_head;
    const bool head_owed = !jobs.empty() && jobs.front().number == left->queue.front().number &&
                           jobs.front().started.has_value();
    if (head_owed) charged_head = jobs.front();
    for (const auto& [supply, change] : {std::pair{Supply::Paper, paper - *paper_explained},
                                         std::pair{Supply::Ink, ink - *ink_explained}}) {
      if (change == 0) continue;
      const bool to_refill = charged_refill && charged_refill->supply == supply;
      if (std::llabs(change) > OneCharge(supply, to_refill) || (!to_refill && !charged_head)) {
        proved = false;
        break;
      }
      if (to_refill) {
        charged_refill->added += static_cast<int>(change);
        proved = charged_refill->added >= 0 && charged_refill->added <= charged_refill->asked;
      } else {
        int& used = supply == Supply::Paper ? charged_head->sheets_used : charged_head->ink_used;
        used -= static_cast<int>(change);
        // An ink charge is one line's, counted with it.
        if (supply == Supply::Ink) charged_head->lines_printed += change < 0 ? 1 : -1;
        proved = used >= 0 && charged_head->lines_printed >= 0;
      }
      if (!proved) break;
    }
    if (proved) {
      refill = charged_refill;
      if (charged_head) jobs.front() = *charged_head;
      paper_explained = paper;
      ink_explained = ink;
    }
  }
  if (refill) refill->done = refill->added == refill->asked;
  // Queued after the last status record: never started, nothing used.
  for (const auto& [number, record] : logged.unshown_accepted_) {
    if (logged.logged_jobs_.count(number) != 0 || logged.sought_jobs_.count(number) != 0) continue;
    const auto& accepted = std::get<LoggedAdmission>(record.what);
    LoggedJob job;
    job.number = number;
    job.user = accepted.user;
    job.file = accepted.file;
    job.accepted = record.time;
    job.sheets = accepted.sheets - accepted.sheets_done;
    job.ink = accepted.ink - accepted.ink_done;
    job.outcome = JobOutcome::Interrupted;
    job.resumes = accepted.resumes;
    jobs.push_back(std::move(job));
  }

  for (LoggedJob& job : jobs) records.push_back(LogRecord{now, run, std::move(job)});
  if (refill) records.push_back(LogRecord{now, run, *refill});
  if (paper_explained && (*paper_explained != paper || *ink_explained != ink) &&
      !found(KeyOfKind<LoggedUnaccounted>(0))) {
    records.push_back(LogRecord{now, run,
                                LoggedUnaccounted{paper, ink, static_cast<int>(*paper_explained),
                                                  static_cast<int>(*ink_explained)}});
  }
  if (!found(KeyOfKind<LoggedStop>(0))) {
    records.push_back(LogRecord{now, run, LoggedStop{"interrupted", paper, ink}});
  }
  return records;
}

}  // namespace korvu
