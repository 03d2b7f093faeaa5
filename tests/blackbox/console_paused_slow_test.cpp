// A console whose reader pauses for half a minute while jobs print and lines
// keep arriving: nothing waits for it. Every job prints, and once the input
// has ended, the second signal ends Korvu at once, its console still unread.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(ConsolePausedTest, JobsPrintAndTheSecondSignalStopsWhileNobodyReads) {
  StockedDir dir;
  const std::string sheet = Lines(10, "ab");  // one sheet, 20 units: a second
  WriteFile(dir / "a.txt", sheet);
  KorvuProcess korvu(dir.path());
  korvu.PauseOutput();

  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += "Admin\n";
  const auto paused = std::chrono::steady_clock::now();
  int jobs = 0;
  while (std::chrono::steady_clock::now() - paused < std::chrono::seconds(30)) {
    korvu.SendLine("alice a.txt");
    korvu.Send(burst);
    ++jobs;
    const std::string done =
        std::to_string(3000 - 20 * jobs) + "\n" + std::to_string(100 - jobs) + "\n0\n0\nwaiting\n";
    ASSERT_TRUE(korvu.WaitForBoard([&](const std::string& b) {
      return b == done && ListDir(dir / "Print").size() == static_cast<size_t>(jobs);
    })) << "job "
        << jobs;
  }
  EXPECT_GE(korvu.UnreadOutput(), 65536 - 1024);

  korvu.Kill(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return korvu.StatusField("ShdPnd") == 0; }));
  // Nothing is left to do but to print to a console that does not read.
  EXPECT_EQ(korvu.WaitForExit(std::chrono::milliseconds(300)), -1);
  const auto second = std::chrono::steady_clock::now();
  korvu.Kill(SIGTERM);
  EXPECT_EQ(korvu.WaitForExit(std::chrono::seconds(1)), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - second, std::chrono::seconds(1));

  const std::vector<std::string> outputs = ListDir(dir / "Print");
  ASSERT_EQ(outputs.size(), static_cast<size_t>(jobs));
  for (const std::string& name : outputs) {
    EXPECT_EQ(ReadFile(dir / ("Print/" + name)), sheet + "\n") << name;
  }
  EXPECT_EQ(ReadFile(dir / "paper.txt"), std::to_string(100 - jobs));
  EXPECT_EQ(ReadFile(dir / "ink.txt"), std::to_string(3000 - 20 * jobs));
}

}  // namespace
}  // namespace korvu::test
