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
// The bytes before the offset read that are read again at each Read(): a log
// copied over in place differs from the one counted within its last line.
constexpr size_t TailBytes = 256;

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
    if (users == UserLabels::On) {
      const auto user = counts.users.find(job->user);
      if (user != counts.users.end()) {
        Add(*job, user->second);
      } else if (counts.users.size() < UserCountLimit) {
        Add(*job, counts.users[job->user]);
      } else {
        Add(*job, counts.other_users);
      }
    }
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
  tail_.clear();
  whole_ = false;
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

bool JobLogReader::SameTail(int fd) {
  if (tail_.empty()) return true;
  std::string now(tail_.size(), '\0');
  const off_t at = offset_ - static_cast<off_t>(tail_.size());
  ssize_t n;
  do {
    n = pread(fd, now.data(), now.size(), at);
  } while (n < 0 && errno == EINTR);
  // A read that fails says nothing of the bytes: they count as the same.
  return n < 0 || (static_cast<size_t>(n) == now.size() && now == tail_);
}

void JobLogReader::KeepTail(int fd) {
  const off_t at = std::max<off_t>(0, offset_ - static_cast<off_t>(TailBytes));
  tail_.assign(static_cast<size_t>(offset_ - at), '\0');
  ssize_t n;
  do {
    n = pread(fd, tail_.data(), tail_.size(), at);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(tail_.size())) tail_.clear();
}

bool JobLogReader::Read(size_t budget) {
  changed_ = false;
  more_ = false;
  last_read_ = 0;
  const UniqueFd log = OpenRegularDescriptor(dir_ + "/" + JobLog);
  struct stat st {};
  if (!log.valid() || fstat(log.get(), &st) != 0) {
    // Gone, as logrotate leaves it until Korvu writes the next record: the
    // counts of an empty log. Any other failure may pass; the counts stay.
    if (errno == ENOENT && file_) {
      file_.reset();
      Restart();
    }
    if (errno == ENOENT && !whole_) {
      whole_ = true;
      changed_ = true;
    }
    return changed_;
  }
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (file_ != id || st.st_size < offset_ || !SameTail(log.get())) {
    if (file_) Restart();
    file_ = id;
  }
  // An error keeps what was read; the next wake reads on from there.
  const LogFed fed = FeedLog(log.get(), offset_, st.st_size, budget, block_, *lines_);
  last_read_ = fed.read;
  if (fed.offset != offset_) {
    offset_ = fed.offset;
    KeepTail(log.get());
  }
  more_ = !fed.failed && offset_ < st.st_size;
  if (!more_ && !fed.failed && !whole_) {
    whole_ = true;
    changed_ = true;
  }
  return changed_;
}

}  // namespace korvu
