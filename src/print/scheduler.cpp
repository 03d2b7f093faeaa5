// The scheduler: one thread for the life of the process. Each pass first
// shifts an ended job out of the queue, then dispatches the head job when
// nothing prints and no refill runs. When a pass finds nothing to do the
// thread sleeps until the next change of printState, the queue or
// rechargePause, so an idle server uses no processor.
#include "print/scheduler.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "print/print.h"
#include "state/console.h"
#include "state/files.h"
#include "state/threads.h"

namespace korvu {
namespace {

// How long the scheduler waits before it tries a failed dispatch again (the
// exchange file could not be written, or no engine thread could be started).
// The job stays at the head of the queue meanwhile.
constexpr std::chrono::milliseconds RetryPause(200);

enum class Pass { Idle, Progress, Retry };

// Hands the head job to a new engine: the exchange file first, then
// PrintRunning, then the thread, because the engine reads the one and takes
// any other state as a cancel.
Pass Dispatch() {
  std::string name;
  {
    MutexLock guard(lock);
    if (end == 0) return Pass::Idle;
    name = Queue[0].fileName;
  }
  if (!ReplaceFile(ExchangeFile, name + "\n", Durability::Flushed)) return Pass::Retry;
  status.printState.store(PrintRunning);
  if (!StartWorker(PrintInterface)) {
    status.printState.store(PrintIdle);
    return Pass::Retry;
  }
  return Pass::Progress;
}

Pass RunPass() {
  bool shifted = false;
  if (status.printState.load() == PrintFinished) {
    ConsolePrint("Queue change\n");
    {
      MutexLock guard(lock);
      ShiftQueue();
      now_display.state = StateWaiting;
    }
    status.printState.store(PrintIdle);
    Display();
    EndWork();  // the job counted from its admission
    shifted = true;
  }
  if (status.rechargePause.load() != 0 || status.printState.load() != PrintIdle) {
    return shifted ? Pass::Progress : Pass::Idle;
  }
  const Pass dispatched = Dispatch();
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
    lower.printedPages = 0;
    lower.usedInk = 0;
  }
  Queue[end - 1] = PrintJob{};
  --top;
  --end;
}

void DataLobby() {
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
  while (!StopRequested()) {
    const unsigned seen = ChangeCount();
    switch (RunPass()) {
      case Pass::Idle:
        WaitForChange(seen);
        break;
      case Pass::Retry:
        std::this_thread::sleep_for(RetryPause);
        break;
      case Pass::Progress:
        break;
    }
  }
}

}  // namespace korvu
