// Korvu under a limit on its threads: with none to spare beside the console
// thread's, or none for a worker, it starts, answers, refuses what needs a
// thread without a word and without leaving a busy flag set, and the
// operator's signals still end its input and then stop it. A scheduler that
// cannot be started leaves its job queued and blocks no request; the start
// is tried again by the next accepted job and once the input has ended.
//
// The limit is RLIMIT_NPROC, which counts the tasks of a real user and does
// not bind root: korvu runs as a user that only this test process runs as,
// with a limit counted from the threads an idle Korvu keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Threads of an idle Korvu, the sanitizer's own included.
long IdleThreads() {
  TempDir dir;
  KorvuProcess idle(dir.path());
  return idle.StatusField("Threads");
}

// A launcher that runs korvu in `dir` as a user that only this test process
// runs as; nothing, with the reason in `why`, when that cannot be done here.
std::optional<std::vector<std::string>> OwnUser(const TempDir& dir, std::string& why) {
  if (geteuid() != 0) {
    why = "needs root, to run korvu as a user of its own (the limit does not bind root)";
    return std::nullopt;
  }
  if (RunProgram({"prlimit", "--version"}).status != 0) {
    why = "no prlimit";
    return std::nullopt;
  }
  // Unique to this test process, so that tests run in parallel never count
  // each other's tasks.
  const uid_t user = 0x40000000u + static_cast<uid_t>(getpid());
  std::optional<std::vector<std::string>> launcher = UnprivilegedLauncher(dir.path(), user);
  if (!launcher) why = "setpriv cannot run korvu as another user";
  return launcher;
}

// `as_user` with room for `tasks` tasks of its user. Only the soft limit is
// set, so that the user may raise it again (root without CAP_SYS_RESOURCE
// may not change the limits of another user's process).
std::vector<std::string> WithRoom(std::vector<std::string> as_user, long tasks) {
  as_user.insert(as_user.begin(), {"prlimit", "--nproc=" + std::to_string(tasks) + ":"});
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer needs a task of its own at the exit, which the limit does
  // not leave; the other tests check leaks.
  as_user.insert(as_user.begin(), {"env", WithoutLeakCheck()});
#endif
  return as_user;
}

void WriteServerFiles(const TempDir& dir) {
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", "ab\n");
}

// The first signal ends the input; korvu then waits for a console that does
// not read to take its replies, until the second signal stops it at once.
void FirstEndsInputSecondStops(KorvuProcess& korvu) {
  korvu.PauseOutput();
  std::string lines;
  for (int i = 0; i < 6000; ++i) lines += "Admin\n";  // 156 kB of replies
  korvu.Send(lines);
  ASSERT_TRUE(WaitFor([&] {
    return korvu.UnreadInput() == 0 && korvu.UnreadOutput() >= 65536 - 1024;
  })) << korvu.UnreadInput()
      << " bytes unread by korvu, " << korvu.UnreadOutput() << " of its own unread";
  korvu.Kill(SIGINT);
  ASSERT_TRUE(WaitFor([&] { return korvu.StatusField("ShdPnd") == 0; })) << "signal not taken";
  EXPECT_EQ(korvu.WaitForExit(std::chrono::milliseconds(300)), -1)
      << "ended before its console had read";
  const auto sent = std::chrono::steady_clock::now();
  korvu.Kill(SIGTERM);
  EXPECT_EQ(korvu.WaitForExit(std::chrono::seconds(1)), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
}

TEST(ThreadLimitTest, WithoutThreadsToSpareKorvuServesAndStops) {
  const long idle = IdleThreads();
  ASSERT_GT(idle, 1);
  struct Case {
    const char* name;
    long spare;  // threads beyond an idle Korvu's
  };
  const Case cases[] = {
      {"no thread beside the console's", -1},
      {"no thread for a worker", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteServerFiles(dir);
    std::string why;
    const std::optional<std::vector<std::string>> as_user = OwnUser(dir, why);
    if (!as_user) GTEST_SKIP() << why;
    KorvuProcess korvu(dir.path(), true, WithRoom(*as_user, idle + c.spare));
    EXPECT_EQ(korvu.Output(), "Korvu is started!!\nYou can input commnad\n\n");
    EXPECT_EQ(korvu.StatusField("Threads"), idle + c.spare);

    // Each command that needs a worker is dropped, and its busy flag with
    // it: the second of a kind is not refused as busy.
    for (const char* line : {"alice a.txt", "alice a.txt", "Admin A4 5", "Admin A4 5",
                             "Admin Reg bob", "Admin Reg bob"}) {
      EXPECT_EQ(korvu.Ask(line), "") << line;
    }
    EXPECT_EQ(korvu.Ask("cancel"), "Current Print is stopping\n\n");
    EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
    EXPECT_EQ(korvu.Board(), "3000\n100\n0\n0\nwaiting\n");
    EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\n");
    FirstEndsInputSecondStops(korvu);
  }
}

TEST(ThreadLimitTest, SchedulerThatCannotStartBlocksNoRequest) {
  const long idle = IdleThreads();
  ASSERT_GT(idle, 1);
  TempDir dir;
  WriteServerFiles(dir);
  std::string why;
  const std::optional<std::vector<std::string>> as_user = OwnUser(dir, why);
  if (!as_user) GTEST_SKIP() << why;
  // Room for the request's worker alone.
  KorvuProcess korvu(dir.path(), true, WithRoom(*as_user, idle + 1));
  const std::string no_scheduler =
      "current ti = 0\n\ncan't create thread :[Resource temporarily unavailable]";

  size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Preprocess Success\nRP: 1, RI: 2\n" + no_scheduler, mark));
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "3000\n100\n0\n1\nwaiting\nalice\n1\n2\n0\n"; }));
  // Once the worker has ended, the next request is taken and tries again.
  ASSERT_TRUE(WaitFor([&] { return korvu.StatusField("Threads") == idle; }));
  mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Preprocess Success\nRP: 1, RI: 2\n" + no_scheduler, mark));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "3000\n100\n0\n2\nwaiting\nalice\n1\n2\n0\nalice\n1\n2\n0\n";
  }));

  // With threads to spare again, the end of input starts the scheduler, and
  // both jobs print.
  std::vector<std::string> raise = *as_user;
  raise.insert(raise.end(), {"prlimit", "--pid=" + std::to_string(korvu.pid()),
                             "--nproc=" + std::to_string(idle + 16) + ":"});
  ASSERT_EQ(RunProgram(raise).status, 0);
  mark = korvu.Mark();
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  const std::string since = korvu.OutputSince(mark);
  EXPECT_TRUE(since.starts_with("data lobby start\n\ndata lobby tid - ")) << since;
  EXPECT_TRUE(since.ends_with(",end - 2\nQueue change\nQueue change\n")) << since;
  EXPECT_EQ(Occurrences(korvu.Output(), "Please try again later..."), 0u);
  EXPECT_EQ(korvu.Board(), "2996\n98\n0\n0\nwaiting\n");
  EXPECT_EQ(ListDir(dir / "Print").size(), 2u);
}

}  // namespace
}  // namespace korvu::test
