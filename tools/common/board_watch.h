// Waiting for the boards of one or more working directories to change, for
// the live views.
//
// The server replaces the board by renaming a finished file over it, and an
// in-place writer closes the file when it is done; so the watch is on each
// directory, for DisplayContent.txt moved in, closed after writing, removed
// or changed in its rights, and likewise for status.json, the status record
// that Korvu replaces right after the board. The end of a Korvu closes its
// korvu.lock, which it holds open for writing, so the same events of that
// file wake the watch too; a Korvu that starts writes its first board.
// Without inotify, or while a directory itself is gone, the watch polls that
// directory ten times a second instead and tries to watch it again at each
// poll. A watch follows a directory, not its path: so once a second the
// watch asks whether each path still names the directory watched, and
// follows a directory replaced under it (removed and made again, or a parent
// renamed). A watch made with LogWatch::On also wakes for the job log
// jobs.log, which Korvu opens afresh and closes for each record and which
// logrotate moves away. It never writes into a directory.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace korvu {

struct BoardWake {
  std::vector<bool> boards;  // by directory: its board or its server may have changed
  bool board = false;        // any of `boards`
  // By directory: its jobs.log may have changed; all false unless LogWatch::On.
  std::vector<bool> logs;
  bool input = false;      // `input_fd` has something to read
  bool hangup = false;     // `input_fd` has gone (a terminal closed)
  bool timed_out = false;  // the wait's `within` passed with nothing of the above
};

enum class LogWatch { Off, On };

class BoardWatch {
 public:
  explicit BoardWatch(std::string dir);
  explicit BoardWatch(std::vector<std::string> dirs, LogWatch log = LogWatch::Off);
  BoardWatch(const BoardWatch&) = delete;
  BoardWatch& operator=(const BoardWatch&) = delete;

  // Blocks until a board may have changed, `input_fd` has input or has gone,
  // or a signal arrives. While it waits, the signal mask is `wait_mask` (see
  // ppoll), so a signal blocked outside the wait, such as a resize, is taken
  // here and never lost between two waits. With `within`, it returns after
  // that long at the latest.
  BoardWake Wait(int input_fd, const sigset_t& wait_mask,
                 std::optional<std::chrono::milliseconds> within = std::nullopt);

  // True while inotify watches every directory; false while one is polled.
  bool watching() const;

 private:
  void TryWatch();
  void DrainEvents(BoardWake& wake);
  void FollowReplaced(BoardWake& wake);
  // Marks directory `i` in `wake`: its board, and its log when watched.
  void Mark(BoardWake& wake, size_t i) const;

  std::vector<std::string> dirs_;
  LogWatch log_;
  UniqueFd inotify_;
  std::vector<int> watches_;  // by directory; -1 while it is polled
  // By directory: the device and inode its watch is on.
  std::vector<std::pair<dev_t, ino_t>> watched_;
  std::chrono::steady_clock::time_point next_check_;
};

// How often the watch looks at a board while it cannot use inotify.
inline constexpr std::chrono::milliseconds BoardPollInterval{100};
// How often the watch asks whether a watched path still names its directory.
inline constexpr std::chrono::milliseconds BoardPathCheckInterval{1000};

}  // namespace korvu
