// Bad input that needs a job to be printing, which takes a sheet's second.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The board turns into a directory in the middle of a job: the job prints to
// its end and uses what it needs, the supply files keep up, and the first
// rewrite after the directory has gone shows it all.
TEST(BadBoardTest, BoardTurnedDirectoryWhileAJobPrints) {
  StockedDir dir;
  WriteFile(dir / "a.txt", Lines(11, "ab"));
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "2980\n100\n0\n1\nprinting\nalice\n2\n22\n0\n"; }));
  // The engine may put a new board in place between the two steps.
  const std::string board = dir / "DisplayContent.txt";
  ASSERT_TRUE(
      WaitFor([&] { return unlink(board.c_str()) == 0 && mkdir(board.c_str(), 0755) == 0; }));
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  struct stat st;
  ASSERT_EQ(stat(board.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2978");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "98");
  EXPECT_EQ(ListDir(dir / "Print").size(), 1u);

  ASSERT_EQ(rmdir(board.c_str()), 0);
  EXPECT_EQ(korvu.Ask("Admin Show UserList"), "");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2978\n98\n0\n0\nwaiting\nUserList : \n\t\t\t\talice";
  }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

}  // namespace
}  // namespace korvu::test
