#include "state/signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>

#include "state/threads.h"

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

void Raise(const UniqueFd& event) {
  const std::uint64_t one = 1;
  // An eventfd takes any number of raises and the count is never read: a
  // write that fails other than by an interruption finds it raised already.
  while (write(event.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Reads standard input for the console's stream until the first signal:
// from then on the stream is at its end, as if the input had ended.
// `cookie` is the eventfd raised at the first signal.
ssize_t ReadInput(void* cookie, char* buffer, size_t size) {
  const UniqueFd& input_end = *static_cast<const UniqueFd*>(cookie);
  pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {input_end.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents != 0) return 0;
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace

SignalWatch::SignalWatch() {
  const sigset_t set = OperatorSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  signal_fd_ = UniqueFd(signalfd(-1, &set, SFD_CLOEXEC));
  input_end_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
  quit_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
  cookie_io_functions_t io{ReadInput, nullptr, nullptr, nullptr};
  input_.reset(fopencookie(&input_end_, "r", io));
  watcher_ = std::thread([this] { Watch(); });
}

SignalWatch::~SignalWatch() {
  Raise(quit_);
  watcher_.join();
}

void SignalWatch::Watch() {
  pollfd fds[] = {{signal_fd_.get(), POLLIN, 0}, {quit_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info;
    if (read(signal_fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int count = signals_.fetch_add(1) + 1;
    if (count == 1) {
      Raise(input_end_);
    } else if (count == 2) {
      stop_status_.store(128 + static_cast<int>(info.ssi_signo));
      RequestStop();
    }
  }
}

}  // namespace korvu
