// One Korvu per working directory: the lock on "korvu.lock".
//
// The Korvu that serves a directory holds an exclusive POSIX record lock
// (fcntl F_SETLK, F_WRLCK over the whole file) on korvu.lock for its whole
// life, and writes its pid into the file as text. The kernel releases such a
// lock on every exit of the process, a kill -9 included, so the file is never
// removed and never goes stale: a Korvu serves the directory exactly while
// the lock is held, whatever the file holds. The companion programs ask with
// F_GETLK, which neither takes nor disturbs the lock.
//
// A process loses its record locks on a file when it closes any descriptor
// of that file. So the server opens korvu.lock once, at start-up, and never
// closes it, and nothing else in the server opens it. A process never
// conflicts with its own lock: asked from the process that holds it, ServerOf
// answers Stopped.
#pragma once

#include <sys/types.h>

#include <string>

namespace korvu {

// The outcome of the server's attempt to take the lock.
struct ServerLock {
  enum class Outcome {
    Taken,        // this process serves the directory
    HeldByOther,  // another process holds the lock: `holder`
    NotRegular,   // korvu.lock is a link, directory, FIFO or device
    Failed,       // it cannot be opened or locked: `error`
  };
  Outcome outcome = Outcome::Failed;
  pid_t holder = 0;
  int error = 0;
  // Taken: the errno of writing the pid into the file, 0 when it was written.
  // The lock holds all the same.
  int pid_error = 0;
};

// Makes this process the one Korvu of the working directory: opens
// korvu.lock for writing, creating it with the permission bits of "w" when
// nothing of that name exists, never through a link and never waiting on a
// FIFO or device; takes the lock; and writes the pid into the file. Call it
// once, before any other file of the directory is touched. When Taken, the
// descriptor stays open for the rest of the process's life.
ServerLock LockWorkingDirectory();

// Whether a Korvu serves the directory `dir`, as a companion program asks:
// korvu.lock opened read-only through OpenRegularFile and its lock looked
// at, never taken.
enum class Serving {
  Running,  // the lock is held
  Stopped,  // no korvu.lock, or nobody holds its lock
  Unknown,  // korvu.lock cannot be opened, or is no regular file
};
struct ServerPresence {
  Serving serving = Serving::Unknown;
  pid_t pid = 0;        // Running: the process that holds the lock
  std::string problem;  // Unknown: why it cannot be told
};
ServerPresence ServerOf(const std::string& dir);

}  // namespace korvu
