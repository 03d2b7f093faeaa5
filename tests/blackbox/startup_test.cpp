// Start-up of a working directory, the banner, and the end of input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "support/korvu_process.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(StartUpTest, EmptyDirectoryGetsItsFiles) {
  TempDir dir;
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Output(), "Korvu is started!!\nYou can input commnad\n\n");
  EXPECT_EQ(ReadFile(dir / "User.txt"), "");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "0");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "0");
  EXPECT_EQ(ReadFile(dir / "DisplayContent.txt"), "0\n0\n0\n0\nwaiting\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "Print").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), std::to_string(korvu.pid()) + "\n");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"DisplayContent.txt", "Print", "User.txt", "ink.txt",
                                      "jobs.log", "korvu.lock", "paper.txt", "status.json"}));
}

TEST(StartUpTest, ExistingFilesAreKept) {
  TempDir dir;
  WriteFile(dir / "paper.txt", "\n  100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "User.txt", "alice\nbob\n");
  ASSERT_EQ(mkdir((dir / "Print").c_str(), 0750), 0);
  WriteFile(dir / "Print/old.txt", "kept");
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Board(), "3000\n100\n0\n0\nwaiting\n");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "\n  100") << "never rewritten at start-up";
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\nbob\n");
  EXPECT_EQ(ReadFile(dir / "Print/old.txt"), "kept");
  struct stat st;
  ASSERT_EQ(stat((dir / "Print").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(StartUpTest, SupplyFileWithoutNumberCountsZeroAndStays) {
  TempDir dir;
  WriteFile(dir / "paper.txt", "plenty");
  WriteFile(dir / "ink.txt", "-20");
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Board(), "-20\n0\n0\n0\nwaiting\n");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "plenty");
}

// Only the writer's own temporaries go: a hidden file of another name is
// some user's printable file, however like a temporary it looks.
TEST(StartUpTest, StaleTemporariesOfAKilledRunAreRemoved) {
  TempDir dir;
  WriteFile(dir / ".paper.txt.korvu-tmp.99.1", "5");
  WriteFile(dir / ".report.txt.korvu-tmp.1.1", "my report\n");
  KorvuProcess korvu(dir.path());
  EXPECT_FALSE(PathExists(dir / ".paper.txt.korvu-tmp.99.1"));
  EXPECT_EQ(ReadFile(dir / ".report.txt.korvu-tmp.1.1"), "my report\n");
}

// One Korvu serves a directory. A second one touches nothing there and says
// who serves it; once the first has gone, by any exit, the next one starts.
TEST(OneKorvuTest, ASecondKorvuLeavesTheDirectoryAlone) {
  TempDir dir;
  // A pid left by an earlier run, longer than any pid: it is no lock.
  WriteFile(dir / "korvu.lock", "123456789012\n");
  auto first = std::make_unique<KorvuProcess>(dir.path());
  const std::string lock = std::to_string(first->pid()) + "\n";
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), lock);

  // What a second start-up would change: a temporary it would remove, a
  // board it would rewrite, a supply file it would create.
  WriteFile(dir / ".paper.txt.korvu-tmp.99.1", "5");
  WriteFile(dir / "DisplayContent.txt", "1\n2\n0\n0\nwaiting\n");
  ASSERT_EQ(unlink((dir / "ink.txt").c_str()), 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ProgramRun second = RunProgram({KORVU_BINARY}, dir.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "korvu: another korvu (pid " + std::to_string(first->pid()) +
                              ") is serving this directory\n");
  }
  EXPECT_EQ(ReadFile(dir / ".paper.txt.korvu-tmp.99.1"), "5");
  EXPECT_EQ(ReadFile(dir / "DisplayContent.txt"), "1\n2\n0\n0\nwaiting\n");
  EXPECT_FALSE(PathExists(dir / "ink.txt"));
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), lock);
  EXPECT_EQ(first->Ask("Admin"), "Wrong Command. Try again\n\n") << "the first one serves on";

  first->Kill(SIGKILL);
  first->WaitForExit();
  first.reset();
  KorvuProcess next(dir.path());
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), std::to_string(next.pid()) + "\n");
  EXPECT_FALSE(PathExists(dir / ".paper.txt.korvu-tmp.99.1"));
  next.CloseInput();
  EXPECT_EQ(next.WaitForExit(), 0);
  KorvuProcess after_an_exit(dir.path());
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), std::to_string(after_an_exit.pid()) + "\n");
}

// The directory's lock holds however korvu.lock is moved away or replaced:
// a second Korvu is still refused and touches nothing, and the companions
// still see the first one serving (but behind a regular file in its place).
TEST(OneKorvuTest, TheLockFileMovedAwayKeepsTheFirst) {
  for (const LockFileChange& c : LockFileChanges) {
    TempDir dir;
    KorvuProcess first(dir.path());
    ASSERT_TRUE(c.change(dir.path())) << c.name;
    const std::vector<std::string> files = ListDir(dir.path());
    const std::string log = ReadFile(dir / "jobs.log");
    const ProgramRun second = RunProgram({KORVU_BINARY}, dir.path());
    EXPECT_EQ(second.status, 1) << c.name;
    EXPECT_EQ(second.err, "korvu: another korvu is serving this directory\n") << c.name;
    EXPECT_EQ(ListDir(dir.path()), files) << c.name << ": no korvu.lock made";
    EXPECT_EQ(ReadFile(dir / "jobs.log"), log) << c.name << ": no stop for the live run";
    if (c.seen) {
      const ProgramRun report = RunProgram({KORVU_REPORT_BINARY, dir.path()});
      EXPECT_NE(report.out.find("the last run has no stop yet: Korvu serves the directory\n"),
                std::string::npos)
          << c.name << ":\n"
          << report.out;
    }
    EXPECT_EQ(first.Ask("Admin"), "Wrong Command. Try again\n\n") << c.name;
    first.CloseInput();
    EXPECT_EQ(first.WaitForExit(), 0) << c.name;
  }
}

TEST(EndOfInputTest, ExitsWithZeroAfterLastLine) {
  TempDir dir;
  KorvuProcess korvu(dir.path());
  // The last line has no line feed; it is handled all the same.
  korvu.Send("Admin");
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(korvu.Output(),
            "Korvu is started!!\nYou can input commnad\n\nWrong Command. Try again\n\n");
}

}  // namespace
}  // namespace korvu::test
