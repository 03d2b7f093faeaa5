// The registry commands at the console, as an operator meets them.
#include <gtest/gtest.h>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test runs first, because with a tail longer than the text the subtraction would wrap
  // around.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(UsersTest, RegisteredUserPrintsAtOnceRemovedUserCannot) {
  TempDir dir;
  WriteFile(dir / "report.txt", "hello\n");
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Ask("alice report.txt"), "alice is not exist in User DB.\n");

  korvu.SendLine("Admin  Reg alice");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& board) {
    return EndsWith(board, "\nalice is succesfully registered.");
  }));
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\n");
  // Accepted and handed to the measurement, whose trace may come with it.
  EXPECT_EQ(korvu.Ask("alice report.txt").find("not exist"), std::string::npos);

  // The registration's worker may still hold its flag a moment after its
  // board: the removal is typed again until the console takes it.
  EXPECT_TRUE(WaitFor([&] { return korvu.Ask("Admin del alice").empty(); }));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir / "User.txt").empty(); }));
  EXPECT_EQ(ReadFile(dir / "copy_userdata.txt"), "");
  EXPECT_NE(korvu.Ask("alice report.txt").find("alice is not exist in User DB.\n"),
            std::string::npos);
}

TEST(UsersTest, RefusedRegLeavesTheNextOneFree) {
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  KorvuProcess korvu(dir.path());
  // Taken before the command goes out, so that the wait and the final check cover everything
  // printed from here on.
  const size_t mark = korvu.Mark();
  korvu.SendLine("Admin Reg alice");
  ASSERT_TRUE(korvu.WaitForOutput("Reject command!\n", mark));
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& board) { return EndsWith(board, "\nalice is already registered."); }));
  // The refusal shows only once the command has let go of its flag.
  EXPECT_EQ(korvu.Ask("Admin Reg bob"), "");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& board) {
    return EndsWith(board, "\nbob is succesfully registered.");
  }));
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\nbob\n");
  EXPECT_EQ(korvu.OutputSince(mark).find("accessing"), std::string::npos);
}

TEST(UsersTest, ListOnTheBoard) {
  TempDir dir;
  WriteFile(dir / "User.txt", "Alice\n  Bob Smith\n");
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Ask("admin show userlist"), "");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& board) {
    // Names are split at white space and indentation is dropped, so the second line of the file
    // gives two entries, Bob and Smith.
    return board == "0\n0\n0\n0\nwaiting\nUserList : \n\t\t\t\tAlice\n\t\t\t\tBob\n\t\t\t\tSmith";
  }));
}

}  // namespace
}  // namespace korvu::test
