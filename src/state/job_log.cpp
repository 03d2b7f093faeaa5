#include "state/job_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/files.h"
#include "base/mutex.h"

namespace korvu {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// Taken alone: nothing else is locked while it is held.
Mutex log_writes;
// Records not yet written, oldest first.
std::deque<std::string> kept GUARDED_BY(log_writes);

std::string Time(system_clock::time_point when) {
  const std::time_t t = system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json TimeOrNull(const std::optional<system_clock::time_point>& when) {
  return when ? json(Time(*when)) : json(nullptr);
}

// One line: names are the operator's bytes, and a byte that is no UTF-8 is
// written as U+FFFD.
std::string Line(const json& record) {
  return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

const char* OutcomeText(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Printed:
      return "printed";
    case JobOutcome::Canceled:
      return "canceled";
    case JobOutcome::SourceMissing:
      return "source missing";
    case JobOutcome::OutputFailed:
      return "output failed";
    case JobOutcome::Interrupted:
      break;
  }
  return "interrupted";
}

// Appends `text` to the log whole, and syncs it: false when any of it fails.
bool Append(std::string_view text) {
  const UniqueFd log(open(
      JobLog, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, NewFileMode));
  struct stat st;
  if (!log.valid() || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return WriteAll(log.get(), text) && fsync(log.get()) == 0;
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

}  // namespace

std::string JobLine(const JobRecord& record, system_clock::time_point now) {
  const PrintJob& job = record.job;
  return Line({{"kind", "job"},
               {"time", Time(now)},
               {"user", job.user},
               {"file", job.fileName},
               {"accepted", job.accepted == system_clock::time_point{} ? json(nullptr)
                                                                       : json(Time(job.accepted))},
               {"started", TimeOrNull(record.started)},
               {"ended", TimeOrNull(record.ended)},
               {"sheets", job.pages},
               {"ink", job.ink},
               {"sheets_used", job.printedPages},
               {"ink_used", job.usedInk},
               {"output", record.output.empty() ? json(nullptr) : json(record.output)},
               {"outcome", OutcomeText(record.outcome)}});
}

std::string RefillLine(Supply supply, int asked, int added, bool done,
                       system_clock::time_point now) {
  return Line({{"kind", "refill"},
               {"time", Time(now)},
               {"supply", supply == Supply::Paper ? "paper" : "ink"},
               {"asked", asked},
               {"added", added},
               {"outcome", done ? "done" : "interrupted"}});
}

std::string StartLine(int paper, int ink, system_clock::time_point now) {
  return Line({{"kind", "start"},
               {"time", Time(now)},
               {"pid", static_cast<long long>(getpid())},
               {"version", KORVU_VERSION},
               {"paper", paper},
               {"ink", ink}});
}

std::string StopLine(std::string_view how, int paper, int ink, system_clock::time_point now) {
  return Line({{"kind", "stop"},
               {"time", Time(now)},
               {"how", std::string(how)},
               {"paper", paper},
               {"ink", ink}});
}

bool AppendToJobLog(std::string line) {
  MutexLock guard(log_writes);
  kept.push_back(std::move(line));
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
