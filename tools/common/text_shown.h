// The companion programs' text toolkit: well-formed UTF-8, an escaped form of
// any text that keeps every byte apart, and printf-style formatting into a
// string. One definition for every companion, so that no two disagree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvu {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to
// 4), or 0 when there is none: a stray continuation byte, a lead byte cut
// short, an overlong form, a surrogate or a code point above U+10FFFF.
size_t Utf8Length(std::string_view text);

// True when the well-formed sequence of `length` bytes at the start of
// `text` (as Utf8Length measures it) is a control character: C0 (below
// 0x20), DEL or C1 (U+0080 to U+009F).
bool IsControl(std::string_view text, size_t length);

// `text` as a report shows a name that anybody may have chosen, such as a
// file's: a backslash becomes "\\", and every byte of a control character
// (C0 below 0x20, DEL, C1 from U+0080 to U+009F) and every byte that is not
// part of well-formed UTF-8 becomes "\xNN". So a name can neither forge a
// line of a report nor send a terminal a control sequence, and two names
// that differ are never shown alike.
std::string EscapedText(std::string_view text);

// The text that printf would print for `format` and the values, whatever its
// length: nothing is ever cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvu
