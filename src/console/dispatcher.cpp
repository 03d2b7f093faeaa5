#include "console/dispatcher.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/console.h"
#include "base/files.h"
#include "base/text.h"
#include "base/threads.h"
#include "console/command.h"
#include "print/print.h"
#include "state/job_log.h"
#include "state/state.h"
#include "supplies/supplies.h"
#include "users/registry.h"
#include "users/users.h"

namespace korvu {
namespace {

// Replies; each is printed as a line, with one more line feed after it.
constexpr std::string_view MallocFailed = "Malloc failed";
constexpr std::string_view Stopping = "Current Print is stopping\n";
constexpr std::string_view AdminAlone = "Wrong Command. Try again\n";
constexpr std::string_view UserManagerBusy = "User Manager is accessing now\n";
constexpr std::string_view ShowUsage = "Wrong Command.Try Again.\n(ex.\"Admin Show UserList\" \n";
constexpr std::string_view ShowBusy = "Show User List is accessing now\n";
constexpr std::string_view Charging = "Printer is charging now\n";
constexpr std::string_view RangeA4 = "Range of A4 is 1 to 100\n";
constexpr std::string_view RangeInk = "Range of Ink is 1 to 3000\n";
constexpr std::string_view AdminUsage = "Wrong Command.Try Again.\n(Show, Reg, Del, Ink, A4)\n";
constexpr std::string_view FopenFailed = "Fopen failed miserably\n";
constexpr std::string_view NoFileName = "Wrong Command.Please input filename.\n";
constexpr std::string_view TryLater = "Please try again later...\n";
constexpr std::string_view NoSuchFile = "File is not exist!\n";

void CopyWord(CommandArgs& args, int i, std::string_view text) {
  const size_t n = std::min(text.size(), size_t{WordSize - 1});
  std::memcpy(args.word[i], text.data(), n);
  args.word[i][n] = '\0';
}

// The thread of one kind of worker, from its start to its end. A worker may
// clear its busy flag before it has ended: the next command of its kind is
// accepted as soon as the refusal or the trace it prints last is queued.
// Until that thread has ended, the next one of its kind waits for it on the
// console thread. So at most one thread of each kind exists, however fast
// the lines come.
class WorkerSlot {
 public:
  // Waits for the thread of this kind to end. Console thread only.
  void AwaitFree() {
    while (taken_.load()) taken_.wait(true);
  }

  // Starts `work` on a thread that holds the slot to its end; false when no
  // thread could be started.
  template <class Work>
  bool Start(Work work) {
    AwaitFree();
    taken_.store(true);
    if (StartWorker([this, work = std::move(work)]() mutable {
          work();
          Free();
        })) {
      return true;
    }
    Free();
    return false;
  }

 private:
  void Free() {
    taken_.store(false);
    taken_.notify_all();
  }

