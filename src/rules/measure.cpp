/*
 * Finds the part of a piece that prints and counts its ink, and turns line counts into sheets and
 * seconds.
 */
#include "rules/measure.h"

#include <algorithm>

#include "base/figures.h"

namespace korvu {

std::string_view PrintedPart(std::string_view piece) {
  const size_t width = std::min(piece.size(), size_t{PrintWidth});
  size_t i = 0;
  while (i < width && piece[i] != '\r' && piece[i] != '\n' && piece[i] != '\0') ++i;
  return piece.substr(0, i);
}

int InkOf(std::string_view printed) {
  return static_cast<int>(printed.size() - std::count(printed.begin(), printed.end(), ' '));
}

// Dividing first avoids the int overflow that adding LinesPerSheet - 1 could cause near INT_MAX.
int PagesFor(int lines) { return lines / LinesPerSheet + (lines % LinesPerSheet != 0 ? 1 : 0); }

int PrintSeconds(int lines) { return lines / LinesPerSheet; }

}  // namespace korvu
