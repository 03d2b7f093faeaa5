// What a console line costs in system calls, counted by strace on a run of a
// thousand lines: a line whose first word is no registered user is answered
// with the registry's open, its fstat, two reads (the text and its end) and
// its close, besides the reply's write.
#include "support/system_calls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(SystemCallsTest, AnUnregisteredUsersLineCostsFiveCallsBesidesTheReply) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  StockedDir dir({.users = "alice\nbob\n"});
  WriteFile(dir / "report.txt", "ab\n");
  const int lines = 1000;
  const std::optional<LineCost> cost =
      SystemCallsPerLine(KORVU_BINARY, dir.path(), "ghost report.txt", lines);
  ASSERT_TRUE(cost) << "korvu did not run to its end under strace";
  EXPECT_EQ(Occurrences(cost->console, "ghost is not exist in User DB.\n"), lines);
  // Calls that a line does not make every time (a read of the input a block
  // at a time, a map of memory by a sanitizer's allocator) add a fraction of
  // a call a line; a call made for every line adds a whole one.
  const double writes = cost->by_name.count("write") ? cost->by_name.at("write") : 0;
  EXPECT_EQ(std::lround(writes), 1) << Breakdown(*cost);
  EXPECT_LE(std::lround(cost->total - writes), 5) << Breakdown(*cost);
}

}  // namespace
}  // namespace korvu::test