  std::atomic<bool> taken_{false};
};

WorkerSlot user_manager_slot;
WorkerSlot preprocess_slot;
WorkerSlot recharge_slot;
WorkerSlot user_list_slot;
WorkerSlot cancel_slot;

// The line being dispatched and who typed it, for the audit's record of a
// command taken up. Console thread only.
struct Dispatched {
  std::string_view line;
  const Typist& typist;
};

// The audit's record of the command being dispatched, taken up now.
void Audit(const Dispatched& dispatched) {
  LogCommand(dispatched.typist, dispatched.line, SystemClock().Now());
}

// Sets `flag` and starts `work` holding `args` in `slot`; on failure clears
// the flag again (and `args` is released with the failed thread's state).
// The command is written to the job log first, so that it comes before
// every record its worker writes.
template <class Worker>
void StartWithArgs(WorkerSlot& slot, std::atomic<int>& flag, Worker worker,
                   std::unique_ptr<CommandArgs> args, const Dispatched& dispatched) {
  flag.store(1);
  Audit(dispatched);
  if (!slot.Start([worker, args = std::move(args)]() mutable { worker(std::move(args)); })) {
    flag.store(0);
  }
}

// "cancel" lines asked for and not yet served by a cancel thread. At most one
// cancel thread runs: each of its passes serves every line read before the
// pass began, and it makes another pass while lines came in meanwhile. So a
// burst of "cancel" lines runs one thread at a time instead of one thread a
// line, which would outpace them, pile up by the tens of thousands and use up
// the threads the system can start.
std::atomic<int> cancels_waiting{0};

// The job the newest "cancel" line may stop (PrintingJob() as it was read),
// written before that line is counted in cancels_waiting. A pass serves the
// newest alone: a job that printed when an earlier line was read and not
// when a later one was has already ended or been stopped.
std::atomic<int> cancel_job{0};

void ServeCancels() {
  for (int served = cancels_waiting.load();;) {
    CancelPrint(cancel_job.load());
    const int waiting = cancels_waiting.fetch_sub(served) - served;
    if (waiting == 0) return;
    served = waiting;
  }
}

// Only the console thread adds to the count, so a count that was 0 means no
// cancel thread runs or will look at it again.
void StartCancel() {
  cancel_job.store(PrintingJob());
  if (cancels_waiting.fetch_add(1) != 0) return;
  if (!cancel_slot.Start(ServeCancels)) cancels_waiting.store(0);
}

void HandlePrintRequest(const Command& command, std::unique_ptr<CommandArgs> args,
                        const Dispatched& dispatched) {
  bool registered;
  {
    const OpenedRegistry registry = OpenRegistry();
    if (!registry.file.valid()) {
      ConsoleLine(FopenFailed);
      return;
    }
    registered = HasToken(registry.file, command.first);
  }
  if (!registered) {
    ConsolePrint(std::string(command.first) + " is not exist in User DB.\n");
    return;
  }
  if (!command.operand) {
    ConsoleLine(NoFileName);
    return;
  }
  CopyWord(*args, 1, *command.operand);
  if (!HasRegularFile(*command.operand)) {
    ConsoleLine(NoSuchFile);
    return;
  }
  if (status.preprocessBusy.load() != 0) {
    ConsoleLine(TryLater);
    return;
  }
  StartWithArgs(preprocess_slot, status.preprocessBusy, PreProcess, std::move(args), dispatched);
}

void HandleRecharge(const Command& command, std::unique_ptr<CommandArgs> args, int most,
                    std::string_view range_reply, const Dispatched& dispatched) {
  if (status.rechargeBusy.load() != 0) {
    ConsoleLine(Charging);
    return;
  }
  if (command.operand) CopyWord(*args, 2, *command.operand);
  const long long amount = OperandAmount(command.operand);
  if (amount < 1 || amount > most) {
    ConsoleLine(range_reply);
    return;
  }
  StartWithArgs(recharge_slot, status.rechargeBusy, RechargeManageInterface, std::move(args),
                dispatched);
}

}  // namespace

void CommandDistributor(std::string_view line, const Typist& typist) {
  const Dispatched dispatched{line, typist};
  std::unique_ptr<CommandArgs> args;
  try {
    args = std::make_unique<CommandArgs>();
  } catch (const std::bad_alloc&) {
    ConsoleLine(MallocFailed);
    return;
  }
  args->typist = typist;
  const Command command = ParseCommand(line);
  CopyWord(*args, 0, command.first);
  if (command.kind != CommandKind::PrintRequest && command.kind != CommandKind::Cancel &&
      command.kind != CommandKind::AdminNoWord) {
    CopyWord(*args, 1, command.second);
  }

  switch (command.kind) {
    case CommandKind::Cancel:
      // A cancel changes something only when a job prints as it is read: a
      // burst of them while nothing prints costs the log nothing.
      if (PrintingJob() != 0) Audit(dispatched);
      StartCancel();
      ConsoleLine(Stopping);
      return;
    case CommandKind::AdminNoWord:
      ConsoleLine(AdminAlone);
      return;
    case CommandKind::AdminReg:
    case CommandKind::AdminDel:
      // Without a name there is nothing to register or remove.
      if (!command.operand) {
        ConsoleLine(AdminAlone);
        return;
      }
      CopyWord(*args, 2, *command.operand);
      if (status.userManagerBusy.load() != 0) {
        ConsoleLine(UserManagerBusy);
        return;
      }
      StartWithArgs(user_manager_slot, status.userManagerBusy, UserManageInterface, std::move(args),
                    dispatched);
      return;
    case CommandKind::AdminShow:
      if (!command.operand || !IsKeyword(*command.operand, "UserList")) {
        ConsoleLine(ShowUsage);
        return;
      }
      if (status.userListBusy.load() != 0) {
        ConsoleLine(ShowBusy);
        return;
      }
      status.userListBusy.store(1);
      if (!user_list_slot.Start(ShowUserList)) status.userListBusy.store(0);
      return;
    case CommandKind::AdminA4:
      HandleRecharge(command, std::move(args), PaperCapacity, RangeA4, dispatched);
      return;
    case CommandKind::AdminInk:
      HandleRecharge(command, std::move(args), InkCapacity, RangeInk, dispatched);
      return;
    case CommandKind::AdminOther:
      ConsoleLine(AdminUsage);
      return;
    case CommandKind::PrintRequest:
      HandlePrintRequest(command, std::move(args), dispatched);
      return;
  }
}

}  // namespace korvu
