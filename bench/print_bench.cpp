// Benchmarks of the print pipeline, in a temporary directory that is removed
// afterwards:
//   Measure/WcLines  the two measuring passes over a text file of a few
//                    hundred MB, beside `wc -l` on the same file;
//   TenLineJob       one 10-line job printed on the system clock: its one
//                    second of pacing plus the engine's own time;
//   IdleServer       the processor time a running korvu uses while idle
//                    after a job.
// The file's size in MB may be given with --size_mb=N (default 300).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "print/engine.h"
#include "print/measure.h"
#include "state/files.h"
#include "state/state.h"

extern char** environ;

namespace korvu {
namespace {

using namespace std::chrono_literals;

constexpr char BigFile[] = "big.txt";
long long big_file_bytes = 0;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

void Measure(benchmark::State& state) {
  long long lines = 0;
  for (auto _ : state) {
    const Measurement m = MeasureFile(OpenSubmittedFile(BigFile).get());
    benchmark::DoNotOptimize(m.ink);
    lines = m.lines;
  }
  state.SetBytesProcessed(state.iterations() * big_file_bytes);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(Measure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

pid_t Spawn(const char* program, char* const argv[], int in_fd, const char* out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void WcLines(benchmark::State& state) {
  char wc[] = "wc", dash_l[] = "-l", name[] = "big.txt";
  char* argv[] = {wc, dash_l, name, nullptr};
  for (auto _ : state) {
    const pid_t pid = Spawn("wc", argv, -1, "/dev/null");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) state.SkipWithError("wc did not run");
  }
  state.SetBytesProcessed(state.iterations() * big_file_bytes);
}
BENCHMARK(WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The scheduler's hand-over of job.txt, as the engine expects it.
void HandOverTenLines() {
  {
    std::lock_guard<std::mutex> guard(lock);
    Queue[0] = PrintJob{"bench", 1, 20, 0, 0, "job.txt"};
    top = 0;
    end = 1;
  }
  WriteText(ExchangeFile, "job.txt\n");
  status.printState.store(PrintRunning);
}

void TenLineJob(benchmark::State& state) {
  std::string lines;
  for (int i = 0; i < LinesPerSheet; ++i) lines += "ab\n";
  WriteText("job.txt", lines);
  mkdir(PrintDir, 0755);
  now_display.paper.store(1000000);
  now_display.ink.store(1000000);
  std::chrono::steady_clock::duration printing{};
  for (auto _ : state) {
    state.PauseTiming();
    HandOverTenLines();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    PrintHeadJob(SystemClock());
    printing += std::chrono::steady_clock::now() - start;
  }
  const double per_job_ms =
      std::chrono::duration<double, std::milli>(printing).count() / state.iterations();
  state.counters["overhead_ms"] = per_job_ms - 1000.0;
}
BENCHMARK(TenLineJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// User and system time of process `pid` so far, in milliseconds.
double CpuMillis(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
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
  const std::filesystem::path dir = "idle";
  std::filesystem::create_directory(dir);
  WriteText(dir / "User.txt", "bench\n");
  WriteText(dir / "paper.txt", "100");
  WriteText(dir / "ink.txt", "3000");
  WriteText(dir / "a.txt", "ab\n");
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return state.SkipWithError("no pipe");
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  char binary[] = KORVU_BINARY;
  char* argv[] = {binary, nullptr};
  const pid_t pid = Spawn(KORVU_BINARY, argv, in[0], "console.txt");
  close(in[0]);
  const std::string request = "bench a.txt\n";
  if (pid < 0 || write(in[1], request.data(), request.size()) < 0) {
    std::filesystem::current_path(back);
    return state.SkipWithError("korvu did not start");
  }
  // Wait for the job to leave the queue.
  while (ReadText("console.txt").find("Queue change\n") == std::string::npos) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);  // let the last board rewrite settle

  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double before = CpuMillis(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    wall +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuMillis(pid) - before;
  }
  state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
  close(in[1]);  // the end of input: korvu exits
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::current_path(back);
}
BENCHMARK(IdleServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  long long size_mb = 300;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      size_mb = std::atoll(argv[i] + 10);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "korvu-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  korvu::MakeBigFile(size_mb);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(back);
  std::filesystem::remove_all(dir);
  return 0;
}
