#include "common/log_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvu {

void LineSplitter::Append(std::string_view part) {
  if (too_long_) return;
  if (line_.size() + part.size() > limit_) {
    too_long_ = true;
    line_.clear();
    line_.shrink_to_fit();
    return;
  }
  line_.append(part);
}

void LineSplitter::End() {
  sink_(++number_, line_, too_long_);
  line_.clear();
  too_long_ = false;
}

void LineSplitter::Feed(std::string_view block) {
  for (size_t line_feed; (line_feed = block.find('\n')) != std::string_view::npos;) {
    const std::string_view part = block.substr(0, line_feed);
    block.remove_prefix(line_feed + 1);
    // A line whole within the block goes out without a copy.
    if (line_.empty() && !too_long_ && part.size() <= limit_) {
      sink_(++number_, part, false);
      continue;
    }
    Append(part);
    End();
  }
  if (!block.empty()) Append(block);
}

void LineSplitter::Hole(off_t bytes) {
  if (bytes <= 0 || too_long_) return;
  if (static_cast<unsigned long long>(bytes) > limit_ - line_.size()) {
    too_long_ = true;
    line_.clear();
    line_.shrink_to_fit();
    return;
  }
  line_.append(static_cast<size_t>(bytes), '\0');
}

LogFed FeedLog(int fd, off_t offset, off_t end, size_t budget, std::vector<char>& block,
               LineSplitter& lines) {
  LogFed fed{offset, 0, false};
  while (fed.offset < end && fed.read < budget) {
    // ENXIO: nothing but a hole from here to the end. EINVAL and the like: a
    // file system that cannot tell, read as it is.
    const off_t data = lseek(fd, fed.offset, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
      lines.Hole(end - fed.offset);
      fed.offset = end;
      break;
    }
    if (data > fed.offset) {
      const off_t hole_end = std::min(data, end);
      lines.Hole(hole_end - fed.offset);
      fed.offset = hole_end;
      continue;
    }
    // Up to the next hole at most, so that no block reads the zeros of one.
    off_t until = end;
    if (data == fed.offset) {
      const off_t hole = lseek(fd, fed.offset, SEEK_HOLE);
      if (hole > fed.offset) until = std::min(until, hole);
    }
    const size_t want = static_cast<size_t>(std::min<off_t>(
        until - fed.offset, static_cast<off_t>(std::min(block.size(), budget - fed.read))));
    const ssize_t n = pread(fd, block.data(), want, fed.offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fed.failed = true;
      break;
    }
    if (n == 0) break;
    lines.Feed(std::string_view(block.data(), static_cast<size_t>(n)));
    fed.offset += n;
    fed.read += static_cast<size_t>(n);
  }
  return fed;
}

void LineSplitter::Finish() {
  // A line over the bound has left line_ empty, so only the flag shows that it is pending.
  if (!line_.empty() || too_long_) End();
}

}  // namespace korvu
