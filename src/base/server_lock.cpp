#include "base/server_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/figures.h"
#include "base/files.h"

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

}  // namespace

ServerLock LockWorkingDirectory() {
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

ServerPresence ServerOf(const std::string& dir) {
  ServerPresence presence;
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
  if (lock.l_type == F_UNLCK) {
    presence.serving = Serving::Stopped;
  } else {
    presence.serving = Serving::Running;
    presence.pid = lock.l_pid;
  }
  return presence;
}

}  // namespace korvu
