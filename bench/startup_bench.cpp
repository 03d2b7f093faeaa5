// The start-up of korvu beside a job log of a million records, in a
// temporary directory removed afterwards. It reports figures and asserts
// nothing: the time from the start of the process to its banner when the
// log's last run
//   stopped       stopped of its own (nothing is owed);
//   killed        was killed while a job printed, its status record the
//                 run's own: the records it owes are found from the log's
//                 end;
//   killed_no_record  was killed and left no status record (a directory at
//                 its name): its stop and what its records do not explain
//                 take the run's records from its start.
// The log's size in records may be given with --records=N (default 1000000).
// Each run starts from the same files: the log is cut back to its size and
// the status record and the supply files written again.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "rules/job_log_format.h"
#include "rules/status_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::KorvuProcess;
using test::WriteFile;

long long records = 1000000;

constexpr char Run[] = "2026-12-22T14:00:00Z/4711";
const WallTime At{std::chrono::seconds(1797948000)};

enum class Ending { Stopped, Killed, KilledNoRecord };

// The room: a run of `records` jobs of one line each, then its stop or a job
// under way. Returns the log's size.
off_t MakeRoom(const test::TempDir& dir, Ending ending) {
  std::FILE* log = std::fopen((dir / JobLog).c_str(), "w");
  std::string text = LogLine(LogRecord{At, Run, LoggedStart{4711, "0.2.0", 100, 3000}});
  LoggedJob job{0, "bench", "job.txt", At, At, At, 1, 2, 0, 2, "", JobOutcome::Printed, 0, {}};
  for (long long i = 1; i <= records; ++i) {
    job.number = static_cast<int>(i);
    text += LogLine(LogRecord{At, Run, job});
    if (text.size() > (1 << 20)) {
      std::fwrite(text.data(), 1, text.size(), log);
      text.clear();
    }
  }
  if (ending == Ending::Stopped) text += LogLine(LogRecord{At, Run, LoggedStop{"x", 100, 3000}});
  std::fwrite(text.data(), 1, text.size(), log);
  std::fclose(log);
  mkdir((dir / PrintDir).c_str(), 0755);
  WriteFile(dir / Userdata, "bench\n");
  return static_cast<off_t>(std::filesystem::file_size(dir / JobLog));
}

// The files as the run left them.
void Restore(const test::TempDir& dir, Ending ending, off_t log_size) {
  if (truncate((dir / JobLog).c_str(), log_size) != 0) std::abort();
  WriteFile(dir / AmountOfPaper, "100");
  WriteFile(dir / AmountOfInk, "2990");
  std::filesystem::remove_all(dir / StatusFile);
  if (ending == Ending::KilledNoRecord) {
    mkdir((dir / StatusFile).c_str(), 0755);
    return;
  }
  StatusRecord left;
  left.run = Run;
  left.pid = 4711;
  left.started = At;
  left.time = At;
  left.state_text = StatePrinting;
  left.paper = 100;
  left.ink = 3000;
  left.jobs_numbered = static_cast<int>(records) + 1;
  left.refills_numbered = 0;
  if (ending == Ending::Stopped) left.stopped = At;
  StatusJob printing;
  printing.number = static_cast<int>(records) + 1;
  printing.user = "bench";
  printing.file = "job.txt";
  printing.sheets = 1;
  printing.ink = 20;
  printing.ink_used = 10;
  printing.sheets_used = 0;
  printing.accepted = At;
  printing.started = At;
  if (ending != Ending::Stopped) left.queue.push_back(printing);
  WriteFile(dir / StatusFile, StatusText(left));
}

void StartUp(benchmark::State& state, Ending ending) {
  const test::TempDir dir;
  const off_t log_size = MakeRoom(dir, ending);
  double banner_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(dir, ending, log_size);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    {
      const KorvuProcess korvu(dir.path());
      banner_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["banner_ms"] = banner_ms / static_cast<double>(state.iterations());
  state.counters["log_MB"] = static_cast<double>(log_size) / (1 << 20);
}
BENCHMARK_CAPTURE(StartUp, stopped, Ending::Stopped)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(StartUp, killed, Ending::Killed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(StartUp, killed_no_record, Ending::KilledNoRecord)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      korvu::records = std::atoll(argv[i] + 10);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
