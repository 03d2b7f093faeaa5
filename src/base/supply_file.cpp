#include "base/supply_file.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/figures.h"
#include "base/files.h"
#include "base/text.h"

namespace korvu {
// A number in this format never needs more than a few dozen bytes; leading
// white space is allowed, so a generous block is read.
constexpr size_t SupplyReadLimit = 4096;

std::optional<int> ReadSupply(const char* path) {
  const ReadText read = ReadAll(OpenRegularDescriptor(path), SupplyReadLimit);
  if (read.failed) return std::nullopt;
  return SupplyOf(read.text);
}

std::optional<int> SupplyOf(std::string_view text) {
  const std::optional<long long> value = LeadingInteger(text);
  if (!value || *value > INT_MAX || *value < INT_MIN) return std::nullopt;
  return static_cast<int>(*value);
}

std::string SupplyText(int amount) { return std::to_string(amount); }

}  // namespace korvu
