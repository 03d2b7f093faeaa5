// The lines of a job log, cut from the blocks it is read in, so that a log of
// any size is read in one block and one line of memory. A line longer than a
// bound is passed over to its line feed and reported as too long: no record
// the server writes comes near it (two names of a console line each, every
// byte escaped, fit in a few KiB).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvu {

// The bound of a line of jobs.log, its line feed not counted.
constexpr size_t LogLineLimit = size_t{64} << 10;

class LineSplitter {
 public:
  // Called with each line's number (from 1) and its text without the line
  // feed; `too_long` when it held more than the bound, its text then empty.
  using Sink = std::function<void(long long number, std::string_view text, bool too_long)>;

  LineSplitter(size_t limit, Sink sink) : limit_(limit), sink_(std::move(sink)) {}

  // The next bytes of the log.
  void Feed(std::string_view block);
  // The end of the log: a last line without its line feed is passed on.
  void Finish();

 private:
  void Append(std::string_view part);
  void End();

  size_t limit_;
  Sink sink_;
  std::string line_;  // the part of a line that began in an earlier block
  bool too_long_ = false;
  long long number_ = 0;
};

}  // namespace korvu
