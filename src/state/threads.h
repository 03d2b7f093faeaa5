// How the threads of the server start, wait and wind down.
//
// Work. Every piece of accepted work counts from its acceptance to its end: a
// worker thread for its whole life (StartWorker gives it a ticket), a print
// engine for its whole life, and a queued job from its admission until the
// scheduler has removed it from the queue and rewritten the board. At the end
// of standard input the console waits (SignalWatch::AwaitNoWork) until nothing
// counts any more, and the process may exit without cutting any work short.
//
// Lifetime. Every thread Korvu starts is started here and joined here: at
// the end, once no work counts, the console asks every thread that lives on
// (the scheduler) to stop and joins them all, so the process returns from
// main with no thread of its own still running.
//
// Changes. A thread that waits for the shared records to change (the
// scheduler for printState, rechargePause and the queue; the print engine for
// the end of a refill) sleeps in WaitForChange instead of polling. Whoever
// changes one of those records calls NotifyChange() right after the change.
// The console thread at the end waits in poll, beside the signals and the
// console's output (state/signals.h), on an Event that NotifyChange raises.
//
// Starts that fail. No start of a thread throws or aborts: StartThread
// reports it, and the work that needed the thread says so or waits for a
// later try. A start that fails is never retried with a busy flag held.
#pragma once

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/event.h"

namespace korvu {

// Counts one piece of work for as long as it lives.
class WorkTicket {
 public:
  WorkTicket();
  ~WorkTicket();
  WorkTicket(WorkTicket&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WorkTicket(const WorkTicket&) = delete;
  WorkTicket& operator=(const WorkTicket&) = delete;
  WorkTicket& operator=(WorkTicket&&) = delete;

 private:
  bool held_ = true;
};

// The same count for work that is not tied to one scope (a queued job).
void BeginWork();
void EndWork();

// True while work counts and no stop has been requested.
bool WorkPending();

// The end of the console's input (its end, or the operator's first signal),
// marked once by the console thread. Work that cannot go on (a hand-over
// that cannot be written) is given up once the input has ended and
// GiveUpAfter has passed since then and since the work last went on.
constexpr std::chrono::seconds GiveUpAfter(60);
void MarkInputEnd();
// True once the input has ended and both the end and `stuck_since` lie at
// least GiveUpAfter back.
bool TimeToGiveUp(std::chrono::steady_clock::time_point stuck_since);

// Accepted work that was given up (dropped jobs): the process then exits
// with status 1.
void MarkWorkDropped();
bool WorkDropped();

// The number of changes notified so far, and a wait for the next one.
unsigned ChangeCount();
void NotifyChange();
void WaitForChange(unsigned seen);  // returns once ChangeCount() != seen
// From now on NotifyChange raises `event` as well; nullptr to stop, once no
// other thread runs. For the console thread's waits at the end.
void RaiseOnChange(const Event* event);

// A start that failed (the scheduler's) and is to be tried again once the
// input has ended; before that, the next accepted job tries. Asked for by
// any thread: the console thread then calls `retry`, every `every`, while it
// waits for the work to end, until `retry` returns true.
void RetryAtEnd(bool (*retry)(), std::chrono::milliseconds every);
// For the console thread: calls the retry asked for when it is due; the time
// until the next try, or nothing when no retry is left.
std::optional<std::chrono::milliseconds> RunRetry();

// Asks every thread that waits for changes to end, and wakes them. Threads
// that live for the process (the scheduler) leave their loop at their next
// pass; the print engine and a refill end after the step under way, as the
// other workers do when they have finished. Asked at the end, once accepted
// work has drained, or at once by the operator's second signal.
void RequestStop();
bool StopRequested();

// Joins every thread started by StartThread, after RequestStop().
void JoinThreads();

namespace detail {
// The bookkeeping of StartThread: an entry for each thread started and not
// yet joined. Finished threads are joined when the next one starts, so the
// entries stay as few as the threads alive.
struct ThreadEntry;
ThreadEntry* AddThreadEntry();
void SetThread(ThreadEntry* entry, std::thread thread);
void DropThreadEntry(ThreadEntry* entry);
void MarkFinished(ThreadEntry* entry);
}  // namespace detail

// Runs `work` on a new thread, joined by JoinThreads() or, once it has
// finished, when a later thread starts. Returns false, and releases whatever
// `work` holds, when no thread can be started.
template <class Work>
bool StartThread(Work&& work) {
  detail::ThreadEntry* entry = detail::AddThreadEntry();
  try {
    detail::SetThread(entry, std::thread([entry, work = std::forward<Work>(work)]() mutable {
                        work();
                        detail::MarkFinished(entry);
                      }));
    return true;
  } catch (const std::system_error&) {
    detail::DropThreadEntry(entry);
    return false;
  }
}

// StartThread for accepted work: the thread holds a WorkTicket while it runs.
template <class Work>
bool StartWorker(Work&& work) {
  return StartThread(
      [work = std::forward<Work>(work), ticket = WorkTicket()]() mutable { work(); });
}

}  // namespace korvu
