// Bad input of every kind gets a clear answer, loses nothing, and leaves the
// server serving.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(BadConsoleInputTest, OddBytesAreAnsweredLikeAnyText) {
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  KorvuProcess korvu(dir.path());
  struct Case {
    const char* name;
    std::string line;
    std::string reply;
  } cases[] = {
      // The text of a line ends at a NUL byte.
      {"NUL after a keyword", std::string("Admin\0Reg bob", 13), "Wrong Command. Try again\n\n"},
      {"NUL first", std::string("\0alice a.txt", 12), "\n is not exist in User DB.\n"},
      {"invalid UTF-8 user", "\xff\xfe report.txt", "\xff\xfe is not exist in User DB.\n"},
      {"invalid UTF-8 file", "alice \xc3\x28.txt", "File is not exist!\n\n"},
      // A carriage return belongs to the word: "Admin\r" is a user name.
      {"carriage return", "Admin\r", "Admin\r is not exist in User DB.\n"},
      {"parent directory", "alice ../User.txt", "File is not exist!\n\n"},
      {"dot-slash", "alice ./User.txt", "File is not exist!\n\n"},
      {"absolute path", "alice /etc/passwd", "File is not exist!\n\n"},
      {"dot", "alice .", "File is not exist!\n\n"},
      {"dot-dot", "alice ..", "File is not exist!\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(korvu.Ask(c.line), c.reply) << c.name;
  // Still serving.
  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
}

TEST(BadConsoleInputTest, BoardAsDirectoryChangesNothingAndServes) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "DisplayContent.txt").c_str(), 0755), 0);
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Ask("Admin Foo"), "Wrong Command.Try Again.\n(Show, Reg, Del, Ink, A4)\n\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "DisplayContent.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"DisplayContent.txt", "Print", "User.txt", "ink.txt",
                                      "paper.txt"}));
}

}  // namespace
}  // namespace korvu::test
