// Waiting for the board of a working directory to change, for the live view.
//
// The server replaces the board by renaming a finished file over it, and an
// in-place writer closes the file when it is done; so the watch is on the
// directory, for DisplayContent.txt moved in, closed after writing, removed
// or changed in its rights. Without inotify, or while the directory itself
// is gone, the watch polls ten times a second instead and tries to watch the
// directory again at each poll. It never writes into the directory.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>

#include "state/unique_fd.h"

namespace korvu {

struct BoardWake {
  bool board = false;   // the board may have changed: read it again
  bool hangup = false;  // the terminal has gone
};

class BoardWatch {
 public:
  explicit BoardWatch(std::string dir);

  // Blocks until the board may have changed, the terminal at `input_fd` has
  // input or has gone, or a signal arrives. While it waits, the signal mask
  // is `wait_mask` (see ppoll), so a signal blocked outside the wait, such as
  // a resize, is taken here and never lost between two waits.
  BoardWake Wait(int input_fd, const sigset_t& wait_mask);

  // True while inotify watches the directory; false while polling.
  bool watching() const { return watch_ >= 0; }

 private:
  void TryWatch();
  bool DrainEvents();

  std::string dir_;
  UniqueFd inotify_;
  int watch_ = -1;
};

// How often the watch looks at the board while it cannot use inotify.
inline constexpr std::chrono::milliseconds BoardPollInterval{100};

}  // namespace korvu
