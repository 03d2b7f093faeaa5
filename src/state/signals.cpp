#include "state/signals.h"

#include <pthread.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <future>
#include <optional>
#include <utility>

#include "base/changes.h"
#include "base/retry_at_end.h"
#include "base/threads.h"
#include "base/work.h"

namespace korvu {
namespace {

sigset_t OperatorSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> first_signal)
    : first_signal_(std::move(first_signal)), output_(STDOUT_FILENO, STDERR_FILENO) {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = OperatorSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_fd_ = UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  // Without a signalfd the signals keep their default action: each ends
  // Korvu at once, which is better than one that cannot be stopped.
  if (!signal_fd_.valid()) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Without a wake-up for its writer, the console writes each text at once.
  if (output_.valid()) AttachConsoleOutput(&output_);
  cookie_io_functions_t io{ReadInput, nullptr, nullptr, nullptr};
  input_.reset(fopencookie(this, "r", io));
  if (input_end_.valid() && quit_.valid()) {
    std::promise<void> gone;
    std::future<void> gone_then = gone.get_future();
    // Without a thread to spare the console thread serves in its waits.
    watching_ = StartThread([this, gone = std::move(gone)]() mutable {
      Watch();
      gone.set_value();
    });
    if (watching_) watcher_gone_ = std::move(gone_then);
  }
}

SignalWatch::~SignalWatch() {
  RetireWatcher();
  RaiseOnChange(nullptr);
  AttachConsoleOutput(nullptr);
}

bool SignalWatch::Wait(std::span<pollfd> fds, int timeout_ms, bool serve) {
  constexpr size_t Served = 3;  // the signals, the output's wake-up, POLLOUT
  pollfd all[4 + Served];
  if (fds.size() > 4) return false;
  size_t n = 0;
  for (const pollfd& fd : fds) all[n++] = pollfd{fd.fd, fd.events, 0};
  const size_t own = n;
  if (serve) {
    all[n++] = pollfd{signal_fd_.get(), POLLIN, 0};
    all[n++] = pollfd{output_.WakeFd(), POLLIN, 0};
    all[n++] = pollfd{output_.PollFd(), POLLOUT, 0};  // ignored while -1
  }
  int ready;
  do {
    ready = poll(all, n, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return false;
  for (size_t i = 0; i < own; ++i) fds[i].revents = all[i].revents;
  if (serve) {
    if (all[own].revents != 0) TakeSignals();
    if (all[own + 1].revents != 0 || all[own + 2].revents != 0) output_.Drain();
  }
  return true;
}

void SignalWatch::TakeSignals() {
  signalfd_siginfo info;
  while (read(signal_fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int count = signals_.fetch_add(1) + 1;
    if (count == 1) {
      if (first_signal_) first_signal_(static_cast<int>(info.ssi_signo));
      input_end_.Raise();
    } else if (count == 2) {
      stop_status_.store(128 + static_cast<int>(info.ssi_signo));
      RequestStop();
    }
  }
}

void SignalWatch::Watch() {
  for (;;) {
    pollfd fds[] = {{quit_.fd(), POLLIN, 0}};
    if (!Wait(fds, -1, true) || fds[0].revents != 0) return;
  }
}

void SignalWatch::RetireWatcher() {
  if (!watcher_gone_.valid()) return;
  quit_.Raise();
  watcher_gone_.get();
  watching_ = false;
}

// Reads standard input for the console's stream until the first signal:
// from then on the stream is at its end, as if the input had ended.
ssize_t SignalWatch::ReadInput(void* cookie, char* buffer, size_t size) {
  SignalWatch& watch = *static_cast<SignalWatch*>(cookie);
  for (;;) {
    if (watch.InputEnded()) return 0;
    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {watch.input_end_.fd(), POLLIN, 0}};
    if (!watch.Wait(fds, -1, !watch.watching_)) return -1;
    if (watch.InputEnded()) return 0;
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    // EAGAIN: a standard input that shares a non-blocking terminal with
    // standard output (see NonBlockingWrites).
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

void SignalWatch::AwaitNoWork() {
  RetireWatcher();
  RaiseOnChange(&console_wake_);
  for (;;) {
    const unsigned seen = ChangeCount();
    console_wake_.Reset();
    if (!WorkPending()) return;
    const std::optional<std::chrono::milliseconds> next_retry = RunRetry(SystemClock());
    const int timeout_ms =
        next_retry ? static_cast<int>(std::min<long long>(next_retry->count(), INT_MAX)) : -1;
    pollfd fds[] = {{console_wake_.fd(), POLLIN, 0}};
    // Without poll, the change alone ends the wait.
    if (!Wait(fds, timeout_ms, true)) WaitForChange(seen);
  }
}

void SignalWatch::AwaitOutput() {
  RetireWatcher();
  while (!output_.Drained() && StopStatus() == 0) {
    if (!Wait({}, -1, true)) return;
  }
}

bool SignalWatch::Stopped() {
  // A poll that fails takes nothing now; the next call tries again.
  if (!watching_) Wait({}, 0, true);
  return StopStatus() != 0;
}

}  // namespace korvu
