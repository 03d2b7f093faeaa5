#include "base/threads.h"

#include <atomic>
#include <list>

#include "base/changes.h"
#include "base/input_end.h"
#include "base/mutex.h"
#include "base/retry_at_end.h"

namespace korvu {

namespace detail {
struct ThreadEntry {
  std::thread thread;
  bool finished = false;
  bool owned = false;  // joined by its starter (JoinedThread)
};
}  // namespace detail

namespace {
std::atomic<bool> stop_requested{false};

// Taken alone: nothing else is locked while it is held.
Mutex threads_mutex;
// Never destroyed: a program that exits without JoinThreads (a companion
// that measured a large file) leaves finished threads in it, whose
// destruction would end the process.
std::list<detail::ThreadEntry>& threads GUARDED_BY(threads_mutex) =
    *new std::list<detail::ThreadEntry>;

// Joins the threads that have finished their work (they are at most
// returning) and forgets them.
void ReapFinished() REQUIRES(threads_mutex) {
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->finished && !it->owned && it->thread.joinable()) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

namespace detail {
ThreadEntry* AddThreadEntry(bool owned) {
  MutexLock guard(threads_mutex);
  ReapFinished();
  ThreadEntry& entry = threads.emplace_back();
  entry.owned = owned;
  return &entry;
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

void JoinEntry(ThreadEntry* entry) {
  std::thread thread;
  {
    MutexLock guard(threads_mutex);
    thread = std::move(entry->thread);
  }
  // Joined outside the mutex: the thread takes it once more as it ends. A
  // thread that JoinThreads() has taken meanwhile is joined there.
  if (thread.joinable()) thread.join();
  MutexLock guard(threads_mutex);
  threads.remove_if([entry](const ThreadEntry& e) { return &e == entry; });
}
}  // namespace detail

void RequestStop() {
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

void ResetThreadRecords() {
  detail::ResetWork();
  stop_requested.store(false);
  detail::ResetInputEnd();
  detail::ResetChanges();
  detail::ResetRetry();
}

}  // namespace korvu
