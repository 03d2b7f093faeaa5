// Work that cannot go on: the hand-over of a job cannot be written (the
// exchange file is a directory). The board says so at once and the hand-over
// is tried again until it works; at the end of input Korvu waits a minute
// for it, then names the job it drops on the console and exits with status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// Runs `sleep` as `user` until killed; its pid.
pid_t SleeperAs(uid_t user) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string id = std::to_string(user);
    execlp("setpriv", "setpriv", ("--reuid=" + id).c_str(), ("--regid=" + id).c_str(),
           "--clear-groups", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// No thread can be started when the first job is admitted, so there is no
// scheduler: the console says so, and the start is tried again until a
// thread can be had. The limit is the count of tasks of korvu's user
// (RLIMIT_NPROC), a user that only this test runs as: sleepers of that user
// take all the room but one thread, the request's worker.
TEST(GiveUpTest, SchedulerThatCannotBeStartedIsRetried) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run korvu as a user of its own";
  constexpr uid_t User = 64999;
  constexpr int Tasks = 12;
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", "ab\n");
  std::optional<std::vector<std::string>> launcher = UnprivilegedLauncher(dir.path(), User);
  if (!launcher) GTEST_SKIP() << "no way to run korvu as another user";
  launcher->insert(launcher->begin(), {"prlimit", "--nproc=" + std::to_string(Tasks)});
  KorvuProcess korvu(dir.path(), true, *launcher);
  const long threads = korvu.StatusField("Threads");
  ASSERT_GT(threads, 0);
  std::vector<pid_t> sleepers;
  for (long i = threads + 1; i < Tasks; ++i) sleepers.push_back(SleeperAs(User));
  ASSERT_TRUE(WaitFor([&] {
    for (const pid_t sleeper : sleepers) {
      if (ReadFile("/proc/" + std::to_string(sleeper) + "/comm") != "sleep\n") return false;
    }
    return true;
  }));

  const size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  EXPECT_TRUE(korvu.WaitForOutput("\ncan't create thread :[Resource temporarily unavailable]", mark,
                                  std::chrono::seconds(5)));
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "3000\n100\n0\n1\nwaiting\nalice\n1\n2\n0\n"; }));
  for (const pid_t sleeper : sleepers) {
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
  }
  EXPECT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "2998\n99\n0\n0\nwaiting\n"; }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

}  // namespace
}  // namespace korvu::test
