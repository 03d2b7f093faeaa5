/*
 * Cuts console input into lines under one shared length rule, whether pulled byte by byte from a
 * stream or pushed in pieces, where an unfinished line waits in the assembler for the next call.
 */
#include "console/line_reader.h"

#include "base/figures.h"

namespace korvu {
namespace {

// The rule for a line read whole: `line` holds its first MaxLine bytes and
// `length` counts them all.
LineRead Finished(std::string& line, size_t length) {
  if (length > MaxLine) {
    line.clear();
    return LineRead::TooLong;
  }
  line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));
  return LineRead::Line;
}

}  // namespace

LineRead ReadConsoleLine(std::FILE* in, std::string& line) {
  line.clear();
  size_t length = 0;
  bool any = false;
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    any = true;
    if (c == '\n') break;
    // Bytes past the limit are counted but not stored: a 300-byte line keeps 264 and is then
    // reported TooLong.
    if (length++ < MaxLine) line += static_cast<char>(c);
  }
  // A lone line feed sets `any` too, so an empty line is not taken for the end.
  if (!any) return LineRead::End;
  return Finished(line, length);
}

LineAssembler::Lines LineAssembler::Add(std::string_view bytes) {
  Lines lines;
  for (const char c : bytes) {
    if (c != '\n') {
      any_ = true;
      if (length_++ < MaxLine) line_ += c;
      continue;
    }
    const LineRead read = Finished(line_, length_);
    lines.emplace_back(read, std::move(line_));
    // A moved-from string has unspecified contents, so it is emptied before the next line.
    line_.clear();
    length_ = 0;
    any_ = false;
  }
  return lines;
}

LineAssembler::Lines LineAssembler::Finish() {
  if (!any_) return {};
  // The line feed isn't counted, so a last line of exactly 264 bytes still passes.
  return Add("\n");
}

}  // namespace korvu
