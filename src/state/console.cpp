#include "state/console.h"

#include <cstdio>
#include <mutex>

namespace korvu {
namespace {
std::mutex console_writes;
}  // namespace

void ConsolePrint(std::string_view text) {
  std::lock_guard<std::mutex> guard(console_writes);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace korvu
