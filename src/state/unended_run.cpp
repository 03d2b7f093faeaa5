#include "state/unended_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "rules/status_format.h"
#include "rules/unended_records.h"
#include "state/job_log.h"

namespace korvu {

namespace {

// ReadLinesBackwards over one file; true once `take` has said it has enough.
bool ReadFileBackwards(const std::string& name, const std::function<bool(std::string_view)>& take) {
  const UniqueFd log = OpenRegularDescriptor(name.c_str());
  struct stat st;
  if (!log.valid() || fstat(log.get(), &st) != 0) return false;
  constexpr off_t Block = off_t{64} * 1024;
  std::string carried;  // the end of a line that began before the block read last
  for (off_t offset = st.st_size; offset > 0;) {
    const off_t start = offset > Block ? offset - Block : 0;
    std::string text(static_cast<size_t>(offset - start), '\0');
    if (pread(log.get(), text.data(), text.size(), start) != static_cast<ssize_t>(text.size())) {
      return true;
    }
    text += carried;
    size_t end = text.size();
    for (size_t line_feed; end > 0 && (line_feed = text.rfind('\n', end - 1)) != std::string::npos;
         end = line_feed) {
      if (take(std::string_view(text).substr(line_feed + 1, end - line_feed - 1))) return true;
    }
    carried = text.substr(0, end);
    offset = start;
  }
  return !carried.empty() && take(carried);  // the file's first line
}

}  // namespace

void ReadLinesBackwards(const std::function<bool(std::string_view)>& take) {
  // A rotation moves the log away between two records, so the lines of a
  // run may go on in the log's last rotation, kept plain (delaycompress).
  if (!ReadFileBackwards(JobLog, take)) ReadFileBackwards(std::string(JobLog) + ".1", take);
}

namespace {

std::optional<LogRecord> Parsed(std::string_view line) {
  std::string problem;
  return ParseLogLine(line, problem);
}

// A start or a stop, by the kind a record's line begins with.
bool StartOrStop(std::string_view line) {
  return line.starts_with(R"({"kind":"start")") || line.starts_with(R"({"kind":"stop")");
}

}  // namespace

void RecordUnendedRun(int paper, int ink, WallTime now) {
  std::string problem;
  const std::optional<StatusRecord> left =
      ParseStatus(ReadAll(OpenRegularDescriptor(StatusFile), StatusReadLimit).text, problem);
  // The log's last record names the run that wrote last; the run that owes
  // is known from it and the status record. Of the lines before, only those
  // that name that run are parsed, and reading ends as soon as its records
  // tell enough, or at a start or stop of another run: what stands before
  // that is older than the run.
  std::optional<LogRecord> last;
  std::optional<RunInLog> logged;
  std::string run_field;
  ReadLinesBackwards([&](std::string_view line) {
    if (!logged) {
      last = Parsed(line);
      if (!last) return false;
      const std::string run = UnendedRun(left, last);
      if (run.empty()) return true;
      logged.emplace(run, left);
      run_field = RunFieldText(run);
    }
    if (line.find(run_field) == std::string_view::npos) return StartOrStop(line);
    if (const std::optional<LogRecord> record = Parsed(line)) logged->Take(*record);
    return logged->Enough();
  });
  if (!logged) logged.emplace(last ? "" : UnendedRun(left, last), left);
  for (const LogRecord& record : UnendedRecords(left, *logged, paper, ink, now)) {
    static_cast<void>(AppendToJobLog(LogLine(record)));
  }
}

}  // namespace korvu
