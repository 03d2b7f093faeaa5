// The lines korvu-report cuts from the blocks of a job log: a line split
// across blocks comes out whole, a line over the bound is passed over to its
// line feed, and a last line without its line feed still counts.
#include "common/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvu {
namespace {

TEST(ReportLogLinesTest, LinesWholeAcrossBlocksAndBounded) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    const char* lines;  // "number:text" each, "number:<long>" for a line over the bound
  } cases[] = {
      {"no bytes", {}, ""},
      {"one line", {"abc\n"}, "1:abc "},
      {"no line feed at the end", {"abc\nde"}, "1:abc 2:de "},
      {"an empty line", {"a\n\nb\n"}, "1:a 2: 3:b "},
      {"split across three blocks", {"ab", "cd", "e\nf\n"}, "1:abcde 2:f "},
      {"a line feed alone in a block", {"ab", "\n", "c\n"}, "1:ab 2:c "},
      {"at the bound", {"12345678\n"}, "1:12345678 "},
      {"over the bound", {"123456789\nok\n"}, "1:<long> 2:ok "},
      {"over the bound across blocks", {"12345", "67890", "1\nok"}, "1:<long> 2:ok "},
      {"over the bound at the end", {"ok\n123456789"}, "1:ok 2:<long> "},
      {"at the bound across blocks", {"1234", "5678", "\n"}, "1:12345678 "},
  };
  for (const Case& c : cases) {
    std::string lines;
    LineSplitter splitter(8, [&](long long number, std::string_view text, bool too_long) {
      lines += std::to_string(number) + ":" + (too_long ? "<long>" : std::string(text)) + " ";
    });
    for (const std::string& block : c.blocks) splitter.Feed(block);
    splitter.Finish();
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace korvu
