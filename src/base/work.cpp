/*
 * Keeps the count of accepted work and the dropped mark in two atomics, so no mutex is needed.
 */
#include "base/work.h"

#include <atomic>

#include "base/changes.h"
#include "base/threads.h"

namespace korvu {

namespace {
std::atomic<int> work_in_flight{0};
std::atomic<bool> work_dropped{false};
}  // namespace

void BeginWork() { work_in_flight.fetch_add(1); }

void EndWork() {
  work_in_flight.fetch_sub(1);
  // Notified after the decrement, so that a woken waiter sees the lower count.
  NotifyChange();
}

WorkTicket::WorkTicket() { BeginWork(); }

WorkTicket::~WorkTicket() {
  // A moved-from ticket has handed its count on.
  if (held_) EndWork();
}

bool WorkPending() { return work_in_flight.load() != 0 && !StopRequested(); }

void MarkWorkDropped() { work_dropped.store(true); }

bool WorkDropped() { return work_dropped.load(); }

void detail::ResetWork() {
  work_in_flight.store(0);
  work_dropped.store(false);
}

}  // namespace korvu
