// korvu-web's watch loop: waits for the boards, the records and the job logs
// of every printer and for the end, takes each change into the printers'
// snapshots and counts, redraws the pictures after a change and hands them
// on. Runs on the main thread; the pictures it hands on are never changed
// again, so the I/O thread may serve them as they are.
//
// Korvu rewrites its status record right after its board: a board found
// ahead of its record (the snapshot's record_due) holds the drawing for the
// record, RecordGrace at most from the first change held, so that a card
// does not fall back to the board alone for a moment at every change.
//
// Each job log is read LogReadBudget at most at a time, and after a read of
// n bytes waits n / LogReadBudget of LogReadPause, so that however long a
// log is, and however fast it grows, counting it takes a bounded share of
// the time and the boards, the clients and a signal to stop are served
// meanwhile. Every time is the Clock's monotonic time.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "common/board_watch.h"
#include "job_log_counts.h"
#include "web_render.h"
#include "web_routes.h"

namespace korvu {

class PrinterWatch {
 public:
  // Takes new pictures: `cards` when the cards changed (an event is due),
  // else only the metrics did.
  using Publish = std::function<void(std::shared_ptr<const Pictures> pictures, bool cards)>;

  // Watches `printers` (each with its job log of `logs`, in the same order)
  // through `watch`. `drawn` are the pictures published last.
  PrinterWatch(Clock& clock, std::vector<Printer>& printers,
               std::vector<std::unique_ptr<JobLogReader>>& logs, UserLabels users,
               BoardWatch& watch, std::shared_ptr<const Pictures> drawn, Publish publish);

  // Runs until `stop_fd` is readable or the watch hangs up, with the signals
  // of `wait_mask` blocked in each wait.
  void Run(int stop_fd, const sigset_t& wait_mask);

  // One wait and what it brings: false when the loop is to end. `Run` is
  // this until it ends; tests call it step by step.
  bool Step(int stop_fd, const sigset_t& wait_mask);

 private:
  using Time = std::chrono::steady_clock::time_point;

  // Reads on in each job log that may have grown and whose pause is over;
  // true when a printer's counts changed. Sets next_log_ to when a log still
  // wanting a read may be read (Time::max() when none does).
  bool ReadLogs(const std::vector<bool>& woken);
  // How long the next wait may last; nullopt: until something comes.
  std::optional<std::chrono::milliseconds> WaitWithin();

  Clock& clock_;
  std::vector<Printer>& printers_;
  std::vector<std::unique_ptr<JobLogReader>>& logs_;
  const UserLabels users_;
  BoardWatch& watch_;
  std::shared_ptr<const Pictures> drawn_;
  const Publish publish_;

  unsigned long long version_ = 1;
  // While `holding_`, drawing waits for the records until `hold_until_`.
  bool holding_ = false;
  Time hold_until_{};
  bool cards_pending_ = false;
  bool metrics_pending_ = false;
  std::vector<bool> log_wanted_;
  std::vector<Time> log_read_after_;
  Time next_log_;
};

}  // namespace korvu
