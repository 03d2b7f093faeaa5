#include "base/changes.h"

#include <atomic>

namespace korvu {

namespace {
std::atomic<unsigned> changes{0};
std::atomic<const Event*> change_event{nullptr};
}  // namespace

unsigned ChangeCount() { return changes.load(); }

void NotifyChange() {
  changes.fetch_add(1);
  changes.notify_all();
  if (const Event* event = change_event.load()) event->Raise();
}

void WaitForChange(unsigned seen) { changes.wait(seen); }

void RaiseOnChange(const Event* event) { change_event.store(event); }

void detail::ResetChanges() { change_event.store(nullptr); }

}  // namespace korvu
