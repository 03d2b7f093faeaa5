// Reading the console: one line at a time, bounded.
#pragma once

#include <cstdio>
#include <string>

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

}  // namespace korvu
