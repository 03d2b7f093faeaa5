/*
 * Builds JSON text of a chosen size and measures a line's display width under a UTF-8 locale set
 * for the calling thread alone.
 */
#include "support/hostile_files.h"

#include <locale.h>

#include <cstdlib>
#include <cwchar>

namespace korvu::test {

std::string ObjectOfKeys(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return text + "}\n";
}

int TerminalColumns(const std::string& line) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return -1;
  const locale_t before = uselocale(utf8);
  // UTF-8 yields at most one wide character per byte; the extra element holds the terminator.
  std::wstring wide(line.size() + 1, L'\0');
  const size_t length = std::mbstowcs(wide.data(), line.c_str(), wide.size());
  const int columns = length == static_cast<size_t>(-1) ? -1 : wcswidth(wide.c_str(), length);
  uselocale(before);
  freelocale(utf8);
  return columns;
}

}  // namespace korvu::test
