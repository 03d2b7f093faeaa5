/*
 * Collects a line byte by byte, storing at most MaxLine bytes however long the input runs.
 */
#include "console/line_reader.h"

#include "base/figures.h"

namespace korvu {

LineRead ReadConsoleLine(std::FILE* in, std::string& line) {
  line.clear();
  size_t length = 0;
  bool any = false;
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    any = true;
    if (c == '\n') break;
    if (length++ < MaxLine) line += static_cast<char>(c);
  }
  // A bare line feed also sets `any`, so an empty line is returned as Line.
  if (!any) return LineRead::End;
  if (length > MaxLine) {
    line.clear();
    return LineRead::TooLong;
  }
  line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));
  return LineRead::Line;
}

}  // namespace korvu
