// The entry of the print server: start-up of the working directory, then the
// console loop, which hands every line to the dispatcher.
//
// The process serves until its standard input ends or the operator's first
// signal comes. Then it reads no more, waits until every accepted command has
// ended and every queued job has printed, stops and joins the scheduler,
// makes sure the supply files hold the board's numbers, waits until the
// console has taken what it printed, and exits with status 0. It exits with
// status 1 when it had to give up a job or a supply file (each named on the
// console), and with 128 plus the number of the operator's second signal
// when that stopped it first. It does not start, and exits with status 1,
// when another Korvu serves the directory.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "base/files.h"
#include "base/input_end.h"
#include "base/server_lock.h"
#include "base/supply_file.h"
#include "base/threads.h"
#include "base/work.h"
#include "console/dispatcher.h"
#include "console/line_reader.h"
#include "state/job_log.h"
#include "state/signals.h"
#include "state/state.h"
#include "state/unended_run.h"
#include "users/registry.h"

namespace korvu {
namespace {

constexpr std::string_view Banner = "Korvu is started!!\nYou can input commnad\n";
constexpr std::string_view TooLong = "Command is too long (at most 264 characters)\n";

bool Exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// The amount on hand at start-up. A missing file is created holding 0, and
// only where nothing of that name exists by then; an existing one is never
// rewritten here, and one that cannot be read or holds no number counts 0.
// A file that cannot be made is missing to the refills, which then answer
// that they cannot count; the board shows 0 all the same.
int LoadSupply(const char* name) {
  if (!Exists(name) && CreateFile(name, SupplyText(0), Durability::Synced)) return 0;
  return ReadSupply(name).value_or(0);
}

// Makes this process the one Korvu of the working directory, or says on
// standard error why it cannot be: a second Korvu would rewrite the supply
// files from numbers of its own, remove the first one's temporaries and race
// it on the board.
bool ServeThisDirectory() {
  const ServerLock lock = LockWorkingDirectory();
  switch (lock.outcome) {
    case ServerLock::Outcome::Taken:
      // The lock is what counts; the pid in the file is for people.
      if (lock.pid_error != 0) {
        std::fprintf(stderr, "korvu: cannot write the pid into %s: %s\n", LockFile,
                     std::strerror(lock.pid_error));
      }
      return true;
    case ServerLock::Outcome::HeldByOther:
      std::fprintf(stderr, "korvu: another korvu (pid %d) is serving this directory\n",
                   static_cast<int>(lock.holder));
      return false;
    case ServerLock::Outcome::NotRegular:
      std::fprintf(stderr,
                   "korvu: %s is not a regular file (a link, directory, FIFO or device); "
                   "Korvu does not start beside it\n",
                   LockFile);
      return false;
    case ServerLock::Outcome::Failed:
      break;
  }
  std::fprintf(stderr, "korvu: cannot lock %s: %s\n", LockFile, std::strerror(lock.error));
  return false;
}

// False when another Korvu serves the directory or its lock cannot be taken;
// nothing of the directory is touched then.
bool StartUp() {
  if (!ServeThisDirectory()) return false;
  RemoveStaleTemporaries();
  ResetRecords();
  OpenRegistry();
  const int ink = LoadSupply(AmountOfInk);
  const int paper = LoadSupply(AmountOfPaper);
  if (!Exists(PrintDir)) mkdir(PrintDir, 0777);
  now_display.paper.store(paper);
  now_display.ink.store(ink);
  const WallTime now = SystemClock().Now();
  {
    MutexLock guard(lock);
    run_records.pid = getpid();
    run_records.started = now;
    run_records.run = RunName(now, run_records.pid);
  }
  // The run before first, when it ended without a stop of its own: its
  // status record is still the one in the directory.
  RecordUnendedRun(paper, ink, now);
  LogStart(paper, ink, now);
  Display();
  ConsoleLine(Banner);
  return true;
}

// The jobs a stop left in the queue, never started: each gets its record.
void LogJobsLeft() {
  std::vector<PrintJob> left;
  {
    MutexLock guard(lock);
    for (int i = top; i < end && i < QueueSlots; ++i) left.push_back(Queue[i]);
  }
  for (const PrintJob& job : left) LogJobEnd(job, JobOutcome::Interrupted, SystemClock().Now());
}

// How the run ended, for the stop's record.
const char* HowItEnded(const SignalWatch& signals) {
  if (signals.StopStatus() != 0) return "second signal";
  if (WorkDropped()) return "given up";
  if (signals.InputEnded()) return "first signal";
  return "end of input";
}

void ConsoleLoop(const SignalWatch& signals) {
  std::string line;
  for (;;) {
    switch (ReadConsoleLine(signals.Input(), line)) {
      case LineRead::Line:
        // A line read before the signal and still in the buffer is dropped.
        if (signals.InputEnded()) return;
        CommandDistributor(line);
        break;
      case LineRead::TooLong:
        ConsoleLine(TooLong);
        break;
      case LineRead::End:
        return;
    }
  }
}

// The end, once no other thread runs: the supply files that could not be
// written are tried again, for GiveUpAfter at most (once only after a
// stop), and each still unsaved is named with the number it should hold.
// Then the console takes what is left to print, unless a stop comes first.
int Finish(SignalWatch& signals) {
  const bool stopped = signals.StopStatus() != 0;
  const std::vector<Supply> unsaved =
      SaveUnsavedSupplies(SystemClock(), stopped ? std::chrono::milliseconds(0) : GiveUpAfter,
                          [&signals] { return signals.Stopped(); });
  for (const Supply supply : unsaved) {
    ConsolePrint(std::string(FileOf(supply)) + " could not be written: it should hold " +
                 std::to_string(OnHand(supply).load()) + "\n");
  }
  // The job log's records last, the stop's among them, tried as long as the
  // supply files were.
  if (stopped) LogJobsLeft();
  const WallTime now = SystemClock().Now();
  LogStop(HowItEnded(signals), now_display.paper.load(), now_display.ink.load(), now);
  {
    // The last status record says that this run stopped of its own, so the
    // next start-up has nothing of it to record.
    MutexLock guard(lock);
    run_records.stopped = now;
  }
  Display();
  const size_t records_kept =
      SaveKeptRecords(SystemClock(), stopped ? std::chrono::milliseconds(0) : GiveUpAfter,
                      [&signals] { return signals.Stopped(); });
  if (records_kept != 0) {
    ConsolePrint(std::string(JobLog) + " could not be written: " + std::to_string(records_kept) +
                 " records lost\n");
  }
  signals.AwaitOutput();
  if (signals.StopStatus() != 0) return signals.StopStatus();
  return unsaved.empty() && records_kept == 0 && !WorkDropped() ? 0 : 1;
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  // Korvu takes no options: its working directory is where it is started.
  static constexpr korvu::ProgramText program{
      "korvu", KORVU_VERSION,
      "usage: korvu [--help | --version]\n"
      "Runs the print server in the current directory; commands come from standard input.\n",
      ""};
  if (argc > 1) {
    const korvu::CommandLine line = korvu::ReadCommandLine(argc, argv, program, {});
    if (line.outcome == korvu::CommandLine::Outcome::Answered) return line.status;
    return korvu::UsageError(program);
  }
  korvu::SignalWatch signals;
  if (!korvu::StartUp()) {
    signals.AwaitOutput();
    korvu::JoinThreads();
    return 1;
  }
  korvu::ConsoleLoop(signals);
  korvu::MarkInputEnd(korvu::SystemClock());
  signals.AwaitNoWork();  // or until the operator's second signal
  korvu::RequestStop();
  korvu::JoinThreads();
  return korvu::Finish(signals);
}
