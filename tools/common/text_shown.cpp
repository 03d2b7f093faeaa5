/*
 * Walks text one UTF-8 sequence at a time and rewrites whatever could be misread on a terminal.
 * EscapedText drives the other two scanning functions: Utf8Length measures the sequence at the
 * front, IsControl judges it by that length, and the loop then escapes or copies those bytes and
 * drops them from its view. Format is independent of them.
 */
#include "common/text_shown.h"

#include <cstdarg>
#include <cstdio>

namespace korvu {

size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first, since byte(1) of a lone lead byte would lie past the view. For ED
  // A0 80, A0 exceeds the bound 9F, so the answer is 0.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsControl(std::string_view text, size_t length) {
  if (length == 0 || text.size() < length) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
}

std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](std::string_view bytes) {
    constexpr char Digits[] = "0123456789abcdef";
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += Digits[byte >> 4];
      out += Digits[byte & 0xF];
    }
  };
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    // Dropping a single byte lets the scan resume at the next one: E2 followed by "A" gives
    // "\xe2A".
    if (length == 0) {
      escape(text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    if (IsControl(text, length)) {
      escape(text.substr(0, length));
    } else if (text[0] == '\\') {
      // Doubling keeps a typed "\x0a", shown as "\\x0a", apart from a real line feed.
      out += "\\\\";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string Format(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::va_list again;
  // The measuring pass uses up `values`, so the writing pass needs its own copy.
  va_copy(again, values);
  const int length = std::vsnprintf(nullptr, 0, format, values);
  va_end(values);
  std::string text;
  if (length > 0) {
    // vsnprintf writes the NUL too; a std::string has room for it past size().
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace korvu
