// The operator's signals and the console's input and output.
//
// SIGINT, SIGTERM and SIGHUP (Ctrl-C at the console, `kill`, a closed
// terminal) are taken from a signalfd, never by a handler. The first ends
// the console's input as its end would: Korvu reads no more, finishes the
// work it has accepted and exits with status 0. The second requests the stop
// at once (RequestStop): every thread ends after the step under way, and the
// process exits with 128 plus the signal's number. SIGPIPE is ignored, so a
// console whose reader has gone away drops its texts (base/console.h).
//
// The console's texts go through one ConsoleOutput, which this owns. While
// the input is read, a watcher thread takes the signals and drains the
// output; it never blocks but in its poll. When no watcher can be started
// (the system has no thread to spare), the console thread does that work in
// its wait for input. From the end of input on, the console thread does it
// in its waits at the end, and the watcher is gone: so nothing on the way
// out waits on a console that does not read, once a second signal has come.
//
// The watcher is started first, through StartThread, and retired by the
// console thread, which waits until it has left its loop; JoinThreads joins
// it with the others.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <span>

#include "base/console.h"
#include "base/event.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace korvu {

class SignalWatch {
 public:
  // Call first in main, before any thread starts: the signals are blocked in
  // the calling thread and so in every thread started after it. Attaches the
  // console's output queue and starts the watcher, when it can.
  // `first_signal`, when given, is called with the number of the first
  // signal as it is taken, on the thread that takes it: it must not block.
  explicit SignalWatch(std::function<void(int)> first_signal = {});
  // Ends and joins the watcher and detaches the output queue. Call once no
  // other thread runs.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Standard input, which reads as ended from the first signal on.
  std::FILE* Input() const { return input_ ? input_.get() : stdin; }
  // True from the first signal on.
  bool InputEnded() const { return signals_.load() > 0; }
  // 0 until the second signal, then 128 plus its number.
  int StopStatus() const { return stop_status_.load(); }

  // The console thread's waits at the end, each watching the signals and
  // draining the output meanwhile. AwaitNoWork returns once no work counts
  // or a stop has been requested, and runs a retry asked for by RetryAtEnd
  // (base/retry_at_end.h) when it is due. AwaitOutput returns once every text
  // has been written, nobody reads the console any more, or a stop has been
  // requested.
  void AwaitNoWork();
  void AwaitOutput();
  // StopStatus() != 0, after taking the signals that have come: for the
  // end's own timed waits.
  bool Stopped();

  // For a console thread that reads its lines from elsewhere than standard
  // input (the control socket): InputEndFd() is readable from the first
  // signal on, and WaitFor polls `fds` until one is ready, serving the
  // signals and the console's output meanwhile when no watcher does. False
  // when poll fails.
  int InputEndFd() const { return input_end_.fd(); }
  bool WaitFor(std::span<pollfd> fds) { return Wait(fds, -1, !watching_); }

 private:
  // Polls `fds` and, when `serve`, the signals and the console's output as
  // well, and serves those. False when poll fails.
  bool Wait(std::span<pollfd> fds, int timeout_ms, bool serve);
  void TakeSignals();
  void Watch();
  // Hands the watcher's work to the console thread. Console thread only.
  void RetireWatcher();
  // The read function of the console's input stream; `cookie` is this.
  static ssize_t ReadInput(void* cookie, char* buffer, size_t size);

  std::function<void(int)> first_signal_;
  UniqueFd signal_fd_;  // the three signals, as a signalfd
  Event input_end_;     // raised at the first signal
  Event quit_;          // raised to retire the watcher
  Event console_wake_;  // raised by NotifyChange once the input has ended
  ConsoleOutput output_;
  File input_;
  std::atomic<int> signals_{0};
  std::atomic<int> stop_status_{0};
  std::future<void> watcher_gone_;  // ready once the watcher has left its loop
  bool watching_ = false;           // the console thread's: a watcher thread serves
};

}  // namespace korvu
