// The server's writes of the supply files.
#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>

#include "state/files.h"
#include "state/state.h"
#include "state/supply_file.h"

namespace korvu {
namespace {

// One mutex per supply file: held from reading the number to the rename, so
// the last rename of a file always carries the newest number. Never held
// together with `lock`.
Mutex paper_writes;
Mutex ink_writes;
Mutex other_writes;

Mutex& WritesOf(std::string_view name) {
  if (name == AmountOfPaper) return paper_writes;
  if (name == AmountOfInk) return ink_writes;
  return other_writes;
}

}  // namespace

bool WriteSupply(const char* name, const std::atomic<int>& on_hand) {
  MutexLock guard(WritesOf(name));
  return ReplaceFile(name, SupplyText(on_hand.load()), Durability::Synced);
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
