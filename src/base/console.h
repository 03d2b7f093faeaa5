// The console: standard output, shared by the dispatcher's replies and the
// workers' traces. Each text is written whole and flushed at once, because the
// console may be a pipe or a file that an operator's log follows. Once the
// reader of a pipe has gone away, every text is dropped (the process ignores
// SIGPIPE), and Korvu goes on serving.
#pragma once

#include <string_view>

namespace korvu {

void ConsolePrint(std::string_view text);

// A reply or trace printed as a line: `text` and one more line feed. Most of
// the console's texts end in a line feed of their own, so an empty line
// follows them.
void ConsoleLine(std::string_view text);

}  // namespace korvu
