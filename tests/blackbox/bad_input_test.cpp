// Bad input of every kind gets a clear answer, loses nothing, and leaves the
// server serving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The output files of a run, by content.
std::vector<std::string> Outputs(const TempDir& dir) {
  std::vector<std::string> contents;
  for (const std::string& name : ListDir(dir / "Print")) {
    contents.push_back(ReadFile(dir / ("Print/" + name)));
  }
  return contents;
}

TEST(BadConsoleInputTest, OddBytesAreAnsweredLikeAnyText) {
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "a.txt", "abc\n");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFile(dir / "sub/b.txt", "abc\n");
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
      // Each of these names a regular file that does exist.
      {"subdirectory", "alice sub/b.txt", "File is not exist!\n\n"},
      {"dot-slash, existing", "alice ./a.txt", "File is not exist!\n\n"},
      {"up and back in",
       "alice ../" + std::filesystem::path(dir.path()).filename().string() + "/a.txt",
       "File is not exist!\n\n"},
      {"absolute, existing", "alice " + (dir / "a.txt"), "File is not exist!\n\n"},
      {"trailing slash", "alice a.txt/", "File is not exist!\n\n"},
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
                                      "jobs.log", "korvu.lock", "paper.txt", "status.json"}));
}

TEST(BadFileTest, BinaryFilePrintsByTheReadingRule) {
  StockedDir dir;
  // 40 high bytes, a NUL inside a line, bytes of no text encoding before a
  // carriage return, and control bytes without a final line feed.
  WriteFile(dir / "blob.bin", std::string(40, '\x80') + "\n" + std::string("ab\0cd\n", 6) +
                                  "\xff\xfe\t \r\n" + "\x01\x7f");
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  korvu.SendLine("alice blob.bin");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_NE(korvu.OutputSince(mark).find("Preprocess Success\nRP: 1, RI: 37\n"), std::string::npos);
  EXPECT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "2963\n99\n0\n0\nwaiting\n"; }));
  // The 40-byte line prints its first 30 bytes and no line feed.
  EXPECT_EQ(Outputs(dir), std::vector<std::string>{std::string(30, '\x80') + "ab\n" +
                                                   "\xff\xfe\t \n" + "\x01\x7f\n"});
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2963");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "99");
}

TEST(BadFileTest, GigabyteFileIsMeasuredQuicklyAndRefusedWhileTheConsoleAnswers) {
  StockedDir dir;
  // 1 GiB of NUL bytes without a line feed, sparse: 4227331 reads of at most
  // 254 bytes, so 422734 sheets and no ink.
  const int fd = open((dir / "huge.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
  close(fd);
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  const auto start = std::chrono::steady_clock::now();
  korvu.SendLine("alice huge.txt");
  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n") << "the console answers meanwhile";
  ASSERT_TRUE(korvu.WaitForOutput("Preprocess Success\nRP: 422734, RI: 0\n", mark,
                                  std::chrono::seconds(120)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  RecordProperty("measure_ms", std::to_string(took.count()));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "3000\n100\n0\n0\nwaiting\npaper low\n  Reject command!";
  }));
  EXPECT_EQ(Outputs(dir), std::vector<std::string>{});
  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
}

TEST(BadFileTest, UnreadableFileIsReportedWhenItsTurnComes) {
  StockedDir dir;
  WriteFile(dir / "secret.txt", "abc\n");
  const std::optional<std::vector<std::string>> launcher = UnprivilegedLauncher(dir.path());
  if (!launcher) GTEST_SKIP() << "no way to run korvu where mode 000 keeps it out";
  ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0), 0);
  KorvuProcess korvu(dir.path(), true, *launcher);
  const size_t mark = korvu.Mark();
  korvu.SendLine("alice secret.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_NE(korvu.OutputSince(mark).find("Preprocess Success\nRP: 0, RI: 0\n"), std::string::npos);
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "3000\n100\n0\n0\nwaiting\nsecret.txt is not exist.";
  }));
  EXPECT_EQ(Outputs(dir), std::vector<std::string>{""});
  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
}

