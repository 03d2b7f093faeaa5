/*
 * Compares keywords, reads a leading integer and escapes control bytes, keeping no state between
 * calls. Each char becomes an unsigned char before it reaches a <cctype> function, which is
 * undefined for other negative values.
 */
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace korvu {

bool IsKeyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(word[i])) !=
        std::tolower(static_cast<unsigned char>(keyword[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<long long> LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  constexpr long long above = static_cast<long long>(INT_MAX) + 1;
  constexpr long long below = static_cast<long long>(INT_MIN) - 1;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // The clamp at -below (2147483649) runs at each digit, so value * 10 + 9 stays far inside long
    // long however many digits follow. "-9999999999" is clamped at its tenth digit and returns
    // -2147483649; without the sign, the return line lowers it to 2147483648.
    value = std::min(value * 10 + (text[i] - '0'), -below);
  }
  return negative ? std::max(-value, below) : std::min(value, above);
}

std::string EscapeControls(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace korvu
