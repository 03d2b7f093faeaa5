// Benchmarks of the print pipeline, in a temporary directory that is removed
// afterwards. They report figures and assert nothing:
//   MeasureBesideWc  the measurement of a text file of a few hundred MB, and
//                    `wc -l` on the same file, turn about: both times and
//                    their ratio;
//   TenLineJob       one 10-line job printed on the system clock: what it
//                    takes beyond its one second;
//   ThreeJobs        three 10-line jobs back to back: beyond their three;
//   ThreeQueuedJobs  the same three queued, through the scheduler's
//                    hand-overs, as the server prints them;
//   IdleServer       the processor time a running korvu uses while idle;
//   PeakMemory/...   the peak resident memory of a korvu process idle, while
//                    it prints, measures the big file, and serves a burst of
//                    5000 console lines;
//   UnregisteredUserLines  console lines that name no registered user: the
//                    time each takes, and the system calls each costs (a
//                    count by strace, the same on every run).
// The file's size in MB may be given with --size_mb=N (default 200).
//
// Processes are started, files read and written and directories made with
// the tests' support library, as the black-box tests do.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/changes.h"
#include "base/files.h"
#include "base/threads.h"
#include "base/work.h"
#include "print/engine.h"
#include "print/scheduler.h"
#include "reading/measure_file.h"
#include "state/state.h"
#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/system_calls.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using namespace std::chrono_literals;
using test::KorvuProcess;
using test::ReadFile;
using test::StockedDir;
using test::WriteFile;

// The rooms' registry: the one user the bench submits as.
const test::Stock BenchRoom{.users = "bench\n"};

constexpr char BigFile[] = "big.txt";
long long big_file_bytes = 0;

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Text-like lines of 0 to 120 bytes, with one line in a hundred longer than
// a read, so that long lines are cut as well.
void MakeBigFile(long long size_mb) {
  std::FILE* file = std::fopen(BigFile, "w");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(0, 120);
  std::string block;
  const long long target = size_mb << 20;
  long long written = 0;
  int line = 0;
  while (written < target) {
    block.clear();
    while (block.size() < (1 << 20)) {
      const int n = ++line % 100 == 0 ? 600 : length(random);
      for (int i = 0; i < n; ++i) block += i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
      block += '\n';
    }
    std::fwrite(block.data(), 1, block.size(), file);
    written += static_cast<long long>(block.size());
  }
  std::fclose(file);
  big_file_bytes = written;
}

