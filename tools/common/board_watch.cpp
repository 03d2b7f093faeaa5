#include "common/board_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/figures.h"

namespace korvu {
namespace {

constexpr uint32_t BoardEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

BoardWatch::BoardWatch(std::string dir) : BoardWatch(std::vector<std::string>{std::move(dir)}) {}

BoardWatch::BoardWatch(std::vector<std::string> dirs, LogWatch log)
    : dirs_(std::move(dirs)),
      log_(log),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      watches_(dirs_.size(), -1),
      watched_(dirs_.size()),
      next_check_(std::chrono::steady_clock::now() + BoardPathCheckInterval) {
  TryWatch();
}

bool BoardWatch::watching() const {
  return std::none_of(watches_.begin(), watches_.end(), [](int watch) { return watch < 0; });
}

// A watch is taken only on a directory that its path named before and after
// it was taken, so that watched_ says which directory the watch is on.
void BoardWatch::TryWatch() {
  if (!inotify_.valid()) return;
  for (size_t i = 0; i < dirs_.size(); ++i) {
    if (watches_[i] >= 0) continue;
    struct stat before {
    }, after{};
    if (stat(dirs_[i].c_str(), &before) != 0) continue;
    const int watch = inotify_add_watch(inotify_.get(), dirs_[i].c_str(), BoardEvents);
    if (watch < 0) continue;
    if (stat(dirs_[i].c_str(), &after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
      continue;  // replaced meanwhile: polled, and watched again at the next poll
    }
    watches_[i] = watch;
    watched_[i] = {after.st_dev, after.st_ino};
  }
}

void BoardWatch::Mark(BoardWake& wake, size_t i) const {
  wake.boards[i] = true;
  if (log_ == LogWatch::On) wake.logs[i] = true;
}

// Drops the watch of every path that names another directory than the one
// watched, or none, and marks its board; TryWatch() then follows the path.
// A watch two paths share stays while the other still names it.
void BoardWatch::FollowReplaced(BoardWake& wake) {
  for (size_t i = 0; i < dirs_.size(); ++i) {
    if (watches_[i] < 0) continue;
    struct stat now {};
    if (stat(dirs_[i].c_str(), &now) == 0 && now.st_dev == watched_[i].first &&
        now.st_ino == watched_[i].second) {
      continue;
    }
    const int watch = watches_[i];
    watches_[i] = -1;
    Mark(wake, i);
    if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end()) {
      inotify_rm_watch(inotify_.get(), watch);
    }
  }
  TryWatch();
}

// Reads every pending event and marks the directories whose board (or log)
// it may concern. Two names of one directory share one watch, so an event
// marks every directory that holds it.
void BoardWatch::DrainEvents(BoardWake& wake) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        for (size_t i = 0; i < dirs_.size(); ++i) Mark(wake, i);
      }
      const bool gone = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
      const bool board = event->len > 0 && (std::strcmp(event->name, BoardFile) == 0 ||
                                            std::strcmp(event->name, StatusFile) == 0 ||
                                            std::strcmp(event->name, LockFile) == 0);
      const bool log =
          log_ == LogWatch::On && event->len > 0 && std::strcmp(event->name, JobLog) == 0;
      if (!gone && !board && !log) continue;
      const int watch = event->wd;
      for (size_t i = 0; i < watches_.size(); ++i) {
        if (watches_[i] != watch) continue;
        if (gone) {
          Mark(wake, i);
        } else {
          if (board) wake.boards[i] = true;
          if (log) wake.logs[i] = true;
        }
        // The directory went away or was renamed: its path may name another
        // directory later, so drop this watch and poll for the path.
        if (gone) watches_[i] = -1;
      }
      if (gone && !(event->mask & IN_IGNORED)) inotify_rm_watch(inotify_.get(), watch);
    }
  }
}

BoardWake BoardWatch::Wait(int input_fd, const sigset_t& wait_mask,
                           std::optional<std::chrono::milliseconds> within) {
  BoardWake wake;
  wake.boards.assign(dirs_.size(), false);
  wake.logs.assign(dirs_.size(), false);
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
  const nfds_t count = inotify_.valid() ? 2 : 1;
  const bool polling = !watching();
  // Up to the next poll while a directory is polled, else up to the next
  // look at the paths; the caller's bound ends the wait when it comes first.
  const auto now = std::chrono::steady_clock::now();
  std::chrono::nanoseconds timeout =
      polling ? std::chrono::nanoseconds(BoardPollInterval)
              : std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(next_check_ - now));
  const bool bounded = within && *within <= timeout;
  if (bounded) timeout = std::max<std::chrono::nanoseconds>(*within, {});
  const timespec tick = {static_cast<time_t>(timeout.count() / 1'000'000'000),
                         static_cast<long>(timeout.count() % 1'000'000'000)};
  const int ready = ppoll(fds, count, &tick, &wait_mask);
  if (ready < 0) return wake;  // a signal: the caller looks at its input
  if (ready == 0 && bounded) wake.timed_out = true;
  if (fds[0].revents & POLLIN) wake.input = true;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) wake.hangup = true;
  if (count == 2 && (fds[1].revents & POLLIN)) DrainEvents(wake);
  if (std::chrono::steady_clock::now() >= next_check_) {
    FollowReplaced(wake);
    next_check_ = std::chrono::steady_clock::now() + BoardPathCheckInterval;
  }
  if (polling) {
    for (size_t i = 0; i < dirs_.size(); ++i) {
      if (watches_[i] < 0) Mark(wake, i);
    }
    TryWatch();
  }
  wake.board = std::find(wake.boards.begin(), wake.boards.end(), true) != wake.boards.end();
  return wake;
}

}  // namespace korvu
