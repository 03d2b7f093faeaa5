#include "state/state.h"

#include <algorithm>
#include <cstring>

namespace korvu {

PrintJob Queue[QueueSlots];
int top = 0;
int end = 0;
Mutex lock;
std::atomic<int> tid{0};
StatusBoard now_display;
StatusFlags status;

void SetMessage(std::string_view text) {
  const size_t n = std::min(text.size(), size_t{MessageSize - 1});
  std::memcpy(now_display.message, text.data(), n);
  now_display.message[n] = '\0';
}

void AppendMessage(std::string_view text) {
  const size_t have = std::strlen(now_display.message);
  const size_t n = std::min(text.size(), size_t{MessageSize - 1} - have);
  std::memcpy(now_display.message + have, text.data(), n);
  now_display.message[have + n] = '\0';
}

}  // namespace korvu
