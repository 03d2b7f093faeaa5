#include "base/changes.h"

#include <atomic>

#include "base/mutex.h"

namespace korvu {

namespace {
std::atomic<unsigned> changes{0};
std::atomic<const Event*> change_event{nullptr};
// The waits for a change: a count raised and tested under the mutex, so that
// a notification between a waiter's test and its wait is never lost. Taken
// last: nothing is locked while it is held.
Mutex change_mutex;
CondVar changed;
}  // namespace

unsigned ChangeCount() { return changes.load(); }

void NotifyChange() {
  {
    MutexLock guard(change_mutex);
    changes.fetch_add(1);
  }
  changed.NotifyAll();
  if (const Event* event = change_event.load()) event->Raise();
}

void WaitForChange(unsigned seen) {
  MutexLock guard(change_mutex);
  while (changes.load() == seen) changed.Wait(change_mutex);
}

void RaiseOnChange(const Event* event) { change_event.store(event); }

void detail::ResetChanges() { change_event.store(nullptr); }

}  // namespace korvu
