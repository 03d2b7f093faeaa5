#include "state/threads.h"

#include <atomic>

namespace korvu {
namespace {
std::atomic<int> work_in_flight{0};
std::atomic<unsigned> changes{0};
}  // namespace

void BeginWork() { work_in_flight.fetch_add(1); }

void EndWork() {
  work_in_flight.fetch_sub(1);
  work_in_flight.notify_all();
}

WorkTicket::WorkTicket() { BeginWork(); }

WorkTicket::~WorkTicket() {
  if (held_) EndWork();
}

void AwaitNoWork() {
  for (int seen = work_in_flight.load(); seen != 0; seen = work_in_flight.load()) {
    work_in_flight.wait(seen);
  }
}

unsigned ChangeCount() { return changes.load(); }

void NotifyChange() {
  changes.fetch_add(1);
  changes.notify_all();
}

void WaitForChange(unsigned seen) { changes.wait(seen); }

}  // namespace korvu
