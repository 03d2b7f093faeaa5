#include "job_log_counts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "base/figures.h"
#include "base/files.h"

namespace korvu {
namespace {

// A read of the log at a time: a block as korvu-report reads.
constexpr size_t LogBlockBytes = size_t{64} << 10;

void Add(const LoggedJob& job, JobTotals& totals) {
  // The next part of a job a killed run left is that job: its outcome
  // replaces the interrupted one counted for the part before.
  long long& interrupted = totals.jobs[static_cast<size_t>(JobOutcome::Interrupted)];
  if (job.resumes && interrupted > 0) --interrupted;
  ++totals.jobs[static_cast<size_t>(job.outcome)];
  totals.sheets_used += job.sheets_used;
  totals.ink_used += job.ink_used;
}

}  // namespace

void Count(const LogRecord& record, UserLabels users, LogCounts& counts) {
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    Add(*job, counts.all);
    if (users == UserLabels::On) Add(*job, counts.users[job->user]);
  } else if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    const size_t supply = refill->supply == Supply::Paper ? 0 : 1;
    ++counts.refills[supply];
    counts.added[supply] += refill->added;
  }
}

JobLogReader::JobLogReader(std::string dir, UserLabels users)
    : dir_(std::move(dir)), users_(users), block_(LogBlockBytes) {
  Restart();
  changed_ = false;
}

void JobLogReader::Restart() {
  counts_ = LogCounts{};
  offset_ = 0;
  lines_ = std::make_unique<LineSplitter>(
      LogLineLimit,
      [this](long long, std::string_view text, bool too_long) { Line(text, too_long); });
  changed_ = true;
}

void JobLogReader::Line(std::string_view text, bool too_long) {
  changed_ = true;
  std::string problem;
  const std::optional<LogRecord> record = too_long ? std::nullopt : ParseLogLine(text, problem);
  if (!record) {
    ++counts_.skipped;
    return;
  }
  Count(*record, users_, counts_);
}

bool JobLogReader::Read(size_t budget) {
  changed_ = false;
  more_ = false;
  const UniqueFd log = OpenRegularDescriptor(dir_ + "/" + JobLog);
  struct stat st {};
  if (!log.valid() || fstat(log.get(), &st) != 0) {
    // Gone, as logrotate leaves it until Korvu writes the next record: the
    // counts of an empty log. Any other failure may pass; the counts stay.
    if (errno == ENOENT && file_) {
      file_.reset();
      Restart();
    }
    return changed_;
  }
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (file_ != id || st.st_size < offset_) {
    if (file_) Restart();
    file_ = id;
  }
  while (budget > 0 && offset_ < st.st_size) {
    const ssize_t n = pread(log.get(), block_.data(), std::min(budget, block_.size()), offset_);
    if (n < 0 && errno == EINTR) continue;
    // An error keeps what was read; the next wake reads on from there.
    if (n <= 0) break;
    lines_->Feed(std::string_view(block_.data(), static_cast<size_t>(n)));
    offset_ += n;
    budget -= static_cast<size_t>(n);
  }
  more_ = budget == 0 && offset_ < st.st_size;
  return changed_;
}

}  // namespace korvu
