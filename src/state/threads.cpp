/*
 * Keeps a mutex-guarded list of started threads beside atomics for work in flight, changes and the
 * stop request. An entry is added before its thread starts, marked as the thread ends, and removed
 * after a join or a failed start. Waiters sleep on the atomics, and a stop request counts as a
 * change.
 */
#include "state/threads.h"

#include <atomic>
#include <list>

#include "state/mutex.h"

namespace korvu {

namespace detail {
struct ThreadEntry {
  std::thread thread;
  bool finished = false;
};
}  // namespace detail

namespace {
std::atomic<int> work_in_flight{0};
std::atomic<unsigned> changes{0};
std::atomic<bool> stop_requested{false};

// Taken alone: nothing else is locked while it is held.
Mutex threads_mutex;
// A list, because running threads keep pointers to their entries while others come and go.
std::list<detail::ThreadEntry> threads GUARDED_BY(threads_mutex);

// Joins the threads that have finished their work (they are at most
// returning) and forgets them.
void ReapFinished() REQUIRES(threads_mutex) {
  for (auto it = threads.begin(); it != threads.end();) {
    // A finished entry may hold no joinable thread: its handle is not stored yet, or JoinThreads
    // has taken it.
    if (it->finished && it->thread.joinable()) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

namespace detail {
ThreadEntry* AddThreadEntry() {
  MutexLock guard(threads_mutex);
  ReapFinished();
  return &threads.emplace_back();
}

void SetThread(ThreadEntry* entry, std::thread thread) {
  MutexLock guard(threads_mutex);
  entry->thread = std::move(thread);
}

void DropThreadEntry(ThreadEntry* entry) {
  MutexLock guard(threads_mutex);
  threads.remove_if([entry](const ThreadEntry& e) { return &e == entry; });
}

void MarkFinished(ThreadEntry* entry) {
  MutexLock guard(threads_mutex);
  entry->finished = true;
}
}  // namespace detail

void RequestStop() {
  // Set before the notification, so a woken thread sees it.
  stop_requested.store(true);
  NotifyChange();
}

bool StopRequested() { return stop_requested.load(); }

void JoinThreads() {
  for (;;) {
    std::thread thread;
    detail::ThreadEntry* entry = nullptr;
    {
      MutexLock guard(threads_mutex);
      for (detail::ThreadEntry& e : threads) {
        if (e.thread.joinable()) {
          entry = &e;
          // Only the handle moves out; the entry must outlive the join, since the ending thread
          // still marks it.
          thread = std::move(e.thread);
          break;
        }
      }
      if (entry == nullptr) return;
    }
    // Joined outside the mutex: the thread takes it once more as it ends.
    thread.join();
    MutexLock guard(threads_mutex);
    threads.remove_if([entry](const detail::ThreadEntry& e) { return &e == entry; });
  }
}

void BeginWork() { work_in_flight.fetch_add(1); }

void EndWork() {
  work_in_flight.fetch_sub(1);
  work_in_flight.notify_all();
}

WorkTicket::WorkTicket() { BeginWork(); }

WorkTicket::~WorkTicket() {
  // A moved-from ticket no longer counts.
  if (held_) EndWork();
}

void AwaitNoWork() {
  // Each EndWork wakes this: from 2 to 1 it waits again, at 0 it returns.
  for (int seen = work_in_flight.load(); seen != 0; seen = work_in_flight.load()) {
    work_in_flight.wait(seen);
  }
}

unsigned ChangeCount() { return changes.load(); }

void NotifyChange() {
  changes.fetch_add(1);
  changes.notify_all();
}

// Take `seen` before checking the records: if it was 7 and a change made it 8, this returns at
// once.
void WaitForChange(unsigned seen) { changes.wait(seen); }

}  // namespace korvu
