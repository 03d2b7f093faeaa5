#include "common/board_watch.h"

#include <poll.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

#include "state/figures.h"

namespace korvu {
namespace {

constexpr uint32_t BoardEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

BoardWatch::BoardWatch(std::string dir)
    : dir_(std::move(dir)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  TryWatch();
}

void BoardWatch::TryWatch() {
  if (!inotify_.valid() || watch_ >= 0) return;
  watch_ = inotify_add_watch(inotify_.get(), dir_.c_str(), BoardEvents);
}

// Reads every pending event; true when one may concern the board.
bool BoardWatch::DrainEvents() {
  bool board = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return board;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) board = true;
      if (event->wd != watch_) continue;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // The directory went away or was renamed: its path may name another
        // directory later, so drop this watch and poll for the path.
        if (!(event->mask & IN_IGNORED)) inotify_rm_watch(inotify_.get(), watch_);
        watch_ = -1;
        board = true;
      } else if (event->len > 0 && std::strcmp(event->name, BoardFile) == 0) {
        board = true;
      }
    }
  }
}

BoardWake BoardWatch::Wait(int input_fd, const sigset_t& wait_mask) {
  BoardWake wake;
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
  const nfds_t count = inotify_.valid() ? 2 : 1;
  const std::chrono::nanoseconds interval = BoardPollInterval;
  const timespec tick = {0, static_cast<long>(interval.count())};
  const bool polling = !watching();
  const int ready = ppoll(fds, count, polling ? &tick : nullptr, &wait_mask);
  if (ready < 0) return wake;  // a signal: the caller looks at the terminal
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) wake.hangup = true;
  if (count == 2 && (fds[1].revents & POLLIN)) wake.board = DrainEvents();
  if (polling) {
    TryWatch();
    wake.board = true;
  }
  return wake;
}

}  // namespace korvu