// A name that passed the look-up as a regular file and is then swapped for
// a link or a FIFO before its turn: the engine neither follows the link nor
// waits for a writer of the FIFO. The hand-over is held back meanwhile by an
// exchange file that cannot be written.
TEST(BadFileTest, LinkOrFifoSwappedInAfterTheLookUpIsNotFollowedNorWaitedOn) {
  struct Case {
    const char* name;
    std::function<int(const std::string&)> swap_in;
  } cases[] = {
      {"symbolic link", [](const std::string& path) { return symlink("other.txt", path.c_str()); }},
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0644); }},
  };
  for (const Case& c : cases) {
    StockedDir dir;
    WriteFile(dir / "job.txt", "abc\n");
    WriteFile(dir / "other.txt", "not for printing\n");
    ASSERT_EQ(mkdir((dir / "ProcessExchange.txt").c_str(), 0755), 0);
    KorvuProcess korvu(dir.path());
    korvu.SendLine("alice job.txt");
    ASSERT_TRUE(korvu.WaitForOutput("current ti = ")) << c.name;
    ASSERT_EQ(unlink((dir / "job.txt").c_str()), 0);
    ASSERT_EQ(c.swap_in(dir / "job.txt"), 0) << c.name;
    ASSERT_EQ(rmdir((dir / "ProcessExchange.txt").c_str()), 0);
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n")) << c.name;
    EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
      return b == "3000\n100\n0\n0\nwaiting\njob.txt is not exist.";
    })) << c.name;
    EXPECT_EQ(Outputs(dir), std::vector<std::string>{""}) << c.name;
    EXPECT_EQ(ReadFile(dir / "other.txt"), "not for printing\n") << c.name;
    korvu.CloseInput();
    EXPECT_EQ(korvu.WaitForExit(), 0) << c.name;
  }
}

// The print directory is gone, or korvu may not write in it: the job ends
// without printing, uses nothing, and the board names the file it could not
// create. Once the directory is back, the same request prints.
TEST(BadFileTest, PrintDirectoryMissingOrReadOnly) {
  struct Case {
    const char* name;
    bool unprivileged;
    std::function<int(const std::string&)> spoil, mend;
  } cases[] = {
      {"missing", false, [](const std::string& print) { return rmdir(print.c_str()); },
       [](const std::string& print) { return mkdir(print.c_str(), 0755); }},
      {"read-only", true, [](const std::string& print) { return chmod(print.c_str(), 0555); },
       [](const std::string& print) { return chmod(print.c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    StockedDir dir;
    WriteFile(dir / "a.txt", "ab\n");
    ASSERT_EQ(mkdir((dir / "Print").c_str(), 0755), 0);
    std::vector<std::string> launcher;
    if (c.unprivileged) {
      const std::optional<std::vector<std::string>> unprivileged = UnprivilegedLauncher(dir.path());
      if (!unprivileged) {
        std::cout << "skipped \"" << c.name << "\": no way to run korvu unprivileged\n";
        continue;
      }
      launcher = *unprivileged;
    }
    KorvuProcess korvu(dir.path(), true, launcher);
    ASSERT_EQ(c.spoil(dir / "Print"), 0) << c.name;
    size_t mark = korvu.Mark();
    korvu.SendLine("alice a.txt");
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << c.name;
    EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
      return std::regex_match(
          b, std::regex("3000\n100\n0\n0\nwaiting\n\\./Print/20[0-9]{12}\\.txt is unknown\\."));
    })) << c.name;
    EXPECT_EQ(ReadFile(dir / "ink.txt"), "3000") << c.name;
    EXPECT_EQ(ReadFile(dir / "paper.txt"), "100") << c.name;

    ASSERT_EQ(c.mend(dir / "Print"), 0) << c.name;
    mark = korvu.Mark();
    ASSERT_TRUE(WaitFor([&] {
      return korvu.Ask("alice a.txt").find("Please try again later...") == std::string::npos;
    }));
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << c.name;
    EXPECT_EQ(Outputs(dir), std::vector<std::string>{"ab\n"}) << c.name;
    EXPECT_EQ(ReadFile(dir / "ink.txt"), "2998") << c.name;
  }
}

}  // namespace
}  // namespace korvu::test
