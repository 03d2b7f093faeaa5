/*
 * Forks a child that takes both locks and then sleeps on a pipe until the parent lets go. One pipe
 * carries a byte from child to parent once the locks are held; the other carries nothing, and its
 * closing is the signal to release. The table beside it lists ways to displace the lock file.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/workdir.h"

namespace korvu::test {

const std::vector<LockFileChange> LockFileChanges = {
    {"removed", [](const std::string& dir) { return unlink((dir + "/korvu.lock").c_str()) == 0; },
     true},
    {"renamed",
     [](const std::string& dir) {
       return std::rename((dir + "/korvu.lock").c_str(), (dir + "/moved.lock").c_str()) == 0;
     },
     true},
    {"replaced by a copy",
     [](const std::string& dir) {
       const std::string lock = dir + "/korvu.lock";
       const std::string text = ReadFile(lock);
       // Unlinking first makes the copy a new file; locks held on the old one do not apply to it.
       if (unlink(lock.c_str()) != 0) return false;
       WriteFile(lock, text);
       return true;
     },
     false},
    {"replaced by a directory",
     [](const std::string& dir) {
       const std::string lock = dir + "/korvu.lock";
       return unlink(lock.c_str()) == 0 && mkdir(lock.c_str(), 0755) == 0;
     },
     true},
};

LockHolder::LockHolder(const std::string& dir) {
  const std::string path = dir + "/korvu.lock";
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    close(ready[0]);
    // With its own copy of the write end open, the child would never see the pipe close.
    close(release[1]);
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || flock(dir_fd, LOCK_EX) != 0) _exit(1);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) _exit(1);
    // Sent only after both locks are held, so the constructor cannot return earlier.
    if (write(ready[1], "x", 1) != 1) _exit(1);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  // If the child fails before its byte, the read below then returns 0 instead of blocking.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder could not lock " << path;
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (release_ >= 0) close(release_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

void LockHolder::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Keeps the destructor from waiting for a child already reaped.
  pid_ = -1;
}

}  // namespace korvu::test
