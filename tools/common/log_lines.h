// The lines of a job log, cut from the blocks it is read in, so that a log of
// any size is read in one block and one line of memory. A line longer than a
// bound is passed over to its line feed and reported as too long: no record
// the server writes comes near it (two names of a console line each, every
// byte escaped, fit in a few KiB).
//
// A log is read past its holes: a sparse file of terabytes that anybody with
// write access to the directory made by a seek costs no read of its zeros, so
// that no reader of a log spends its time on bytes that are not there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  // The next `bytes` bytes of the log are NUL bytes (a hole) and no line feed:
  // as Feed of them, without them.
  void Hole(off_t bytes);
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

// Where FeedLog left off.
struct LogFed {
  off_t offset = 0;     // the offset of the first byte not fed
  size_t read = 0;      // the bytes read (holes passed over are not)
  bool failed = false;  // a read failed; errno says why
};

// Feeds `lines` the bytes of the open log `fd` from `offset` up to `end`, at
// most `budget` of them read, in blocks of `block`'s size; a hole (found by
// SEEK_DATA where the file system tells) is fed as Hole() and costs nothing
// of the budget. Stops early at the file's end or at a failed read.
LogFed FeedLog(int fd, off_t offset, off_t end, size_t budget, std::vector<char>& block,
               LineSplitter& lines);

}  // namespace korvu
