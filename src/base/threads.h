// How the threads of the server start, wait and wind down: the one place the
// thread model is written. The lock annotations enforce the locking rules;
// this note explains them.
//
// DESIGN
//
// The threads, each with who starts and ends it, what it waits on and the
// mutexes it may take (in the lock order below):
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
//   consoles  with --serve only: started by start-up once the control socket
//             is made (console/control_socket.h), stopped and joined by main
//             before JoinThreads. Accepts, reads and writes every attached
//             console, and hands their lines to the console thread, which
//             waits for them in poll; waits in poll only. Takes the
//             consoles' list, and the console's queue after it, never with
//             the list held.
//   notifier  only where a service manager listens (NOTIFY_SOCKET): started
//             by main once Korvu serves, ends at RequestStop. Waits for
//             changes (WaitForChange) and tells the manager the status line
//             (state/service_status.h). Takes `lock` for the copy alone.
//
// Lock order. The order of Korvu's mutexes, the one place it is written: a
// thread that holds one of them may take only those listed after it.
//   0. the scheduler's start (print/admission.cpp);
//   1. the board's rewrite (state/board.cpp), taken before `lock` by Display();
//   2. `lock` (state/state.h);
//   3. the console's writes and its output queue (base/console.cpp), which
//      hold nothing else; beside them, the attached consoles' list
//      (console/control_socket.h) and the change count's mutex
//      (base/changes.cpp), which hold nothing else either.
// The supply files' writes (state/supply_writes.cpp) are never held with
// `lock` or the board's rewrite, and nothing is taken under them but the
// console's. The list of threads (base/threads.cpp) is taken alone. Where a
// mutex is seen beside `lock` it says its place (ACQUIRED_BEFORE); the others
// say it in a comment at their declaration.
//
// Work. Every piece of accepted work counts from its acceptance to its end: a
// worker thread for its whole life (StartWorker gives it a ticket), a print
// engine for its whole life, and a queued job from its admission until the
// scheduler has removed it from the queue and rewritten the board. At the end
// of standard input the console waits (SignalWatch::AwaitNoWork) until nothing
// counts any more, and the process may exit without cutting any work short.
// The count: base/work.h; the input's end and giving up: base/input_end.h.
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
// (state/signals.h), on an Event that NotifyChange raises. The notification:
// base/changes.h; the one retry the console thread runs at the end:
// base/retry_at_end.h.
//
// Time. Every wait with a deadline (a sheet, a refill step, a retry, a
// give-up) takes its time from a Clock (base/clock.h), chosen at the thread's
// entry, so that the in-process tests run them on a manual clock.
//
// Starts that fail. No start of a thread throws or aborts: StartThread
// reports it, and the work that needed the thread says so or waits for a
// later try. A start that fails is never retried with a busy flag held.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "base/work.h"

namespace korvu {

// Asks every thread that waits for changes to end, and wakes them. Threads
// that live for the process (the scheduler) leave their loop at their next
// pass; the print engine and a refill end after the step under way, as the
// other workers do when they have finished. Asked at the end, once accepted
// work has drained, or at once by the operator's second signal.
void RequestStop();
bool StopRequested();

// Joins every thread started by StartThread, after RequestStop().
void JoinThreads();

// Puts the records of the threads back to their values before start-up: no
// work, no stop, no input end, no retry (this header's and those of
// base/work.h, base/input_end.h, base/changes.h and base/retry_at_end.h).
// For the in-process tests, between cases, when no thread of theirs runs.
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
