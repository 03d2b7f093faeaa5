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
//
// With --serve it is a service: the console's lines come from the consoles
// attached to its control socket (console/control_socket.h) instead of
// standard input, which it does not read, and it serves until its first
// signal. --dir serves another directory than the current one. --resume
// queues again, before the first console line, the jobs the last run left
// unprinted (print/resume.h).

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "base/files.h"
#include "base/input_end.h"
#include "base/random_id.h"
#include "base/server_lock.h"
#include "base/supply_file.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/work.h"
#include "console/control_socket.h"
#include "console/dispatcher.h"
#include "console/line_reader.h"
#include "print/resume.h"
#include "state/job_log.h"
#include "state/service_status.h"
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

// Why the working directory's flock may be refused, for its message.
const char* DirectoryLockHint(int error) {
  switch (error) {
    case EWOULDBLOCK:
      return " (other processes keep a shared lock on it)";
    case ENOLCK:
    case EINVAL:
    case EBADF:
    case EOPNOTSUPP:
    case ENOSYS:
      // Network file systems, for one, lock no directory.
      return " (its file system keeps no flock on directories)";
    default:
      return "";
  }
}

// Makes this process the one Korvu of the working directory, or says on
// standard error why it cannot be: a second Korvu would rewrite the supply
// files from numbers of its own, remove the first one's temporaries and race
// it on the board.
bool ServeThisDirectory() {
  const ServerLock lock = LockWorkingDirectory(SystemClock());
  switch (lock.outcome) {
    case ServerLock::Outcome::Taken:
      // The lock is what counts; the pid in the file is for people.
      if (lock.pid_error != 0) {
        std::fprintf(stderr, "korvu: cannot write the pid into %s: %s\n", LockFile,
                     std::strerror(lock.pid_error));
      }
      return true;
    case ServerLock::Outcome::HeldByOther:
      // The pid is unknown when the serving Korvu's korvu.lock was moved away.
      if (lock.holder > 0) {
        std::fprintf(stderr, "korvu: another korvu (pid %d) is serving this directory\n",
                     static_cast<int>(lock.holder));
      } else {
        std::fprintf(stderr, "korvu: another korvu is serving this directory\n");
      }
      return false;
    case ServerLock::Outcome::NotRegular:
      std::fprintf(stderr,
                   "korvu: %s is not a regular file (a link, directory, FIFO or device); "
                   "Korvu does not start beside it\n",
                   LockFile);
      return false;
    case ServerLock::Outcome::DirectoryFailed:
      std::fprintf(stderr, "korvu: cannot lock the working directory: %s%s\n",
                   std::strerror(lock.error), DirectoryLockHint(lock.error));
      return false;
    case ServerLock::Outcome::Failed:
      break;
  }
  std::fprintf(stderr, "korvu: cannot lock %s: %s\n", LockFile, std::strerror(lock.error));
  return false;
}

// The id in the run's name: random, or when the kernel cannot give random
// bits, the start to the nanosecond on both clocks (said on standard error).
std::string RunId(WallTime now) {
  if (std::optional<std::string> id = RandomId()) return *std::move(id);
  std::fprintf(stderr, "korvu: cannot draw a random run id: %s; the run is named by its start\n",
               std::strerror(errno));
  const auto nanoseconds = [](auto since_epoch) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  };
  return HexId(nanoseconds(now.time_since_epoch()),
               nanoseconds(SystemClock().Monotonic().time_since_epoch()));
}

// What the command line asks for.
struct ServerOptions {
  std::string dir;                        // empty: the current directory
  bool serve = false;                     // the console comes from the control socket
  bool resume = false;                    // the jobs the last run left are queued again
  std::optional<std::string> group_name;  // --group
  std::optional<gid_t> group;             // its group, once found
};

// The service's consoles, once the control socket is made; null in the
// console mode. Read by the first signal's notice on the thread that takes it.
std::atomic<ControlSocket*> serving_consoles{nullptr};

// The group of --group NAME; nothing, after saying so, when there is none.
std::optional<gid_t> GroupNamed(const std::string& name) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    std::fprintf(stderr, "korvu: --group %s: no such group\n", name.c_str());
    return std::nullopt;
  }
  return found->gr_gid;
}

