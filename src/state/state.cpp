/*
 * Holds the shared records and the functions that reset them, set the print state with a wake-up,
 * and write the board message within its fixed buffer.
 */
#include "state/state.h"

#include <algorithm>
#include <cstring>

#include "base/changes.h"

namespace korvu {

PrintJob Queue[QueueSlots];
int top = 0;
int end = 0;
unsigned supply_charges = 0;
Mutex lock;
std::atomic<int> tid{0};
StatusBoard now_display;
StatusFlags status;
RunRecords run_records;

void ResetRecords() {
  {
    MutexLock guard(lock);
    for (PrintJob& job : Queue) job = PrintJob{};
    top = 0;
    end = 0;
    supply_charges = 0;
    now_display.message[0] = '\0';
    now_display.state = StateWaiting;
    run_records = RunRecords{};
  }
  now_display.ink.store(0);
  now_display.paper.store(0);
  tid.store(0);
  status.userManagerBusy.store(0);
  status.preprocessBusy.store(0);
  status.rechargeBusy.store(0);
  status.userListBusy.store(0);
  status.printState.store(PrintIdle);
  status.rechargePause.store(0);
}

void SetPrintState(PrintState state) {
  // Stored first, so that a thread woken by the notification reads the new state.
  status.printState.store(state);
  NotifyChange();
}

void SetMessage(std::string_view text) {
  const size_t n = std::min(text.size(), size_t{MessageSize - 1});
  std::memcpy(now_display.message, text.data(), n);
  now_display.message[n] = '\0';
}

void AppendMessage(std::string_view text) {
  const size_t have = std::strlen(now_display.message);
  // The text in place is at most MessageSize - 1 bytes long, so the subtraction cannot wrap; with
  // 990 of 999 bytes used, 9 more fit and the rest is dropped.
  const size_t n = std::min(text.size(), size_t{MessageSize - 1} - have);
  std::memcpy(now_display.message + have, text.data(), n);
  now_display.message[have + n] = '\0';
}

}  // namespace korvu
