// How the threads of the server start, wait and wind down: the one place the
// thread model is written. The lock annotations enforce the locking rules;
// this note explains them.
//
// DESIGN
//
// The threads, each with who starts and ends it, what it waits on and the
// mutexes it may take (a thread that holds one takes only those after it in
// the order at `lock`, state/state.h: the scheduler's start, the board's
// rewrite, `lock`, the console's queue; the supply files' writes and the
// thread list are taken alone):
//
//   console   main's own thread. Start-up, the console loop and the
//             dispatcher, then the waits at the end (SignalWatch), where it
//             also takes the signals, drains the console and runs a retry
//             asked for by RetryAtEnd. Waits in poll on standard input, the
//             signals and the console. Joins every other thread at the end
//             (JoinThreads) and returns from main. Takes every mutex.
//   watcher   started first by SignalWatch, retired by the console thread at
//             the end of input. Takes the signals and drains the console's
//             queue; waits in poll only. Takes the console's queue.
//   workers   one per accepted command (the measurement and admission of a
//             print request, a user command, the user listing, a refill, the
//             cancel requests), started by the dispatcher, each ending on its
//             own. A measurement of a large file starts one counting thread
//             beside it for half the file and waits for its count. The
//             admission and the start of a refill wait out a charge of the
//             engine (WaitForChange); a refill sleeps on its clock. Take the
//             board's rewrite, `lock`, the supply files' writes, the console's
//             queue; the admission also the scheduler's start.
//   scheduler started once, by the first admission (or its retry at the
//             end); asked to stop by RequestStop, joined by JoinThreads.
//             Waits for changes of printState, the queue and rechargePause
//             (WaitForChange), and sleeps on its clock between retries of a
//             hand-over or, while the queue rests, of a supply file left
//             unsaved. Takes the board's rewrite, `lock`, the supply files'
//             writes, the console's queue.
//   engine    one per job, started by the scheduler, at most one at a time;
//             ends with its job. Sleeps on its clock for each sheet and
//             between tries of a supply file it cannot write, waits for the
//             end of a refill, and a charge of a supply for the end of that
//             supply's refill (WaitForChange). Takes the board's rewrite,
//             `lock`, the supply files' writes, the console's queue.
//
// Work. Every piece of accepted work counts from its acceptance to its end: a
// worker thread for its whole life (StartWorker gives it a ticket), a print
// engine for its whole life, and a queued job from its admission until the
// scheduler has removed it from the queue and rewritten the board. At the end
// of standard input the console waits (SignalWatch::AwaitNoWork) until nothing
// counts any more, and the process may exit without cutting any work short.
//
// Lifetime. Every thread Korvu starts is started through StartThread and
// joined by JoinThreads, or earlier, once it has finished, when a later one
// starts: at the end, once no work counts, the console asks every thread that
// lives on (the scheduler) to stop and joins them all, so the process returns
// from main with no thread of its own still running. A thread whose result
// its starter waits for (the counting thread) is joined by it (JoinedThread).
//
// Changes. A thread that waits for the shared records to change sleeps in
// WaitForChange instead of polling. Whoever changes one of those records
// (printState through SetPrintState, the queue, rechargePause, the engine's
// charges) calls NotifyChange() right after the change. The console thread at
// the end waits in poll, beside the signals and the console's output
// (state/signals.h), on an Event that NotifyChange raises.
//
// Time. Every wait with a deadline (a sheet, a refill step, a retry, a
// give-up) takes its time from a Clock (base/clock.h), chosen at the thread's
// entry, so that the in-process tests run them on a manual clock.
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