// Makes the control socket, owned by the group of --group or else the
// directory's, and starts its thread; null, with the reason on standard
// error, when it cannot be.
std::unique_ptr<ControlSocket> OpenControlSocket(const ServerOptions& options) {
  gid_t group = 0;
  if (options.group) {
    group = *options.group;
  } else {
    struct stat st;
    if (stat(".", &st) != 0) {
      std::fprintf(stderr, "korvu: cannot look at the directory: %s\n", std::strerror(errno));
      return nullptr;
    }
    group = st.st_gid;
  }
  std::string problem;
  std::unique_ptr<ControlSocket> consoles = ControlSocket::Open(group, problem);
  if (!consoles) {
    std::fprintf(stderr, "korvu: %s\n", problem.c_str());
    return nullptr;
  }
  if (!consoles->Start()) {
    std::fprintf(stderr, "korvu: cannot start the consoles' thread\n");
    return nullptr;
  }
  return consoles;
}

// False when another Korvu serves the directory, its lock cannot be taken
// or the control socket asked for cannot be made; nothing of the directory
// but the lock is touched then.
bool StartUp(const ServerOptions& options, std::unique_ptr<ControlSocket>& consoles) {
  if (!ServeThisDirectory()) return false;
  if (options.serve) {
    consoles = OpenControlSocket(options);
    if (!consoles) return false;
  }
  RemoveStaleTemporaries();
  ResetRecords();
  OpenRegistry();
  const int ink = LoadSupply(AmountOfInk);
  const int paper = LoadSupply(AmountOfPaper);
  if (!Exists(PrintDir)) mkdir(PrintDir, 0777);
  now_display.paper.store(paper);
  now_display.ink.store(ink);
  const WallTime now = SystemClock().Now();
  const std::string id = RunId(now);
  {
    MutexLock guard(lock);
    run_records.pid = getpid();
    run_records.started = now;
    run_records.run = RunName(now, run_records.pid, id);
  }
  // The run before first, when it ended without a stop of its own: its
  // status record is still the one in the directory.
  RecordUnendedRun(paper, ink, now);
  LogStart(paper, ink, now);
  Display();
  ConsoleLine(Banner);
  TakeUpLeftJobs(SystemClock(), options.resume);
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

// The service's console loop: the lines of every attached console, one at
// a time in the order they ended, each written to the journal with who
// typed it before it runs, and answered to its own console.
void ServeLoop(SignalWatch& signals, ControlSocket& consoles) {
  for (;;) {
    while (std::optional<ControlSocket::Typed> typed = consoles.TakeLine()) {
      if (signals.InputEnded()) return;
      {
        const ReplyingTo reply(typed->console);
        const std::string who = "console " + std::to_string(typed->console) + " (uid " +
                                std::to_string(typed->uid) + " " + typed->user + "): ";
        if (typed->read == LineRead::TooLong) {
          JournalPrint(who + "a line of more than " + std::to_string(MaxLine) + " characters\n");
          ConsoleLine(TooLong);
        } else {
          JournalPrint(who + EscapeControls(typed->line) + "\n");
          CommandDistributor(
              typed->line, Typist{typed->user, typed->console, static_cast<long long>(typed->uid)});
        }
      }
      consoles.Answered(typed->console);
    }
    if (signals.InputEnded()) return;
    pollfd fds[] = {{consoles.LinesFd(), POLLIN, 0}, {signals.InputEndFd(), POLLIN, 0}};
    if (!signals.WaitFor(fds)) {
      std::fprintf(stderr, "korvu: cannot wait for the consoles: %s\n", std::strerror(errno));
      return;
    }
  }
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
// written are tried again, and each still unsaved is named with the number
// it should hold; then the job log's records kept. Their retries and the
// hand-over's share one deadline, GiveUpAfter from the input's end (each is
// tried once when it has passed, or after a stop), so that a file system
// that fails them all holds the exit for a minute, not a minute each. Then
// the console takes what is left to print, unless a stop comes first.
int Finish(SignalWatch& signals) {
  const bool stopped = signals.StopStatus() != 0;
  const auto time_left = [stopped] {
    return stopped ? std::chrono::milliseconds(0) : TimeLeftToGiveUp(SystemClock());
  };
  const std::vector<Supply> unsaved =
      SaveUnsavedSupplies(SystemClock(), time_left(), [&signals] { return signals.Stopped(); });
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
      SaveKeptRecords(SystemClock(), time_left(), [&signals] { return signals.Stopped(); });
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

namespace korvu {
namespace {

constexpr ProgramText Program{
    "korvu", KORVU_VERSION,
    "usage: korvu [--dir DIR] [--serve [--group NAME]] [--resume]\n"
    "       korvu --help | --version\n"
    "Runs the print server in the current directory, or in DIR; commands come from standard\n"
    "input, or with --serve from the consoles attached to DIR/korvu.sock. --resume prints on\n"
    "the jobs the last run left unprinted, each from its next line.\n",
    ""};

constexpr OptionSpec Options[] = {
    {"dir", "a directory"}, {"serve"}, {"group", "a group"}, {"resume"}};

// The options as given, or nothing after saying on standard error what is
// wrong (the usage alone for a line that does not parse).
std::optional<ServerOptions> TakeOptions(const CommandLine& line) {
  if (line.outcome != CommandLine::Outcome::Run || !line.operands.empty()) {
    UsageError(Program);
    return std::nullopt;
  }
  ServerOptions options;
  for (const GivenOption& given : line.options) {
    switch (given.option) {
      case 0:
        options.dir = given.value;
        break;
      case 1:
        options.serve = true;
        break;
      case 2:
        options.group_name = given.value;
        break;
      default:
        options.resume = true;
        break;
    }
  }
  if (options.group_name && !options.serve) {
    UsageError(Program, "--group goes with --serve");
    return std::nullopt;
  }
  return options;
}

// Moves into the directory of --dir. Nothing is made there or here when it
// is missing, no directory, or not one Korvu can keep its files in.
bool EnterDirectory(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  const char* why = nullptr;
  if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    why = "not a directory";
  } else if (stat(dir.c_str(), &st) == 0 && access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
    why = "Korvu cannot read and write in it";
  } else if (chdir(dir.c_str()) != 0) {
    // Missing, or gone since: the system's reason.
    why = std::strerror(errno);
  }
  if (why == nullptr) return true;
  std::fprintf(stderr, "korvu: --dir %s: %s\n", dir.c_str(), why);
  return false;
}

// Said at the first signal, before the work it leaves to finish: at the
// console, what a second Ctrl-C would do; to the service's consoles, that
// Korvu stops.
void SayFirstSignal(int signal) {
  NotifyStopping();
  if (ControlSocket* consoles = serving_consoles.load()) {
    consoles->Stopping();
  } else if (signal == SIGINT) {
    constexpr std::string_view Notice =
        "korvu: finishing the accepted work; press Ctrl-C again to stop now\n";
    // Nothing is left to do when standard error takes nothing.
    if (write(STDERR_FILENO, Notice.data(), Notice.size()) < 0) return;
  }
}

int Serve(ServerOptions options) {
  if (options.group_name) {
    options.group = GroupNamed(*options.group_name);
    if (!options.group) return UsageStatus;
  }
  if (!EnterDirectory(options.dir)) return UsageStatus;
  SignalWatch signals(SayFirstSignal);
  std::unique_ptr<ControlSocket> consoles;
  if (!StartUp(options, consoles)) {
    consoles.reset();
    signals.AwaitOutput();
    JoinThreads();
    return 1;
  }
  // A service manager that listens is told once Korvu serves, and then what
  // it does, for as long as it serves.
  if (ServiceManagerListens() && !StartStatusNotifier()) {
    std::fprintf(stderr, "korvu: cannot start the service status thread\n");
  }
  if (consoles) {
    AttachConsoles(consoles.get());
    serving_consoles.store(consoles.get());
    NotifyReady();
    ServeLoop(signals, *consoles);
  } else {
    NotifyReady();
    ConsoleLoop(signals);
  }
  MarkInputEnd(SystemClock());
  signals.AwaitNoWork();  // or until the operator's second signal
  if (consoles) {
    // The consoles have had every trace of the accepted work; the end's
    // own texts go to the journal alone.
    serving_consoles.store(nullptr);
    AttachConsoles(nullptr);
    consoles->Stop();
  }
  RequestStop();
  JoinThreads();
  const int status = Finish(signals);
  consoles.reset();  // removes the socket
  return status;
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::Options, korvu::TakeOptions,
                               korvu::Serve);
}
