// Reading the console: one line at a time, bounded.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvu {

enum class LineRead {
  Line,     // `line` holds the line, without its line feed
  TooLong,  // the line had more than 264 characters; it was read to its end and dropped
  End,      // end of input or a read error; nothing was read
};

// Reads the next line of `in`. A last line without a line feed is a line like
// any other. The text handed on ends at its first NUL byte, as any C text
// would; the length limit counts every byte.
LineRead ReadConsoleLine(std::FILE* in, std::string& line);

// The same lines, for a console whose bytes come in pieces of any size (an
// attached console's socket): the lines each piece completes, by the same
// rule.
class LineAssembler {
 public:
  using Lines = std::vector<std::pair<LineRead, std::string>>;

  // The lines that `bytes` ends, in order (Line or TooLong each).
  Lines Add(std::string_view bytes);
  // At the end of the console's input: its last line, when it had no line
  // feed.
  Lines Finish();

 private:
  std::string line_;   // the line so far, at most 264 characters of it
  size_t length_ = 0;  // every byte of it
  bool any_ = false;   // a byte of the line has come
};

}  // namespace korvu
