// The admission of print requests, on the request's worker thread, and the
// start of the scheduler, which the console thread tries again at the end.
#include "print/admission.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "base/changes.h"
#include "base/console.h"
#include "base/retry_at_end.h"
#include "base/supply_file.h"
#include "base/threads.h"
#include "base/work.h"
#include "print/print.h"
#include "print/scheduler.h"

namespace korvu {
namespace {

// Serializes the starts of the scheduler (an admission's and the retry at
// the end), so that exactly one is started. Taken before the board's
// rewrite and `lock`.
Mutex scheduler_start ACQUIRED_BEFORE(lock);

// Starts the scheduler unless it runs, and waits until it has stored its id
// in `tid`, so that no later admission finds 0 there and starts a second
// one. True once it runs.
bool StartScheduler() REQUIRES(scheduler_start) {
  if (tid.load() != 0) return true;
  if (!StartThread(DataLobby)) return false;
  tid.wait(0);
  return true;
}

// The retry at the end: done once the scheduler runs or a stop has been
// requested. Given up, after a minute, by dropping the queued jobs.
bool RetrySchedulerStart() {
  MutexLock guard(scheduler_start);
  return StartScheduler() || StopRequested();
}

// A start that fails leaves the job queued with `tid` 0, and the busy flag
// is cleared as on any acceptance, so that the next request is taken: its
// admission tries again, and so does the console thread once the input has
// ended.
//
// A thread with default attributes fails to start only for want of
// resources, which the system reports as EAGAIN; that is the text shown.
void StartOrRetryScheduler(Clock& clock) {
  {
    MutexLock guard(scheduler_start);
    if (StartScheduler()) return;
  }
  // The console says why, and the board shows the job that waits.
  ConsolePrint("\ncan't create thread :[" + std::generic_category().message(EAGAIN) + "]");
  Display(clock);
  RetryAtEnd(RetrySchedulerStart, DropQueuedJobs, RetryPause);
}

// What a queued job or a request needs, for the verdict.
JobNeed NeedOf(const PrintJob& job) {
  return JobNeed{job.pages, job.ink, job.printedPages, job.usedInk};
}

}  // namespace

// The verdict weighs the supply files against the queue's needs at one
// moment: the files are read between two of the engine's charges, and the
// verdict is taken only when no charge began or ended meanwhile, so the head
// job's progress is the one the files show. A charge under way, or one that
// came during the read, is waited out and the files are read again.
void CheckPrintData(PrintJob request) { CheckPrintData(SystemClock(), std::move(request)); }

void CheckPrintData(Clock& clock, PrintJob request) {
  BusyFlag busy(status.preprocessBusy);
  Verdict verdict;
  for (;;) {
    const unsigned seen = ChangeCount();
    unsigned charges;
    {
      MutexLock guard(lock);
      charges = supply_charges;
    }
    if (charges % 2 != 0) {
      WaitForChange(seen);  // the engine notifies the end of its charge
      continue;
    }
    // A file that is missing, or caught without a number, counts with what
    // the board shows for that supply.
    const Supplies on_hand{ReadSupply(AmountOfPaper).value_or(now_display.paper.load()),
                           ReadSupply(AmountOfInk).value_or(now_display.ink.load())};
    MutexLock guard(lock);
    if (supply_charges != charges) continue;
    JobNeed queued[QueueSlots];
    const int listed = std::clamp(end, 0, QueueSlots);
    for (int i = 0; i < listed; ++i) queued[i] = NeedOf(Queue[i]);
    verdict = AdmissionVerdict(std::span<const JobNeed>(queued, static_cast<size_t>(listed)), top,
                               on_hand, NeedOf(request));
    if (verdict == Verdict::Accept) {
      PrintJob& queued = Queue[end];
      queued = PrintJob{};
      queued.user = std::move(request.user);
      queued.pages = request.pages;
      queued.ink = request.ink;
      queued.fileName = std::move(request.fileName);
      queued.accepted = clock.Now();
      queued.number = ++run_records.jobs_numbered;
      ++end;
      BeginWork();  // ended by the scheduler once the job has left the queue
    } else {
      SetMessage(RefusalReason(verdict));
      StatusRefusal refusal;
      refusal.user = request.user;
      refusal.file = request.fileName;
      // The board's reason, without the line feed that ends it there.
      std::string_view reason = RefusalReason(verdict);
      if (reason.ends_with('\n')) reason.remove_suffix(1);
      refusal.reason = reason;
      refusal.time = clock.Now();
      run_records.refusal = std::move(refusal);
    }
    break;
  }
  if (verdict != Verdict::Accept) {
    if (verdict == Verdict::QueueFull) ConsoleLine(RefusalReason(verdict));
    busy.Dismiss();
    RejectPrint();
    return;
  }
  NotifyChange();

  const int scheduler = tid.load();
  ConsolePrint("current ti = " + std::to_string(scheduler) + "\n");
  if (scheduler == 0) StartOrRetryScheduler(clock);
}

int RejectPrint() {
  // Only after the board shows this refusal may the next request begin.
  BusyFlag busy(status.preprocessBusy);
  {
    MutexLock guard(lock);
    AppendMessage("  Reject command!");
  }
  Display();
  return 0;
}

}  // namespace korvu
