// A process that holds the locks of a working directory as a serving Korvu
// does (the directory's flock, then korvu.lock's record lock), for tests of
// the programs that ask who holds them. A child process of its own, because
// a process never conflicts with its own record lock and loses it when it
// closes any descriptor of the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvu::test {

// The ways korvu.lock is moved away from under a serving Korvu: removed,
// renamed, replaced by a copy or by a directory. Each changes `dir`/korvu.lock
// and returns whether it could. A second Korvu is refused after each; the
// companions see the first one serve on unless a regular file, which they
// trust, stands in its place.
struct LockFileChange {
  const char* name;
  bool (*change)(const std::string& dir);
  bool seen;  // the companions still see the Korvu serve
};
extern const std::vector<LockFileChange> LockFileChanges;

class LockHolder {
 public:
  // Takes the locks of `dir`, creating korvu.lock when missing, and returns
  // once they are held.
  explicit LockHolder(const std::string& dir);
  // Lets go, as an ordinary exit does.
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  pid_t pid() const { return pid_; }
  // Ends the holder by SIGKILL and waits until it has gone.
  void Kill();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the holder lets go when this pipe closes
};

}  // namespace korvu::test
