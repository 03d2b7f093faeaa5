#include "rules/left_jobs.h"

#include <algorithm>

namespace korvu {

int LeftJob::Lines() const { return ended.lines_printed + (accepted ? accepted->lines_done : 0); }
int LeftJob::Sheets() const { return ended.sheets_used + (accepted ? accepted->sheets_done : 0); }
int LeftJob::Ink() const { return ended.ink_used + (accepted ? accepted->ink_done : 0); }

bool LeftJob::SheetOwed() const {
  const int lines = Lines();
  return lines > 0 && lines % LinesPerSheet == 0 && Sheets() < lines / LinesPerSheet;
}

void LeftJobsInLog::Take(const LogRecord& record) {
  if (record.run == own_run_) return;
  if (run_.empty()) run_ = record.run;
  if (record.run != run_ || started_) return;
  if (std::holds_alternative<LoggedStart>(record.what)) {
    // A run that neither queued nor ended a job (killed as it started, or
    // started without resuming and stopped idle) left what the run before
    // it left: that one is read next.
    if (!worked_) {
      run_.clear();
      return;
    }
    started_ = true;
    return;
  }
  if (!std::holds_alternative<LoggedStop>(record.what) &&
      !std::holds_alternative<LoggedUnaccounted>(record.what)) {
    worked_ = true;
  }
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    if (job->outcome == JobOutcome::Interrupted) {
      interrupted_.push_back(*job);
    } else {
      ended_otherwise_ = std::max(ended_otherwise_, job->number);
    }
  } else if (const auto* admission = std::get_if<LoggedAdmission>(&record.what)) {
    accepted_.push_back(*admission);
  }
}

bool LeftJobsInLog::Enough() const {
  if (started_) return true;
  if (ended_otherwise_ == 0) return false;
  for (const LoggedJob& job : interrupted_) {
    if (job.number <= ended_otherwise_) continue;
    const bool found =
        std::any_of(accepted_.begin(), accepted_.end(),
                    [&job](const LoggedAdmission& a) { return a.number == job.number; });
    if (!found) return false;
  }
  return true;
}

std::vector<LeftJob> LeftJobsInLog::Jobs() const {
  std::vector<LeftJob> left;
  for (const LoggedJob& job : interrupted_) {
    if (job.number <= ended_otherwise_) continue;
    // Read from the end, a record written twice (a start-up killed as it
    // wrote them) is met last first: the first one taken stands.
    if (std::any_of(left.begin(), left.end(),
                    [&job](const LeftJob& l) { return l.ended.number == job.number; })) {
      continue;
    }
    LeftJob one{job, std::nullopt};
    for (const LoggedAdmission& admission : accepted_) {
      if (admission.number == job.number) one.accepted = admission;
    }
    left.push_back(std::move(one));
  }
  std::sort(left.begin(), left.end(),
            [](const LeftJob& a, const LeftJob& b) { return a.ended.number < b.ended.number; });
  return left;
}

std::string LeftJobText(const std::string& user, const std::string& file, int lines, int of) {
  std::string text = user + " " + file;
  if (lines > 0) text += " from line " + std::to_string(lines + 1) + " of " + std::to_string(of);
  return text;
}

}  // namespace korvu