void MeasureBesideWc(benchmark::State& state) {
  double measure_ms = 0, wc_ms = 0;
  long long lines = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const Measurement m = MeasureFile(OpenSubmittedFile(BigFile).get());
    benchmark::DoNotOptimize(m.ink);
    lines = m.lines;
    measure_ms += MillisSince(start);
    start = std::chrono::steady_clock::now();
    const test::ProgramRun wc = test::RunProgram({"wc", "-l", BigFile});
    wc_ms += MillisSince(start);
    if (wc.status != 0) state.SkipWithError("wc did not run");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["measure_ms"] = measure_ms / n;
  state.counters["wc_ms"] = wc_ms / n;
  state.counters["ratio"] = measure_ms / wc_ms;
  state.counters["MB"] = static_cast<double>(big_file_bytes >> 20);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(MeasureBesideWc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The scheduler's hand-over of job.txt, as the engine expects it.
void HandOverTenLines() {
  {
    MutexLock guard(lock);
    Queue[0] = PrintJob{"bench", 1, 20, 0, 0, "job.txt"};
    top = 0;
    end = 1;
  }
  WriteFile(ExchangeFile, "job.txt\n");
  status.printState.store(PrintRunning);
}

// `jobs` 10-line jobs back to back on the system clock: the time they take
// beyond their sheets' seconds, in milliseconds per run.
void JobsBackToBack(benchmark::State& state, int jobs) {
  WriteFile("job.txt", test::Lines(LinesPerSheet, "ab"));
  mkdir(PrintDir, 0755);
  now_display.paper.store(1000000);
  now_display.ink.store(1000000);
  double printing_ms = 0;
  for (auto _ : state) {
    for (int job = 0; job < jobs; ++job) {
      state.PauseTiming();
      HandOverTenLines();
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      PrintHeadJob(SystemClock());
      printing_ms += MillisSince(start);
    }
  }
  state.counters["beyond_ms"] =
      printing_ms / static_cast<double>(state.iterations()) - 1000.0 * jobs;
}
void TenLineJob(benchmark::State& state) { JobsBackToBack(state, 1); }
void ThreeJobs(benchmark::State& state) { JobsBackToBack(state, 3); }
BENCHMARK(TenLineJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ThreeJobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Three 10-line jobs queued and printed as the server prints them: the
// scheduler hands each to an engine of its own, and shifts it out of the
// queue at its end. The time beyond their three seconds, in milliseconds per
// run; against ThreeJobs it shows what the scheduler's hand-overs add.
void ThreeQueuedJobs(benchmark::State& state) {
  constexpr int jobs = 3;
  WriteFile("job.txt", test::Lines(LinesPerSheet, "ab"));
  mkdir(PrintDir, 0755);
  now_display.paper.store(1000000);
  now_display.ink.store(1000000);
  auto drained = [] {
    MutexLock guard(lock);
    return end == 0 && status.printState.load() == PrintIdle;
  };
  double printing_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetThreadRecords();
    {
      MutexLock guard(lock);
      for (int job = 0; job < jobs; ++job) Queue[job] = PrintJob{"bench", 1, 20, 0, 0, "job.txt"};
      top = 0;
      end = jobs;
    }
    status.printState.store(PrintIdle);  // as an earlier benchmark's engine left it: finished
    for (int job = 0; job < jobs; ++job) BeginWork();  // as the admission counts each
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::thread scheduler([] { RunScheduler(SystemClock()); });
    for (unsigned seen = ChangeCount(); !drained(); seen = ChangeCount()) WaitForChange(seen);
    printing_ms += MillisSince(start);
    state.PauseTiming();
    RequestStop();
    scheduler.join();
    JoinThreads();
    state.ResumeTiming();
  }
  ResetThreadRecords();
  state.counters["beyond_ms"] =
      printing_ms / static_cast<double>(state.iterations()) - 1000.0 * jobs;
}
BENCHMARK(ThreeQueuedJobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// User and system time of process `pid` so far, in milliseconds.
double CpuMillis(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command name, which ends with the last ')'.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void IdleServer(benchmark::State& state) {
  const StockedDir dir(BenchRoom);
  WriteFile(dir / "a.txt", "ab\n");
  KorvuProcess korvu(dir.path());
  korvu.SendLine("bench a.txt");
  // Wait for the job to leave the queue.
  if (!korvu.WaitForOutput("Queue change\n")) return state.SkipWithError("korvu did not print");
  std::this_thread::sleep_for(100ms);  // let the last board rewrite settle

  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double before = CpuMillis(korvu.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    wall +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuMillis(korvu.pid()) - before;
  }
  state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
  korvu.CloseInput();  // the end of input: korvu exits
  if (korvu.WaitForExit() != 0) state.SkipWithError("korvu did not end cleanly");
}
BENCHMARK(IdleServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peak resident memory, in KiB, of a korvu process in a fresh directory
// that reads `input`, stays a while when `linger`, and exits at the end of
// its input once its work is done.
long PeakKilobytes(const std::string& input, std::chrono::milliseconds linger) {
  const StockedDir dir(BenchRoom);
  WriteFile(dir / "job.txt", test::Lines(LinesPerSheet, "ab"));
  std::filesystem::create_hard_link(BigFile, dir / BigFile);
  KorvuProcess korvu(dir.path());
  korvu.Send(input);
  std::this_thread::sleep_for(linger);
  // The high-water mark of the running process, read until it exits (its
  // memory fields go with its memory): the kernel's figure for a child that
  // exited counts the bench's own pages from before the exec.
  long peak = korvu.StatusField("VmHWM");
  korvu.CloseInput();
  const bool ended = test::WaitFor(
      [&] {
        const long now = korvu.StatusField("VmHWM");
        peak = std::max(peak, now);
        return now < 0;
      },
      120s);
  return ended && korvu.WaitForExit() == 0 ? peak : -1;
}

enum class Load { Idle, Printing, Measuring, Burst };

void PeakMemory(benchmark::State& state, Load load) {
  std::string input;
  std::chrono::milliseconds linger(0);
  switch (load) {
    case Load::Idle:
      linger = 500ms;
      break;
    case Load::Printing:
      input = "bench job.txt\n";
      break;
    case Load::Measuring:
      input = "bench big.txt\n";
      break;
    case Load::Burst:
      // Every kind of line: replies, refusals, user changes, queued jobs.
      for (int i = 0; i < 5000; ++i) {
        const char* const kinds[] = {"cancel",         "Admin Show UserList", "bench job.txt",
                                     "Admin Reg user", "ghost job.txt",       "Admin A4 500"};
        input += kinds[i % 6];
        if (i % 6 == 3) input += std::to_string(i);
        input += '\n';
      }
      break;
  }
  long peak = 0;
  for (auto _ : state) {
    peak = PeakKilobytes(input, linger);
    if (peak < 0) state.SkipWithError("korvu did not run");
  }
  state.counters["peak_kb"] = static_cast<double>(peak);
}
BENCHMARK_CAPTURE(PeakMemory, idle, Load::Idle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(PeakMemory, printing, Load::Printing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PeakMemory, measuring, Load::Measuring)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PeakMemory, burst_5000_lines, Load::Burst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A korvu in `dir` reading the file `input` to its end, its console into
// console.txt there: the milliseconds it runs. The shell that opens the two
// files for it and executes it costs the same on every run.
double RunMillis(const std::string& dir, const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  const test::ProgramRun run =
      test::RunProgram({"sh", "-c", R"(exec "$0" <"$1" >console.txt)", KORVU_BINARY, input}, dir);
  const double ms = MillisSince(start);
  return run.status == 0 ? ms : -1;
}

// The line "ghost a.txt", whose first word is no registered user, read from a
// file: the time a line takes (100000 lines less none), and the calls a line
// makes on a run of 1000, in all and besides the reply's write.
void UnregisteredUserLines(benchmark::State& state) {
  const StockedDir dir(BenchRoom);
  WriteFile(dir / "a.txt", "ab\n");
  constexpr int lines = 100000;
  WriteFile("lines.txt", test::Lines(lines, "ghost a.txt"));
  WriteFile("none.txt", "");
  const std::string here = std::filesystem::current_path().string();
  double line_ms = 0;
  for (auto _ : state) {
    const double many = RunMillis(dir.path(), here + "/lines.txt");
    const double none = RunMillis(dir.path(), here + "/none.txt");
    if (many < 0 || none < 0) return state.SkipWithError("korvu did not run");
    line_ms += many - none;
  }
  state.counters["us_per_line"] =
      1000.0 * line_ms / static_cast<double>(state.iterations()) / lines;
  const std::optional<test::LineCost> cost =
      test::SystemCallsPerLine(KORVU_BINARY, dir.path(), "ghost a.txt", 1000);
  if (!cost) return state.SkipWithError("strace cannot trace korvu here");
  const auto write = cost->by_name.find("write");
  state.counters["calls_per_line"] = cost->total;
  state.counters["calls_besides_write"] =
      cost->total - (write == cost->by_name.end() ? 0 : write->second);
}
BENCHMARK(UnregisteredUserLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  long long size_mb = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      size_mb = std::atoll(argv[i] + 10);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  // The working directory of the whole run, removed at its end.
  const korvu::test::ScopedWorkdir dir;
  korvu::MakeBigFile(size_mb);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
