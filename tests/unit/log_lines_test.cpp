// The lines korvu-report cuts from the blocks of a job log: a line split
// across blocks comes out whole, a line over the bound is passed over to its
// line feed, and a last line without its line feed still counts. A hole of
// a sparse log is its NUL bytes, shown here as "_".
#include "common/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvu {
namespace {

TEST(ReportLogLinesTest, LinesWholeAcrossBlocksAndBounded) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;  // "hole N": a hole of N bytes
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
      {"a hole within a line", {"ab", "hole 3", "c\nd\n"}, "1:ab___c 2:d "},
      {"a hole at the end, no line feed", {"a\n", "hole 2"}, "1:a 2:__ "},
      {"a hole over the bound", {"a\nb", "hole 1099511627776", "c\nok\n"}, "1:a 2:<long> 3:ok "},
      {"holes that add up past the bound", {"hole 4", "hole 5", "\nok\n"}, "1:<long> 2:ok "},
  };
  for (const Case& c : cases) {
    std::string lines;
    LineSplitter splitter(8, [&](long long number, std::string_view text, bool too_long) {
      std::string shown = too_long ? "<long>" : std::string(text);
      std::replace(shown.begin(), shown.end(), '\0', '_');
      lines += std::to_string(number) + ":" + shown + " ";
    });
    for (const std::string& block : c.blocks) {
      if (block.starts_with("hole ")) {
        splitter.Hole(std::stoll(block.substr(5)));
      } else {
        splitter.Feed(block);
      }
    }
    splitter.Finish();
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace korvu
