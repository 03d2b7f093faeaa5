#include "base/console.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/mutex.h"

namespace korvu {
namespace {
// Taken last: nothing is locked while it is held.
Mutex console_writes;
// The reader of standard output has gone away (the write failed with EPIPE):
// every later text is dropped.
bool reader_gone GUARDED_BY(console_writes) = false;
}  // namespace

void ConsolePrint(std::string_view text) {
  MutexLock guard(console_writes);
  if (reader_gone) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return;
  }
  // A text that could not be written is dropped whole, so that it is not
  // written again before the next one. A console that has no reader any more
  // never gets one back; any other error may pass, and the next text is tried.
  reader_gone = errno == EPIPE;
  __fpurge(stdout);
  std::clearerr(stdout);
}

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  ConsolePrint(line);
}

}  // namespace korvu
