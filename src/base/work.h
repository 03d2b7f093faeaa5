// The count of accepted work: every piece of work counts from its acceptance
// to its end, so that the process exits at the end of its input only once
// nothing counts any more (see the DESIGN note in base/threads.h). Any thread
// may count and uncount; the console thread reads the count at the end.
#pragma once

#include <utility>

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

// Accepted work that was given up (dropped jobs): the process then exits
// with status 1.
void MarkWorkDropped();
bool WorkDropped();

namespace detail {
// For ResetThreadRecords: no work, none dropped.
void ResetWork();
}  // namespace detail

}  // namespace korvu
