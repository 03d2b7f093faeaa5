// The server's writes of the supply files.
#include <atomic>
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

}  // namespace korvu
