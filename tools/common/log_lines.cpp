/*
 * Cuts the blocks of a log into numbered lines for the sink. Feed passes on a line within one
 * block directly, unless it is over the bound. A line that spans blocks gathers in line_ until End
 * sends it.
 */
#include "common/log_lines.h"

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

void LineSplitter::Finish() {
  // A line over the bound has left line_ empty, so only the flag shows that it is pending.
  if (!line_.empty() || too_long_) End();
}

}  // namespace korvu
