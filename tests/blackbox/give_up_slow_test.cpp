// Work that cannot go on: the hand-over of a job cannot be written (the
// exchange file is a directory). The board says so at once and the hand-over
// is tried again until it works; at the end of input Korvu waits a minute
// for it, then names the job it drops on the console and exits with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(GiveUpTest, HandOverThatCannotBeWrittenIsRetriedThenDroppedAtTheEnd) {
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", "ab\n");
  const std::string exchange = dir / "ProcessExchange.txt";
  ASSERT_EQ(mkdir(exchange.c_str(), 0755), 0);
  KorvuProcess korvu(dir.path());

  size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) {
        return b == "3000\n100\n0\n1\nwaiting\nalice\n1\n2\n0\nProcessExchange.txt is unknown.";
      },
      std::chrono::seconds(5)));
  ASSERT_EQ(rmdir(exchange.c_str()), 0);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2998\n99\n0\n0\nwaiting\nProcessExchange.txt is unknown.";
  }));

  ASSERT_EQ(unlink(exchange.c_str()), 0);
  ASSERT_EQ(mkdir(exchange.c_str(), 0755), 0);
  mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.starts_with("2998\n99\n0\n1\nwaiting\nalice\n"); }));
  const auto ended = std::chrono::steady_clock::now();
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(std::chrono::seconds(90)), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - ended, std::chrono::seconds(60));
  const std::string said = korvu.OutputSince(mark);
  EXPECT_TRUE(said.ends_with("\nJob dropped: alice a.txt\n")) << said;
  EXPECT_EQ(said.find("Job dropped"), said.rfind("Job dropped")) << said;
  EXPECT_EQ(korvu.Board(), "2998\n99\n0\n0\nwaiting\nProcessExchange.txt is unknown.");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "99");
}

}  // namespace
}  // namespace korvu::test
