#include "base/server_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/figures.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace korvu {
namespace {

// The whole file, however long it grows.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// A holder that lets go between a refused F_SETLK and the F_GETLK after it
// sends the server round again; a few rounds are plenty.
constexpr int LockRounds = 8;

// A companion holds its shared try on the directory for a moment only; a
// starting Korvu that meets one waits this long between its tries, and gives
// up after DirectoryRounds of them.
constexpr std::chrono::milliseconds DirectoryPause{2};
constexpr int DirectoryRounds = 50;

// Makes the file hold this process's pid as text: 0, or the errno of the
// step that failed.
int WritePid(int fd) {
  const std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0) return errno;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int Flock(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// What the record lock of korvu.lock alone says of `dir`; `asked` is set
// when korvu.lock is a regular file whose lock could be looked at.
ServerPresence LockFileOf(const std::string& dir, bool* asked = nullptr) {
  ServerPresence presence;
  if (asked != nullptr) *asked = false;
  const File file = OpenRegularFile(dir + "/" + LockFile);
  if (!file) {
    const int error = errno;
    if (error == ENOENT) {
      presence.serving = Serving::Stopped;
    } else if (error == ELOOP || error == EINVAL) {
      presence.problem = std::string(LockFile) + " is not a regular file";
    } else {
      presence.problem = std::string("cannot open ") + LockFile + ": " + std::strerror(error);
    }
    return presence;
  }
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(fileno(file.get()), F_GETLK, &lock) != 0) {
    presence.problem =
        std::string("cannot ask for the lock of ") + LockFile + ": " + std::strerror(errno);
    return presence;
  }
  if (asked != nullptr) *asked = true;
  if (lock.l_type == F_UNLCK) {
    presence.serving = Serving::Stopped;
  } else {
    presence.serving = Serving::Running;
    presence.pid = lock.l_pid;
  }
  return presence;
}

UniqueFd OpenDirectory(const std::string& dir) {
  return UniqueFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
}

// The outcome of taking the exclusive lock of an open directory.
struct DirectoryLock {
  enum class Outcome { Taken, Held, Failed };
  Outcome outcome = Outcome::Failed;
  int error = 0;  // Failed: why; EWOULDBLOCK when shared locks stayed held throughout
};

// Takes the exclusive lock of the open directory `fd`. A refusal while only
// shared locks are held (companions asking) is tried again after a pause;
// a shared lock is refused only by an exclusive one, a serving Korvu's.
DirectoryLock LockDirectory(int fd, Clock& clock) {
  using Outcome = DirectoryLock::Outcome;
  for (int round = 0; round < DirectoryRounds; ++round) {
    if (Flock(fd, LOCK_EX | LOCK_NB) == 0) return {Outcome::Taken, 0};
    if (errno != EWOULDBLOCK) return {Outcome::Failed, errno};
    if (Flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return {Outcome::Held, 0};
      return {Outcome::Failed, errno};
    }
    if (Flock(fd, LOCK_UN) != 0) return {Outcome::Failed, errno};
    clock.SleepFor(DirectoryPause);
  }
  return {Outcome::Failed, EWOULDBLOCK};
}

// Takes the record lock of korvu.lock and writes the pid into it; for a
// process that holds the directory's lock.
ServerLock LockTheFile() {
  ServerLock result;
  const int fd = open(LockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      NewFileMode);
  if (fd < 0) {
    const int error = errno;
    // A link (not followed) or a directory where the file should be.
    const bool planted = error == ELOOP || error == EISDIR;
    result.outcome = planted ? ServerLock::Outcome::NotRegular : ServerLock::Outcome::Failed;
    result.error = error;
    return result;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.outcome = ServerLock::Outcome::NotRegular;
    close(fd);
    return result;
  }
  result.error = EAGAIN;
  for (int round = 0; round < LockRounds; ++round) {
    struct flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) == 0) {
      // `fd` is never closed: the lock lasts as long as the process.
      result.outcome = ServerLock::Outcome::Taken;
      result.error = 0;
      result.pid_error = WritePid(fd);
      return result;
    }
    if (errno != EACCES && errno != EAGAIN) {
      result.error = errno;
      break;
    }
    struct flock holder = WholeFile(F_WRLCK);
    if (fcntl(fd, F_GETLK, &holder) != 0) {
      result.error = errno;
      break;
    }
    if (holder.l_type != F_UNLCK) {
      result.outcome = ServerLock::Outcome::HeldByOther;
      result.holder = holder.l_pid;
      result.error = 0;
      break;
    }
  }
  close(fd);
  return result;
}

}  // namespace

ServerLock LockWorkingDirectory(Clock& clock) {
  ServerLock result;
  UniqueFd dir = OpenDirectory(".");
  if (!dir.valid()) {
    result.outcome = ServerLock::Outcome::DirectoryFailed;
    result.error = errno;
    return result;
  }
  const DirectoryLock taken = LockDirectory(dir.get(), clock);
  if (taken.outcome == DirectoryLock::Outcome::Held) {
    // Another Korvu serves; its pid is known while its korvu.lock is in place.
    const ServerPresence other = LockFileOf(".");
    result.outcome = ServerLock::Outcome::HeldByOther;
    result.holder = other.serving == Serving::Running ? other.pid : 0;
    return result;
  }
  if (taken.outcome == DirectoryLock::Outcome::Failed) {
    result.outcome = ServerLock::Outcome::DirectoryFailed;
    result.error = taken.error;
    return result;
  }
  result = LockTheFile();
  // Released with `dir` unless taken: then it lasts as long as the process.
  if (result.outcome == ServerLock::Outcome::Taken) dir.Release();
  return result;
}

ServerPresence ServerOf(const std::string& dir) {
  bool asked = false;
  ServerPresence presence = LockFileOf(dir, &asked);
  // A regular korvu.lock that nobody locks is trusted: a Korvu that is being
  // killed lets go of it, and closes it (which wakes the live views), a
  // moment before the kernel drops its lock of the directory.
  if (asked) return presence;
  // No korvu.lock, or none that can tell: it may have been removed, renamed
  // or replaced by something else under a Korvu that serves on. The
  // directory's lock tells.
  const UniqueFd fd = OpenDirectory(dir);
  if (!fd.valid()) {
    // A directory that is gone has nobody serving it.
    if (errno == ENOENT) return presence;
    return ServerPresence{Serving::Unknown, 0,
                          std::string("cannot open the directory: ") + std::strerror(errno)};
  }
  if (Flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ServerPresence{Serving::Running, 0, {}};
    return ServerPresence{
        Serving::Unknown, 0,
        std::string("cannot ask for the lock of the directory: ") + std::strerror(errno)};
  }
  // Closing `fd` drops the shared lock.
  return presence;
}

}  // namespace korvu
