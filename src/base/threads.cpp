#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <list>

#include "base/mutex.h"

namespace korvu {

namespace detail {
struct ThreadEntry {
  std::thread thread;
  bool finished = false;
  bool owned = false;  // joined by its starter (JoinedThread)
};
}  // namespace detail

namespace {
std::atomic<int> work_in_flight{0};
std::atomic<unsigned> changes{0};
std::atomic<bool> stop_requested{false};
std::atomic<bool> work_dropped{false};
// The monotonic time of the input's end, in its ticks; 0 before.
std::atomic<std::chrono::steady_clock::rep> input_end{0};

std::atomic<const Event*> change_event{nullptr};

// The retry asked for: how many times, what, what instead and how often;
// and, the console thread's own, how many asks it has served, when it tries
// next and since when the tries have failed.
std::atomic<unsigned> retries_asked{0};
std::atomic<bool (*)()> retry_work{nullptr};
std::atomic<void (*)()> retry_give_up{nullptr};
std::atomic<std::chrono::milliseconds::rep> retry_every{0};
unsigned retries_served = 0;
std::optional<std::chrono::steady_clock::time_point> next_retry;
std::optional<std::chrono::steady_clock::time_point> failing_since;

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

void BeginWork() { work_in_flight.fetch_add(1); }

void EndWork() {
  work_in_flight.fetch_sub(1);
  NotifyChange();
}

WorkTicket::WorkTicket() { BeginWork(); }

WorkTicket::~WorkTicket() {
  if (held_) EndWork();
}

bool WorkPending() { return work_in_flight.load() != 0 && !StopRequested(); }

void MarkInputEnd(Clock& clock) {
  std::chrono::steady_clock::rep unset = 0;
  input_end.compare_exchange_strong(unset, clock.Monotonic().time_since_epoch().count());
  NotifyChange();
}

bool TimeToGiveUp(Clock& clock, std::chrono::steady_clock::time_point stuck_since) {
  using std::chrono::steady_clock;
  const steady_clock::rep ended = input_end.load();
  if (ended == 0) return false;
  const steady_clock::time_point since =
      std::max(stuck_since, steady_clock::time_point(steady_clock::duration(ended)));
  return clock.Monotonic() - since >= GiveUpAfter;
}

std::chrono::milliseconds TimeLeftToGiveUp(Clock& clock) {
  using std::chrono::steady_clock;
  const steady_clock::rep ended = input_end.load();
  if (ended == 0) return GiveUpAfter;
  const steady_clock::time_point deadline =
      steady_clock::time_point(steady_clock::duration(ended)) + GiveUpAfter;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Monotonic());
  return std::max(left, std::chrono::milliseconds::zero());
}

void MarkWorkDropped() { work_dropped.store(true); }

bool WorkDropped() { return work_dropped.load(); }

unsigned ChangeCount() { return changes.load(); }

void NotifyChange() {
  changes.fetch_add(1);
  changes.notify_all();
  if (const Event* event = change_event.load()) event->Raise();
}

void WaitForChange(unsigned seen) { changes.wait(seen); }

void RaiseOnChange(const Event* event) { change_event.store(event); }

void RetryAtEnd(bool (*retry)(), void (*give_up)(), std::chrono::milliseconds every) {
  retry_every.store(every.count());
  retry_give_up.store(give_up);
  retry_work.store(retry);
  retries_asked.fetch_add(1);
  NotifyChange();
}

std::optional<std::chrono::milliseconds> RunRetry(Clock& clock) {
  const unsigned asked = retries_asked.load();
  if (asked == retries_served) return std::nullopt;
  const std::chrono::steady_clock::time_point now = clock.Monotonic();
  if (!next_retry || now >= *next_retry) {
    const bool done = retry_work.load()();
    if (!done && !failing_since) failing_since = now;
    if (!done && TimeToGiveUp(clock, *failing_since)) {
      retry_give_up.load()();
    } else if (!done) {
      next_retry = now + std::chrono::milliseconds(retry_every.load());
      return std::chrono::milliseconds(retry_every.load());
    }
    retries_served = asked;
    next_retry.reset();
    failing_since.reset();
    return std::nullopt;
  }
  return std::chrono::ceil<std::chrono::milliseconds>(*next_retry - now);
}

void ResetThreadRecords() {
  work_in_flight.store(0);
  stop_requested.store(false);
  work_dropped.store(false);
  input_end.store(0);
  change_event.store(nullptr);
  retries_asked.store(0);
  retry_work.store(nullptr);
  retry_give_up.store(nullptr);
  retries_served = 0;
  next_retry.reset();
  failing_since.reset();
}

}  // namespace korvu
