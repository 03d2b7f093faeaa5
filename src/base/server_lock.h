// One Korvu per working directory: the lock on the directory itself, and the
// lock on "korvu.lock".
//
// The Korvu that serves a directory holds two locks for its whole life, each
// on a descriptor it opens once at start-up and never closes:
//  - an exclusive flock on the working directory (opened read-only). It is a
//    lock of the directory itself, not of a name in it, so no removal,
//    rename or replacement of korvu.lock (or of any file) drops it. This is
//    the lock that decides: a Korvu serves the directory exactly while it is
//    held.
//  - an exclusive POSIX record lock (fcntl F_SETLK, F_WRLCK over the whole
//    file) on korvu.lock, into which it writes its pid as text. This one
//    tells the companions and people which process serves, and is what
//    earlier Korvus held alone: a Korvu still refuses to start beside one.
// The kernel releases both on every exit of the process, a kill -9 included,
// so nothing goes stale, and Korvu never removes korvu.lock.
//
// A process loses its record locks on a file when it closes any descriptor
// of that file. So nothing else in the server opens korvu.lock.
//
// The companion programs never take korvu.lock's lock and hold the
// directory's for a moment at most: F_GETLK on korvu.lock first; when there
// is no korvu.lock, or none that can tell (removed, renamed, a directory or
// link in its place), a shared flock try on their own descriptor of the
// directory, dropped at once, which fails only while a Korvu holds the
// exclusive one. Shared tries never conflict with one another; a Korvu
// starting while one is under way tells it from a serving Korvu and tries
// again (LockWorkingDirectory).
//
// A regular korvu.lock that nobody locks is trusted, because a Korvu that
// exits drops its record lock before its last close of the file (the event
// that wakes the live views), and its lock of the directory only after it.
// So another regular file put in place of korvu.lock hides a serving Korvu
// from the companions, though never from a second Korvu. A process never
// conflicts with its own record lock: asked from the process that serves,
// ServerOf answers Stopped while korvu.lock is in place.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/clock.h"

namespace korvu {

// The outcome of the server's attempt to take the locks.
struct ServerLock {
  enum class Outcome {
    Taken,        // this process serves the directory
    HeldByOther,  // another Korvu serves it: `holder`, 0 when korvu.lock cannot tell
    NotRegular,   // korvu.lock is a link, directory, FIFO or device
    Failed,       // korvu.lock cannot be opened or locked: `error`
    // The working directory cannot be opened or flock-ed: `error` (a file
    // system without flock on directories, for one; EWOULDBLOCK when other
    // processes keep a shared lock on it).
    DirectoryFailed,
  };
  Outcome outcome = Outcome::Failed;
  pid_t holder = 0;
  int error = 0;
  // Taken: the errno of writing the pid into the file, 0 when it was written.
  // The lock holds all the same.
  int pid_error = 0;
};

// Makes this process the one Korvu of the working directory: takes the
// directory's lock, then opens korvu.lock for writing, creating it with the
// permission bits of "w" when nothing of that name exists, never through a
// link and never waiting on a FIFO or device; takes its lock; and writes the
// pid into the file. Nothing is created when the directory's lock is refused.
// The brief waits for a companion's shared try go through `clock`. Call it
// once, before any other file of the directory is touched. When Taken, both
// descriptors stay open for the rest of the process's life.
ServerLock LockWorkingDirectory(Clock& clock);

// Whether a Korvu serves the directory `dir`, as a companion program asks:
// korvu.lock opened read-only through OpenRegularFile and its lock looked
// at, never taken, and the directory's lock tried shared and dropped at once
// when there is no regular korvu.lock to ask.
enum class Serving {
  Running,  // a Korvu holds the locks
  Stopped,  // nobody holds them
  Unknown,  // neither lock can tell
};
struct ServerPresence {
  Serving serving = Serving::Unknown;
  pid_t pid = 0;        // Running: the process that serves; 0 when korvu.lock cannot tell
  std::string problem;  // Unknown: why it cannot be told
};
ServerPresence ServerOf(const std::string& dir);

}  // namespace korvu
