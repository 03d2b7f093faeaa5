#include "state/supply_file.h"

#include <algorithm>
#include <climits>
#include <string>

#include "state/files.h"
#include "state/state.h"
#include "state/text.h"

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

std::optional<int> ReadSupply(const char* name) {
  File file = OpenRegularFile(name);
  if (!file) return std::nullopt;
  // A number in this format never needs more than a few dozen bytes; leading
  // white space is allowed, so read a generous block.
  char buffer[4096];
  const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
  const std::optional<long long> value = LeadingInteger(std::string_view(buffer, n));
  if (!value || *value > INT_MAX || *value < INT_MIN) return std::nullopt;
  return static_cast<int>(*value);
}

void AddToSupply(std::atomic<int>& on_hand, int change) {
  int value = on_hand.load();
  int sum;
  do {
    const long long wide = static_cast<long long>(value) + change;
    sum = static_cast<int>(std::clamp<long long>(wide, INT_MIN, INT_MAX));
  } while (!on_hand.compare_exchange_weak(value, sum));
}

std::string SupplyText(int amount) { return std::to_string(amount); }

bool WriteSupply(const char* name, const std::atomic<int>& on_hand) {
  MutexLock guard(WritesOf(name));
  return ReplaceFile(name, SupplyText(on_hand.load()), Durability::Synced);
}

}  // namespace korvu
