// Text helpers that several parts of Korvu share: the comparison of keywords
// and the reading of a leading decimal integer. Pure functions of their text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvu {

// Keyword comparison: the whole word, ignoring ASCII case.
bool IsKeyword(std::string_view word, std::string_view keyword);

// Reads a decimal integer at the start of `text` as "%d" does: leading white
// space, one optional sign, then digits up to the first other character.
// Empty when no digit follows. A value beyond the range of int saturates one
// past it (INT_MAX + 1 or INT_MIN - 1), so that it never passes for an int.
std::optional<long long> LeadingInteger(std::string_view text);

// `text` with every control byte (below 0x20, and 0x7f) written as \xNN and
// every backslash as \\, so that a line typed at a console cannot pass for
// another line of the journal.
std::string EscapeControls(std::string_view text);

}  // namespace korvu
