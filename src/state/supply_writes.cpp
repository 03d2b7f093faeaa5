// The server's writes of the supply files.
#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>
#include <utility>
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
SupplyWrites other_writes;

SupplyWrites& WritesOf(std::string_view name) {
  if (name == AmountOfPaper) return paper_writes;
  if (name == AmountOfInk) return ink_writes;
  return other_writes;
}

}  // namespace

bool WriteSupply(const char* name, const std::atomic<int>& on_hand) {
  SupplyWrites& writes = WritesOf(name);
  MutexLock guard(writes.mutex);
  const bool saved = ReplaceFile(name, SupplyText(on_hand.load()), Durability::Synced);
  writes.unsaved = !saved;
  return saved;
}

bool SupplyUnsaved(const char* name) {
  SupplyWrites& writes = WritesOf(name);
  MutexLock guard(writes.mutex);
  return writes.unsaved;
}

std::vector<const char*> SaveUnsavedSupplies(Clock& clock, std::chrono::milliseconds limit,
                                             const std::function<bool()>& stop) {
  const std::pair<const char*, const std::atomic<int>*> supplies[] = {
      {AmountOfPaper, &now_display.paper}, {AmountOfInk, &now_display.ink}};
  for (std::chrono::milliseconds waited(0);; waited += SupplyRetryPause) {
    std::vector<const char*> unsaved;
    for (const auto& [name, on_hand] : supplies) {
      if (SupplyUnsaved(name) && !WriteSupply(name, *on_hand)) unsaved.push_back(name);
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
