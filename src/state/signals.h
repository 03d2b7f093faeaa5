// The operator's signals and the console's input.
//
// SIGINT, SIGTERM and SIGHUP (Ctrl-C at the console, `kill`, a closed
// terminal) are taken by a watcher thread, never by a handler. The first ends
// the console's input as its end would: Korvu reads no more, finishes the
// work it has accepted and exits with status 0. The second requests the stop
// at once (RequestStop): every thread ends after the step under way, and the
// process exits with 128 plus the signal's number. SIGPIPE is ignored, so a
// console whose reader has gone away drops its texts (base/console.h).
//
// The watcher must exist before any other thread and outlives them all, so it
// is the one thread its owner starts and joins, not StartThread.
#pragma once

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"

namespace korvu {

class SignalWatch {
 public:
  // Call first in main, before any thread starts: the signals are blocked in
  // the calling thread and so in every thread started after it.
  SignalWatch();
  // Ends and joins the watcher.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Standard input, which reads as ended from the first signal on.
  std::FILE* Input() const { return input_ ? input_.get() : stdin; }
  // True from the first signal on.
  bool InputEnded() const { return signals_.load() > 0; }
  // 0 until the second signal, then 128 plus its number.
  int StopStatus() const { return stop_status_.load(); }

 private:
  void Watch();

  UniqueFd signal_fd_;  // the three signals, as a signalfd
  UniqueFd input_end_;  // an eventfd: set at the first signal
  UniqueFd quit_;       // an eventfd: set by the destructor
  File input_;
  std::atomic<int> signals_{0};
  std::atomic<int> stop_status_{0};
  std::thread watcher_;
};

}  // namespace korvu
