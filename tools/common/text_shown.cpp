/*
 * Walks a byte string one UTF-8 character at a time in order to measure, cut or escape it for a
 * terminal. Utf8Length comes first: the length it returns is handed to IsControl and CodePoint,
 * which rely on it and do not check the bytes again, and the code point then goes on to IsHidden
 * or WidthOf. Where it returns 0, the loops take a single byte and go on, so malformed input
 * cannot stall them. Nothing is kept between calls but the locale WidthOf makes on first use.
 */
#include "common/text_shown.h"

#include <locale.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <utility>

namespace korvu {

// The lead byte settles the length and, for some leads, narrower bounds for the second byte; later
// bytes need only be continuations. So E0 80 80 fails, as 0x80 is below the 0xA0 that E0 demands.
// C0 and C1 are no leads, since they could only encode values below 0x80.
size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead < 0x80) return 1;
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
  // The size is tested first, so byte(1) and the loop below stay inside the text.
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
  // U+0080 to U+009F are encoded as C2 80 to C2 9F.
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
}

char32_t CodePoint(std::string_view text, size_t length) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
  };
  if (length <= 1) return length == 1 ? byte(0) : 0;
  // Indexed by length; C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  constexpr char32_t LeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = byte(0) & LeadBits[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

namespace {

// The format characters (Unicode's Cf) and the line and paragraph
// separators, as ranges of code points, first and last.
constexpr std::pair<char32_t, char32_t> HiddenRanges[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The columns of `c` by wcwidth under the UTF-8 locale, or -1 when it has
// none. The locale is the C library's built-in one and is used by this
// thread for the call only, so the program's own locale does not matter.
int WidthOf(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Without the locale every character counts as one column, and none is hidden for lack of a
  // width.
  if (utf8 == nullptr) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  return width;
}

}  // namespace

bool IsHidden(char32_t c) {
  // The search needs the ranges sorted and disjoint: it finds the first one that ends at or after
  // `c`. For U+2010 that is 2028 to 202E, which starts too late, so the table does not hide it.
  const auto* range = std::lower_bound(
      std::begin(HiddenRanges), std::end(HiddenRanges), c,
      [](const std::pair<char32_t, char32_t>& r, char32_t value) { return r.second < value; });
  if (range != std::end(HiddenRanges) && range->first <= c) return true;
  // Controls have no width either; the bound leaves them to IsControl.
  return c >= 0xA0 && WidthOf(c) < 0;
}

std::string EscapedCodePoint(char32_t c) {
  return c > 0xFFFF ? Format("\\U%08x", static_cast<unsigned>(c))
                    : Format("\\u%04x", static_cast<unsigned>(c));
}

int Columns(std::string_view shown) {
  int columns = 0;
  while (!shown.empty()) {
    const size_t length = Utf8Length(shown);
    columns += length == 0 ? 1 : std::max(WidthOf(CodePoint(shown, length)), 0);
    shown.remove_prefix(std::max<size_t>(length, 1));
  }
  return columns;
}

std::string_view CutToColumns(std::string_view shown, int width) {
  int columns = 0;
  for (size_t at = 0; at < shown.size();) {
    const size_t length = Utf8Length(shown.substr(at));
    const int more = length == 0 ? 1 : std::max(WidthOf(CodePoint(shown.substr(at), length)), 0);
    // With width 3, a second wide character would make 4 and is cut. A combining mark adds 0, so
    // it stays with the last character that fits.
    if (columns + more > width) return shown.substr(0, at);
    columns += more;
    at += std::max<size_t>(length, 1);
  }
  return shown;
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
    if (length == 0) {
      escape(text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    if (IsControl(text, length)) {
      escape(text.substr(0, length));
    } else if (const char32_t c = CodePoint(text, length); IsHidden(c)) {
      out += EscapedCodePoint(c);
    } else if (text[0] == '\\') {
      out += "\\\\";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string Shortened(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t taken = 0; at < text.size(); ++taken) {
    // Reached only while bytes remain, so "abc" cut to 3 stays whole and "abcd" becomes "abc…".
    if (taken == characters) return std::string(text.substr(0, at)) + "\u2026";
    at += std::max<size_t>(Utf8Length(text.substr(at)), 1);
  }
  return std::string(text);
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
  // A negative length, which reports an error, gives an empty string.
  if (length > 0) {
    // vsnprintf writes the NUL too; a std::string has room for it past size().
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace korvu
