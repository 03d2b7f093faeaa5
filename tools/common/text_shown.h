// The companion programs' text toolkit: well-formed UTF-8, an escaped form of
// any text that keeps every byte apart, the columns a terminal gives a text,
// and printf-style formatting into a string. One definition for every
// companion, so that no two disagree.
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

// The code point of the well-formed sequence of `length` bytes (1 to 4) at
// the start of `text`, as Utf8Length measured it.
char32_t CodePoint(std::string_view text, size_t length);

// True for a character that is shown as nothing or that moves the text
// around it: a format character (the bidirectional controls U+202A to U+202E
// and U+2066 to U+2069, the marks U+200E and U+200F, zero-width spaces and
// joiners, U+FEFF, the soft hyphen, tags), a line or paragraph separator, or
// one the terminal cannot print (no width by wcwidth: unassigned, a
// noncharacter). Shown as it is, "U+202E ecila" would read as "alice".
bool IsHidden(char32_t c);

// The escaped form of a hidden character: "\u202e", or "\U000e0001" above
// U+FFFF.
std::string EscapedCodePoint(char32_t c);

// `text` as a report shows a name that anybody may have chosen, such as a
// file's: a backslash becomes "\\", every byte of a control character (C0
// below 0x20, DEL, C1 from U+0080 to U+009F) and every byte that is not part
// of well-formed UTF-8 becomes "\xNN", and a hidden character (IsHidden)
// becomes "\uNNNN". So a name can neither forge a line of a report, nor send
// a terminal a control sequence, nor pass for another by reordering or
// hiding its characters, and two names that differ are never shown alike.
std::string EscapedText(std::string_view text);

// The columns a terminal gives `shown`, a text with no control or hidden
// character (as EscapedText leaves it): each character's wcwidth under UTF-8,
// whatever the program's locale, so two columns for a wide (CJK) character
// and none for a combining mark. A byte that is no UTF-8 counts as one.
int Columns(std::string_view shown);

// The longest start of `shown` that takes at most `width` columns; a wide
// character that would straddle the bound is left out whole.
std::string_view CutToColumns(std::string_view shown, int width);

// `text` cut after its first `characters` characters (a byte that is no
// UTF-8 counts as one), with "…" in place of the rest; whole when it is no
// longer. So a name anybody may choose takes a bounded share of a picture.
std::string Shortened(std::string_view text, size_t characters);

// The text that printf would print for `format` and the values, whatever its
// length: nothing is ever cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvu
