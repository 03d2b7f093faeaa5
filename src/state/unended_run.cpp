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
#include "rules/unended_records.h"
#include "state/job_log.h"

namespace korvu {
namespace {

// The records of `run` in the job log whose keys are `wanted`, read from the
// log's end back to that run's start record (or the log's beginning, when a
// rotation moved the start away). Lines that are no record are passed over.
std::vector<LogRecord> RecordsOfRun(const std::string& run, const std::set<RecordKey>& wanted) {
  std::vector<LogRecord> found;
  // True at the run's start record: nothing before it is the run's.
  const auto take = [&](std::string_view line) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    if (!record || record->run != run) return false;
    if (std::holds_alternative<LoggedStart>(record->what)) return true;
    if (wanted.count(KeyOf(*record)) != 0) found.push_back(*record);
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

}  // namespace

void RecordUnendedRun(int paper, int ink, WallTime now) {
  std::string problem;
  const std::optional<StatusRecord> left =
      ParseStatus(ReadAll(OpenRegularDescriptor(StatusFile), StatusReadLimit).text, problem);
  if (!left || left->stopped) return;
  for (const LogRecord& record :
       UnendedRecords(*left, paper, ink, now, RecordsOfRun(left->run, OwedKeys(*left)))) {
    static_cast<void>(AppendToJobLog(LogLine(record)));
  }
}

}  // namespace korvu
