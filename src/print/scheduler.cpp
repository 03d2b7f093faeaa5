// The scheduler: one thread for the life of the process. Each pass first
// shifts an ended job out of the queue, then dispatches the head job when
// nothing prints and no refill runs. When a pass finds nothing to do the
// thread sleeps until the next change of printState, the queue or
// rechargePause, so an idle server uses no processor.
#include "print/scheduler.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/changes.h"
#include "base/console.h"
#include "base/files.h"
#include "base/input_end.h"
#include "base/threads.h"
#include "base/work.h"
#include "print/print.h"
#include "state/job_log.h"

namespace korvu {
namespace {

enum class Pass { Idle, Progress, Retry };

// Hands the head job to a new engine: the exchange file first, then
// PrintRunning, then the thread, because the engine reads the one and takes
// any other state as a cancel. A failure leaves the job at the head of the
// queue, to be tried again; the first of a row of failed hand-overs says so
// on the board (`board_changed`: the caller rewrites it).
Pass Dispatch(bool retrying, bool& board_changed) {
  std::string name;
  {
    MutexLock guard(lock);
    if (end == 0) return Pass::Idle;
    name = Queue[0].fileName;
  }
  if (!ReplaceFile(ExchangeFile, name + "\n", Durability::Flushed)) {
    if (!retrying) {
      MutexLock guard(lock);
      SetMessage(std::string(ExchangeFile) + " is unknown.");
      board_changed = true;
    }
    return Pass::Retry;
  }
  SetPrintState(PrintRunning);
  if (!StartWorker(PrintInterface)) {
    SetPrintState(PrintIdle);
    return Pass::Retry;
  }
  return Pass::Progress;
}

// The board of a shift is written once: by the engine's start when the next
// job is handed over at once (the board of the queue shifted, "waiting", would
// stand for less than a millisecond), else by the pass itself. The shifted
// job's count ends once the board is rewritten or the next job, which counts
// until its own shift, has been handed over.
Pass RunPass(Clock& clock, bool retrying) {
  bool shifted = false;
  if (status.printState.load() == PrintFinished) {
    ConsolePrint("Queue change\n");
    {
      MutexLock guard(lock);
      ShiftQueue();
      now_display.state = StateWaiting;
    }
    SetPrintState(PrintIdle);
    shifted = true;
  }
  Pass dispatched = Pass::Idle;
  bool board_changed = shifted;
  if (status.rechargePause.load() == 0 && status.printState.load() == PrintIdle) {
    dispatched = Dispatch(retrying, board_changed);
  }
  if (board_changed && dispatched != Pass::Progress) Display(clock);
  if (shifted) EndWork();  // the job counted from its admission
  return shifted && dispatched == Pass::Idle ? Pass::Progress : dispatched;
}

}  // namespace

void ShiftQueue() {
  for (int i = top; i < end; ++i) {
    PrintJob& lower = Queue[i - 1];
    PrintJob& moved = Queue[i];
    lower.user = std::move(moved.user);
    lower.fileName = std::move(moved.fileName);
    lower.pages = moved.pages;
    lower.ink = moved.ink;
    lower.accepted = moved.accepted;
    lower.number = moved.number;
    lower.started = moved.started;  // none yet: only the head job starts
    lower.output = std::move(moved.output);
    lower.printedPages = 0;
    lower.usedInk = 0;
  }
  Queue[end - 1] = PrintJob{};
  --top;
  --end;
}

void DataLobby() { RunScheduler(SystemClock()); }

void RunScheduler(Clock& clock) {
  tid.store(static_cast<int>(gettid()));
  tid.notify_all();
  ConsolePrint("data lobby start\n\n");
  int queued;
  {
    MutexLock guard(lock);
    queued = end;
  }
  ConsolePrint("data lobby tid - " + std::to_string(tid.load()) + ",end - " +
               std::to_string(queued) + "\n");
  // Since when the head job's dispatch has failed, in a row.
  std::optional<std::chrono::steady_clock::time_point> stuck_since;
  while (!StopRequested()) {
    const unsigned seen = ChangeCount();
    const Pass pass = RunPass(clock, stuck_since.has_value());
    if (pass != Pass::Retry) stuck_since.reset();
    switch (pass) {
      case Pass::Idle:
        // A supply file that a job or refill gave up on is tried again while
        // the queue rests, so that it holds the number on hand as soon as
        // there is room, without waiting for the next charge.
        if (SaveUnsavedSupplies(clock, std::chrono::milliseconds(0), [] { return true; }).empty()) {
          WaitForChange(seen);
        } else {
          clock.SleepFor(SupplyRetryPause);
        }
        break;
      case Pass::Retry:
        if (!stuck_since) stuck_since = clock.Monotonic();
        if (TimeToGiveUp(clock, *stuck_since)) {
          DropQueuedJobs(clock);
          stuck_since.reset();
          break;
        }
        clock.SleepFor(RetryPause);
        break;
      case Pass::Progress:
        break;
    }
  }
}

void DropQueuedJobs() { DropQueuedJobs(SystemClock()); }

void DropQueuedJobs(Clock& clock) {
  std::string dropped;
  std::vector<PrintJob> given_up;
  int jobs;
  {
    MutexLock guard(lock);
    jobs = end;
    for (int i = 0; i < end; ++i) {
      dropped += "Job dropped: " + Queue[i].user + " " + Queue[i].fileName + "\n";
      given_up.push_back(std::move(Queue[i]));
      Queue[i] = PrintJob{};
    }
    top = 0;
    end = 0;
    now_display.state = StateWaiting;
  }
  if (jobs == 0) return;
  MarkWorkDropped();
  ConsolePrint(dropped);
  for (const PrintJob& job : given_up) {
    LogJobEnd(job, JobOutcome::Interrupted, clock.Now());
  }
  Display(clock);
  for (int i = 0; i < jobs; ++i) EndWork();  // each counted from its admission
}

}  // namespace korvu
