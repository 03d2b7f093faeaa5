// korvu-report on a job log of a million records (50 users, one run), in a
// temporary directory removed afterwards, beside `wc -l` on the same file.
// It reports figures and asserts nothing: the time of each and the most
// memory korvu-report held (max_rss_MB, which the users bound, not the
// records).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu {
namespace {

constexpr long long Records = 1000000;

constexpr char Run[] = "2026-12-22T14:00:00Z/4711/0123456789abcdef0123456789abcdef";
const WallTime At{std::chrono::seconds(1797948000)};

// The room's log: a start, the jobs, the stop, and the supply files that
// add up to it. Returns the log's size.
off_t MakeRoom(const test::TempDir& dir) {
  std::FILE* log = std::fopen((dir / JobLog).c_str(), "w");
  std::string text = LogLine(LogRecord{At, Run, LoggedStart{4711, "0.2.0", 100, 3000}});
  LoggedJob job{0,
                "",
                "some/file.txt",
                At,
                At,
                At,
                1,
                10,
                0,
                0,
                "./Print/20261222140000.txt",
                JobOutcome::Printed,
                0,
                std::nullopt};
  for (long long i = 1; i <= Records; ++i) {
    job.number = static_cast<int>(i);
    job.user = "user" + std::to_string(i % 50);
    text += LogLine(LogRecord{At, Run, job});
    if (text.size() > (1 << 20)) {
      std::fwrite(text.data(), 1, text.size(), log);
      text.clear();
    }
  }
  text += LogLine(LogRecord{At, Run, LoggedStop{"end of input", 100, 3000}});
  std::fwrite(text.data(), 1, text.size(), log);
  std::fclose(log);
  test::WriteFile(dir / AmountOfPaper, "100");
  test::WriteFile(dir / AmountOfInk, "3000");
  return static_cast<off_t>(std::filesystem::file_size(dir / JobLog));
}

const test::TempDir& Room() {
  static const test::TempDir dir;
  static const off_t size = MakeRoom(dir);
  static_cast<void>(size);
  return dir;
}

void Timed(benchmark::State& state, const std::vector<std::string>& argv) {
  const test::TempDir& dir = Room();
  for (auto _ : state) {
    const test::ProgramRun run = test::RunProgram(argv, dir.path());
    if (run.status != 0) state.SkipWithError(run.err.c_str());
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["log_MB"] =
      static_cast<double>(std::filesystem::file_size(dir / JobLog)) / (1 << 20);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void Report(benchmark::State& state) { Timed(state, {KORVU_REPORT_BINARY, "."}); }
void WcLines(benchmark::State& state) { Timed(state, {"wc", "-l", JobLog}); }

BENCHMARK(WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace korvu

BENCHMARK_MAIN();
