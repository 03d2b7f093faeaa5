/*
 * Turns wakes of the board watch into published pictures, one Step at a time. A step waits,
 * refreshes the woken boards' snapshots, reads the logs that are due, then publishes or leaves the
 * change pending for a later step. The pending flags carry undrawn changes across steps, while the
 * hold and next_log_ bound the next wait. Index i means the same printer in the boards, printers
 * and logs, so their order must agree.
 */
#include "web_watch.h"

#include <algorithm>
#include <utility>

#include "web_metrics.h"

namespace korvu {
namespace {

std::chrono::milliseconds Until(std::chrono::steady_clock::time_point then,
                                std::chrono::steady_clock::time_point now) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(then - now));
}

}  // namespace

// Each log starts wanted with its pause over, and next_log_ is the present, so the first Step
// begins counting without a wake.
PrinterWatch::PrinterWatch(Clock& clock, std::vector<Printer>& printers,
                           std::vector<std::unique_ptr<JobLogReader>>& logs, UserLabels users,
                           BoardWatch& watch, std::shared_ptr<const Pictures> drawn,
                           Publish publish)
    : clock_(clock),
      printers_(printers),
      logs_(logs),
      users_(users),
      watch_(watch),
      drawn_(std::move(drawn)),
      publish_(std::move(publish)),
      log_wanted_(logs.size(), true),
      log_read_after_(logs.size(), Time::min()),
      next_log_(clock.Monotonic()) {}

void PrinterWatch::Run(int stop_fd, const sigset_t& wait_mask) {
  while (Step(stop_fd, wait_mask)) {
  }
}

// The earlier deadline wins: with 80 ms of hold left and a log due in 30 ms, the wait is 30 ms.
std::optional<std::chrono::milliseconds> PrinterWatch::WaitWithin() {
  const Time now = clock_.Monotonic();
  std::optional<std::chrono::milliseconds> within;
  if (holding_) within = Until(hold_until_, now);
  if (metrics_pending_ && !holding_) within = std::chrono::milliseconds(0);
  if (next_log_ != Time::max()) {
    const std::chrono::milliseconds log_within = Until(next_log_, now);
    within = within ? std::min(*within, log_within) : log_within;
  }
  return within;
}

bool PrinterWatch::Step(int stop_fd, const sigset_t& wait_mask) {
  const BoardWake wake = watch_.Wait(stop_fd, wait_mask, WaitWithin());
  if (wake.input || wake.hangup) return false;
  bool due = false;
  for (size_t i = 0; i < wake.boards.size(); ++i) {
    if (wake.boards[i] && Refresh(printers_[i].snapshot)) cards_pending_ = true;
    // Asked of every printer, woken or not, since a record missing since an earlier step still
    // counts.
    due = due || printers_[i].snapshot.record_due;
  }
  if (ReadLogs(wake.logs)) metrics_pending_ = true;
  // The deadline is set only when a hold begins; moving it at each change would let steady changes
  // put off drawing without end.
  if (due && cards_pending_ && !holding_) {
    holding_ = true;
    hold_until_ = clock_.Monotonic() + RecordGrace;
  }
  if (holding_ && (!due || clock_.Monotonic() >= hold_until_)) holding_ = false;
  if (holding_ || (!cards_pending_ && !metrics_pending_)) return true;

  std::shared_ptr<const Pictures> next;
  if (cards_pending_) {
    next = DrawPictures(printers_, users_, ++version_);
  } else {
    // Published pictures are shared, so new metrics go into a copy; the event keeps its number
    // because the cards are unchanged.
    auto metrics = std::make_shared<Pictures>(*drawn_);
    metrics->metrics = MetricsText(printers_, users_);
    next = std::move(metrics);
  }
  const bool cards = cards_pending_;
  cards_pending_ = metrics_pending_ = false;
  drawn_ = next;
  publish_(std::move(next), cards);
  return true;
}

bool PrinterWatch::ReadLogs(const std::vector<bool>& woken) {
  bool changed = false;
  next_log_ = Time::max();
  const Time now = clock_.Monotonic();
  for (size_t i = 0; i < logs_.size(); ++i) {
    JobLogReader& log = *logs_[i];
    // Remembers a wake that comes during the pause, as `woken` speaks for this step alone.
    log_wanted_[i] = log_wanted_[i] || woken[i] || log.more();
    if (!log_wanted_[i]) continue;
    if (now >= log_read_after_[i]) {
      if (log.Read(LogReadBudget)) {
        printers_[i].log = log.counts();
        printers_[i].log_whole = log.whole();
        changed = true;
      }
      // A read that took nothing and left more (a log that shrank as it was
      // read) waits a whole pause, so that nothing here spins.
      const size_t paced = log.more() && log.last_read() == 0 ? LogReadBudget : log.last_read();
      // A read of a quarter of the budget waits a quarter of the pause. Multiplying before
      // dividing keeps the integer division from rounding small shares to nothing.
      log_read_after_[i] =
          now + std::chrono::duration_cast<std::chrono::microseconds>(LogReadPause) *
                    static_cast<long long>(paced) / static_cast<long long>(LogReadBudget);
      log_wanted_[i] = log.more();
    }
    if (log_wanted_[i]) next_log_ = std::min(next_log_, log_read_after_[i]);
  }
  return changed;
}

}  // namespace korvu
