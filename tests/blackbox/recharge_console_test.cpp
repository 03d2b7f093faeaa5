// Refills that are refused or cannot count the supplies: answered at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(RechargeRefusalTest, BeyondCapacityIsRefused) {
  TempDir dir;
  WriteFile(dir / "paper.txt", "80");
  WriteFile(dir / "ink.txt", "2999");
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Ask("Admin A4 25"), "");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& board) {
    return board == "2999\n80\n0\n0\nwaiting\nCannot execute command.";
  }));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "80");
}

TEST(RechargeRefusalTest, MissingSupplyFileLeavesTheNextRefillFree) {
  TempDir dir;
  KorvuProcess korvu(dir.path());
  ASSERT_EQ(unlink((dir / "ink.txt").c_str()), 0);
  const size_t mark = korvu.Mark();
  korvu.SendLine("Admin A4 5");
  ASSERT_TRUE(korvu.WaitForOutput("Can't count current paper & ink\n\n", mark));
  EXPECT_EQ(korvu.Board(), "0\n0\n0\n0\nwaiting\n");
  // Accepted at once, not "Printer is charging now".
  WriteFile(dir / "ink.txt", "0");
  EXPECT_EQ(korvu.Ask("Admin Ink 5"), "");
}

}  // namespace
}  // namespace korvu::test
