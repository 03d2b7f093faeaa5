// The server's writes of the supply files, and the waits of a charge for
// a file that cannot be written.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/files.h"
#include "base/input_end.h"
#include "base/supply_file.h"
#include "state/state.h"

namespace korvu {
namespace {

// One per supply file. The mutex is held from reading the number to the
// rename, so the last rename of a file always carries the newest number.
// Never held together with `lock`.
struct SupplyWrites {
  Mutex mutex;
  // The last write failed: the file holds an older number than the board.
  bool unsaved GUARDED_BY(mutex) = false;
  int error GUARDED_BY(mutex) = 0;  // why, an errno
};

SupplyWrites paper_writes;
SupplyWrites ink_writes;

SupplyWrites& WritesOf(Supply supply) {
  return supply == Supply::Paper ? paper_writes : ink_writes;
}

struct Unsaved {
  Supply supply;
  int error;
};

// Writes each unsaved supply file; those still unsaved, paper first.
std::vector<Unsaved> WriteUnsaved() {
  std::vector<Unsaved> unsaved;
  for (const Supply supply : {Supply::Paper, Supply::Ink}) {
    if (!SupplyUnsaved(supply) || WriteSupply(supply)) continue;
    SupplyWrites& writes = WritesOf(supply);
    MutexLock guard(writes.mutex);
    unsaved.push_back({supply, writes.error});
  }
  return unsaved;
}

// "paper.txt cannot be written (No space left on device): printing waits"
std::string CannotWrite(const Unsaved& unsaved, std::string_view what_follows) {
  std::string text = FileOf(unsaved.supply);
  text += " cannot be written (";
  text += std::strerror(unsaved.error);
  text += "): ";
  text += what_follows;
  return text;
}

// Puts `text` on the board, and on standard error as Korvu's note.
void Report(Clock& clock, const std::string& text) {
  {
    MutexLock guard(lock);
    SetMessage(text + ".");
  }
  Display(clock);
  ConsoleError("korvu: " + text + "\n");
}

}  // namespace

std::atomic<int>& OnHand(Supply supply) {
  return supply == Supply::Paper ? now_display.paper : now_display.ink;
}

const char* FileOf(Supply supply) { return supply == Supply::Paper ? AmountOfPaper : AmountOfInk; }

bool WriteSupply(Supply supply) {
  SupplyWrites& writes = WritesOf(supply);
  MutexLock guard(writes.mutex);
  const bool saved =
      ReplaceFile(FileOf(supply), SupplyText(OnHand(supply).load()), Durability::Synced);
  writes.unsaved = !saved;
  writes.error = saved ? 0 : errno;
  return saved;
}

bool SupplyUnsaved(Supply supply) {
  SupplyWrites& writes = WritesOf(supply);
  MutexLock guard(writes.mutex);
  return writes.unsaved;
}

std::vector<Supply> SaveUnsavedSupplies(Clock& clock, std::chrono::milliseconds limit,
                                        const std::function<bool()>& stop) {
  for (std::chrono::milliseconds waited(0);; waited += SupplyRetryPause) {
    const std::vector<Unsaved> unsaved = WriteUnsaved();
    if (unsaved.empty() || waited >= limit || stop()) {
      std::vector<Supply> supplies;
      supplies.reserve(unsaved.size());
      for (const Unsaved& u : unsaved) supplies.push_back(u.supply);
      return supplies;
    }
    clock.SleepFor(SupplyRetryPause);
  }
}

SupplyWait AwaitSuppliesSaved(Clock& clock, const SupplyWaiter& waiter,
                              const std::function<bool()>& stop) {
  std::vector<Unsaved> unsaved = WriteUnsaved();
  if (unsaved.empty()) return SupplyWait::Saved;
  const std::chrono::steady_clock::time_point give_up_at = clock.Monotonic() + GiveUpAfter;
  const Unsaved first = unsaved.front();
  const std::string waiting = CannotWrite(first, waiter.waits);
  std::string before;
  {
    MutexLock guard(lock);
    before = now_display.message;
  }
  Report(clock, waiting);
  for (;;) {
    // A cancel or a stop has put its own message on the board.
    if (stop()) return SupplyWait::Stopped;
    if (clock.Monotonic() >= give_up_at) {
      Report(clock, CannotWrite(unsaved.front(), waiter.gives_up));
      return SupplyWait::GaveUp;
    }
    clock.SleepFor(SupplyRetryPause);
    unsaved = WriteUnsaved();
    if (unsaved.empty()) break;
  }
  {
    // The board's message before the wait, unless another has come since.
    MutexLock guard(lock);
    if (now_display.message == waiting + ".") SetMessage(before);
  }
  Display(clock);
  ConsoleError("korvu: " + std::string(FileOf(first.supply)) + " is written again\n");
  return SupplyWait::Saved;
}

void AddToSupply(std::atomic<int>& on_hand, int change) {
  int value = on_hand.load();
  int sum;
  do {
    const long long wide = static_cast<long long>(value) + change;
    sum = static_cast<int>(std::clamp<long long>(wide, INT_MIN, INT_MAX));
  } while (!on_hand.compare_exchange_weak(value, sum));
}

}  // namespace korvu