#include "base/clock.h"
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
// marked once by the console thread at the monotonic time of `clock`. Work
// that cannot go on (a hand-over that cannot be written, a scheduler that
// cannot be started) is given up once the input has ended and GiveUpAfter
// has passed since then and since the work last went on.
constexpr std::chrono::seconds GiveUpAfter(60);
void MarkInputEnd(Clock& clock);
// True once the input has ended and both the end and `stuck_since` lie at
// least GiveUpAfter back on `clock`, the clock the input's end was marked on.
bool TimeToGiveUp(Clock& clock, std::chrono::steady_clock::time_point stuck_since);
// What is left on `clock` of GiveUpAfter from the input's end (zero once it
// has passed; all of it before the end is marked): the one deadline that
// the end's retries of the files share, so that together they wait a minute.
std::chrono::milliseconds TimeLeftToGiveUp(Clock& clock);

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
// waits for the work to end, until `retry` returns true, or calls `give_up`
// instead once TimeToGiveUp from the first try that failed.
void RetryAtEnd(bool (*retry)(), void (*give_up)(), std::chrono::milliseconds every);
// For the console thread: makes the try asked for when it is due on `clock`;
// the time until the next try, or nothing when no retry is left.
std::optional<std::chrono::milliseconds> RunRetry(Clock& clock);

// Asks every thread that waits for changes to end, and wakes them. Threads
// that live for the process (the scheduler) leave their loop at their next
// pass; the print engine and a refill end after the step under way, as the
// other workers do when they have finished. Asked at the end, once accepted
// work has drained, or at once by the operator's second signal.
void RequestStop();
bool StopRequested();

// Joins every thread started by StartThread, after RequestStop().
void JoinThreads();

// Puts the records of this file back to their values before start-up: no
// work, no stop, no input end, no retry. For the in-process tests, between
// cases, when no thread of theirs runs.
void ResetThreadRecords();

namespace detail {
// The bookkeeping of StartThread: an entry for each thread started and not
// yet joined. Finished threads are joined when the next one starts, so the
// entries stay as few as the threads alive; an entry that its starter joins
// itself (`owned`) is left to it.
struct ThreadEntry;
ThreadEntry* AddThreadEntry(bool owned);
void SetThread(ThreadEntry* entry, std::thread thread);
void DropThreadEntry(ThreadEntry* entry);
void MarkFinished(ThreadEntry* entry);
void JoinEntry(ThreadEntry* entry);

template <class Work>
ThreadEntry* Start(Work&& work, bool owned) {
  ThreadEntry* entry = AddThreadEntry(owned);
  try {
    SetThread(entry, std::thread([entry, work = std::forward<Work>(work)]() mutable {
                work();
                MarkFinished(entry);
              }));
    return entry;
  } catch (const std::system_error&) {
    DropThreadEntry(entry);
    return nullptr;
  }
}
}  // namespace detail

// Runs `work` on a new thread, joined by JoinThreads() or, once it has
// finished, when a later thread starts. Returns false, and releases whatever
// `work` holds, when no thread can be started.
template <class Work>
bool StartThread(Work&& work) {
  return detail::Start(std::forward<Work>(work), false) != nullptr;
}

// A thread that its starter joins itself, because it waits for the thread's
// result (the measurement's counting thread): Join(), or the destructor,
// joins it. Started through the same bookkeeping, so JoinThreads() would
// join it too.
class JoinedThread {
 public:
  JoinedThread() = default;
  JoinedThread(JoinedThread&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  JoinedThread& operator=(JoinedThread&&) = delete;
  JoinedThread(const JoinedThread&) = delete;
  ~JoinedThread() { Join(); }

  // False when no thread could be started.
  bool started() const { return entry_ != nullptr; }
  void Join() {
    if (entry_ != nullptr) detail::JoinEntry(std::exchange(entry_, nullptr));
  }

 private:
  template <class Work>
  friend JoinedThread StartJoinedThread(Work&& work);
  explicit JoinedThread(detail::ThreadEntry* entry) : entry_(entry) {}
  detail::ThreadEntry* entry_ = nullptr;
};

// StartThread for a thread its starter joins (see JoinedThread).
template <class Work>
JoinedThread StartJoinedThread(Work&& work) {
  return JoinedThread(detail::Start(std::forward<Work>(work), true));
}

// StartThread for accepted work: the thread holds a WorkTicket while it runs.
template <class Work>
bool StartWorker(Work&& work) {
  return StartThread(
      [work = std::forward<Work>(work), ticket = WorkTicket()]() mutable { work(); });
}

}  // namespace korvu
