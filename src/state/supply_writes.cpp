// The server's writes of the supply files.
#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "base/files.h"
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
};

SupplyWrites paper_writes;
SupplyWrites ink_writes;

SupplyWrites& WritesOf(Supply supply) {
  return supply == Supply::Paper ? paper_writes : ink_writes;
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
    std::vector<Supply> unsaved;
    for (const Supply supply : {Supply::Paper, Supply::Ink}) {
      if (SupplyUnsaved(supply) && !WriteSupply(supply)) unsaved.push_back(supply);
    }
    if (unsaved.empty() || waited >= limit || stop()) return unsaved;
    clock.SleepFor(SupplyRetryPause);
  }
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
