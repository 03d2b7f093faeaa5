#include "base/supply_file.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/figures.h"
#include "base/files.h"
#include "base/text.h"

namespace korvu {
std::optional<int> ReadSupply(const char* name) { return SupplyIn(OpenRegularFile(name).get()); }

std::optional<int> SupplyIn(std::FILE* file) {
  if (file == nullptr) return std::nullopt;
  // A number in this format never needs more than a few dozen bytes; leading
  // white space is allowed, so read a generous block.
  char buffer[4096];
  const size_t n = std::fread(buffer, 1, sizeof buffer, file);
  const std::optional<long long> value = LeadingInteger(std::string_view(buffer, n));
  if (!value || *value > INT_MAX || *value < INT_MIN) return std::nullopt;
  return static_cast<int>(*value);
}

std::string SupplyText(int amount) { return std::to_string(amount); }

}  // namespace korvu
