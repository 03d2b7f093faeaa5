// An eventfd used as a wake-up: raised by any thread, waited on with poll by
// one, and reset by that one before it looks at what it waits for, so that a
// raise that comes meanwhile is never lost.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/unique_fd.h"

namespace korvu {

class Event {
 public:
  Event() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // False when no eventfd could be made: Raise() then does nothing.
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  void Raise() const {
    const std::uint64_t one = 1;
    // An eventfd takes any number of raises (its count is never read to its
    // limit): a write that fails other than by an interruption finds it
    // raised already.
    while (write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void Reset() const {
    std::uint64_t count;
    // Fails with EAGAIN when it was not raised, which is as good.
    while (read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace korvu
