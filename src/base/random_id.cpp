#include "base/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvu {

std::optional<std::string> RandomId() {
  uint64_t bits[2];
  for (;;) {
    const ssize_t n = getrandom(bits, sizeof bits, GRND_NONBLOCK);
    if (n == static_cast<ssize_t>(sizeof bits)) return HexId(bits[0], bits[1]);
    if (n < 0 && errno == EINTR) continue;
    // A short read happens only for large requests or on a signal; either way
    // the id is not whole.
    if (n >= 0) errno = EIO;
    return std::nullopt;
  }
}

std::string HexId(uint64_t high, uint64_t low) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

}  // namespace korvu
