// How the companion programs take apart the texts they show: well-formed
// UTF-8, and an escaped form of any text that keeps every byte apart. One
// definition for every companion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvu {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to
// 4), or 0 when there is none: a stray continuation byte, a lead byte cut
// short, an overlong form, a surrogate or a code point above U+10FFFF.
size_t Utf8Length(std::string_view text);

// `text` as a report shows a name that anybody may have chosen, such as a
// file's: a backslash becomes "\\", and every byte of a control character
// (C0 below 0x20, DEL, C1 from U+0080 to U+009F) and every byte that is not
// part of well-formed UTF-8 becomes "\xNN". So a name can neither forge a
// line of a report nor send a terminal a control sequence, and two names
// that differ are never shown alike.
std::string EscapedText(std::string_view text);

}  // namespace korvu
