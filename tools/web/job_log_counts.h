// What korvu-web counts of each watched directory's job log "jobs.log", for
// the counters of /metrics: the jobs by how they ended, the sheets and ink
// they used, the refills and what they added, and the lines that are no
// record. The counts are those of the log as it is now: a log that shrank
// or was replaced (logrotate), or whose bytes already counted changed (a log
// copied over it in place), is counted afresh from its start, so a counter
// may fall back, as a Prometheus counter may, but no record of one log is
// ever counted twice.
//
// JobLogReader reads the log incrementally: only the bytes added since its
// last read, in blocks, past its holes, with the companions' LineSplitter
// and the server's own ParseLogLine, so it holds one block and one line
// however long the log grows. A line counts once its line feed is there. It
// only reads.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/log_lines.h"
#include "rules/job_log_format.h"

namespace korvu {

// The job outcomes, in the order of JobOutcome.
inline constexpr std::array<JobOutcome, 5> JobOutcomes = {
    JobOutcome::Printed, JobOutcome::Canceled, JobOutcome::SourceMissing, JobOutcome::OutputFailed,
    JobOutcome::Interrupted};

struct JobTotals {
  std::array<long long, JobOutcomes.size()> jobs{};  // by outcome, as JobOutcomes
  long long sheets_used = 0;
  long long ink_used = 0;

  bool operator==(const JobTotals&) const = default;
};

// Whether the counts are kept per user too (--metrics-per-user): a series
// a user multiplies what a scraper stores, so it is a choice.
enum class UserLabels { Off, On };

// The most users a log's counts keep apart: the jobs of a user first seen
// past them count in LogCounts::other_users. A log anybody may write into
// could name a user a line; this keeps a reader's memory at a few MiB.
inline constexpr size_t UserCountLimit = 10'000;

struct LogCounts {
  JobTotals all;
  std::map<std::string, JobTotals> users;  // by user name; empty unless UserLabels::On
  JobTotals other_users;                   // users past UserCountLimit
  std::array<long long, 2> refills{};      // by supply: paper, ink
  std::array<long long, 2> added{};        // what they added, by supply
  long long skipped = 0;                   // lines that are no record, or too long

  bool operator==(const LogCounts&) const = default;
};

// Counts `record` into `counts`: a job by its outcome and use (per user too
// with UserLabels::On), a refill by its supply and what it added. Starts,
// stops and unaccounted records (a change of the supplies no record of its
// run explains) count nothing, and are no lines skipped either.
void Count(const LogRecord& record, UserLabels users, LogCounts& counts);

class JobLogReader {
 public:
  JobLogReader(std::string dir, UserLabels users);
  JobLogReader(const JobLogReader&) = delete;
  JobLogReader& operator=(const JobLogReader&) = delete;

  // Reads what `dir`/jobs.log holds past what was read before, at most
  // `budget` bytes (its holes passed over cost none), opened as the board is
  // (never through a link, a regular file only). A log of another file than
  // before, shorter than what was read of it, or whose last bytes read are
  // no longer what they were, is counted from its start; no log at all
  // counts as an empty one. A log that cannot be read now keeps the counts
  // as they are. True when the counts changed.
  bool Read(size_t budget);
  // Whether the last Read() left bytes of the log unread.
  bool more() const { return more_; }
  // Whether the counts are those of the whole log: false from the start of
  // a count until a Read() reaches the log's end, so that a count under way
  // is never shown as a log's totals.
  bool whole() const { return whole_; }
  // The bytes the last Read() read, holes passed over not counted.
  size_t last_read() const { return last_read_; }
  const LogCounts& counts() const { return counts_; }

 private:
  void Line(std::string_view text, bool too_long);
  void Restart();
  // Whether the bytes before offset_ that were read last are still there.
  bool SameTail(int fd);
  void KeepTail(int fd);

  std::string dir_;
  UserLabels users_;
  LogCounts counts_;
  std::optional<std::pair<dev_t, ino_t>> file_;  // the log read, once there was one
  off_t offset_ = 0;                             // its bytes read
  std::string tail_;  // its last bytes read, up to offset_, to tell a log rewritten in place
  std::unique_ptr<LineSplitter> lines_;
  std::vector<char> block_;
  bool more_ = false;
  bool changed_ = false;
  bool whole_ = false;
  size_t last_read_ = 0;
};

// The most of a log one Read() of the watch loop takes, so that a long log
// holds up no change of a board and no signal to stop for long: 256 KiB, a
// millisecond or two of parsing (a tenth of a second under a sanitizer).
inline constexpr size_t LogReadBudget = size_t{256} << 10;

// The pause after a read of LogReadBudget: so a log of any length is counted
// at 20 MiB a second at most, a tenth of a core or so, never at the cost of
// the boards and the clients.
inline constexpr std::chrono::milliseconds LogReadPause{12};

}  // namespace korvu
