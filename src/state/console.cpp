#include "state/console.h"

#include <cstdio>
#include <string>

#include "state/mutex.h"

namespace korvu {
namespace {
// Taken last: nothing is locked while it is held.
Mutex console_writes;
}  // namespace

void ConsolePrint(std::string_view text) {
  MutexLock guard(console_writes);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  ConsolePrint(line);
}

}  // namespace korvu
