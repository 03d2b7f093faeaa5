// Whether a Korvu serves a directory, as the companion programs ask it: from
// the locks alone, never from what korvu.lock holds, and without taking or
// disturbing them; and a starting Korvu's own attempt beside a serving one
// or a companion that is asking.
#include "base/server_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "support/lock_holder.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::LockFileChange;
using test::LockFileChanges;
using test::LockHolder;
using test::ManualClock;
using test::PathExists;
using test::ReadFile;
using test::ScopedWorkdir;
using test::TempDir;
using test::WriteFile;

TEST(ServerOfTest, TheLockAloneTells) {
  TempDir dir;
  const std::string lock = dir / "korvu.lock";
  ServerPresence presence = ServerOf(dir.path());
  EXPECT_EQ(presence.serving, Serving::Stopped) << "no korvu.lock";

  // A pid left by a Korvu that was killed: nobody holds the lock.
  WriteFile(lock, "4711\n");
  EXPECT_EQ(ServerOf(dir.path()).serving, Serving::Stopped);
  {
    LockHolder holder(dir.path());
    for (int ask = 0; ask < 2; ++ask) {
      presence = ServerOf(dir.path());
      EXPECT_EQ(presence.serving, Serving::Running) << "ask " << ask << ": the lock stays held";
      EXPECT_EQ(presence.pid, holder.pid());
    }
    holder.Kill();
    EXPECT_EQ(ServerOf(dir.path()).serving, Serving::Stopped) << "a kill leaves no stale lock";
  }
  EXPECT_EQ(ReadFile(lock), "4711\n") << "asking writes nothing";
}

// korvu.lock removed, renamed or replaced under a serving Korvu: the
// directory's lock still tells, though the pid is then unknown; a regular
// file in its place is trusted.
TEST(ServerOfTest, TheDirectoryTellsWhateverBecomesOfTheLockFile) {
  for (const LockFileChange& c : LockFileChanges) {
    TempDir dir;
    LockHolder holder(dir.path());
    ASSERT_TRUE(c.change(dir.path())) << c.name;
    for (int ask = 0; ask < 2; ++ask) {
      const ServerPresence presence = ServerOf(dir.path());
      EXPECT_EQ(presence.serving, c.seen ? Serving::Running : Serving::Stopped)
          << c.name << ", ask " << ask;
      EXPECT_EQ(presence.pid, 0) << c.name;
    }
    holder.Kill();
    EXPECT_NE(ServerOf(dir.path()).serving, Serving::Running) << c.name << ": after a kill";
  }
}

// A second Korvu is refused whatever became of the first one's korvu.lock,
// and creates nothing.
TEST(LockWorkingDirectoryTest, ASecondKorvuIsRefused) {
  ScopedWorkdir dir;
  LockHolder holder(dir.path());
  ManualClock clock;
  ServerLock second = LockWorkingDirectory(clock);
  EXPECT_EQ(second.outcome, ServerLock::Outcome::HeldByOther);
  EXPECT_EQ(second.holder, holder.pid()) << "korvu.lock in place names the holder";

  ASSERT_EQ(unlink((dir / "korvu.lock").c_str()), 0);
  second = LockWorkingDirectory(clock);
  EXPECT_EQ(second.outcome, ServerLock::Outcome::HeldByOther);
  EXPECT_EQ(second.holder, 0);
  EXPECT_FALSE(PathExists(dir / "korvu.lock")) << "a refused Korvu creates nothing";
  EXPECT_TRUE(clock.Sleeps().empty()) << "a serving Korvu is told at once";
}

// Companions ask with a shared lock on the directory, held for a moment: a
// Korvu starting meanwhile waits it out rather than taking it for a server,
// and says so when it never ends.
TEST(LockWorkingDirectoryTest, ACompanionAskingOnlyDelaysTheStart) {
  {
    ScopedWorkdir dir;
    const UniqueFd asking(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(flock(asking.get(), LOCK_SH), 0);
    ManualClock clock;
    const ServerLock kept = LockWorkingDirectory(clock);
    EXPECT_EQ(kept.outcome, ServerLock::Outcome::DirectoryFailed);
    EXPECT_EQ(kept.error, EWOULDBLOCK);
    EXPECT_EQ(clock.Sleeps().size(), 50u);
    EXPECT_FALSE(PathExists(dir / "korvu.lock"));
  }
  ScopedWorkdir dir;
  UniqueFd asking(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(flock(asking.get(), LOCK_SH), 0);
  ManualClock clock;
  clock.OnSleep([&asking](int n) {
    if (n == 3) asking.Reset();
  });
  // Taken: this test process serves the directory from here on.
  const ServerLock taken = LockWorkingDirectory(clock);
  EXPECT_EQ(taken.outcome, ServerLock::Outcome::Taken);
  EXPECT_EQ(clock.Sleeps(),
            (std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(2))));
  EXPECT_EQ(ReadFile(dir / "korvu.lock"), std::to_string(getpid()) + "\n");
}

TEST(ServerOfTest, ANonRegularLockFileCannotTell) {
  TempDir outside;
  WriteFile(outside / "private", "secret\n");
  struct Case {
    const char* name;
    int (*plant)(const std::string& at, const std::string& outside);
    const char* problem;
  } cases[] = {
      {"link to a file",
       [](const std::string& at, const std::string& out) {
         return symlink((out + "/private").c_str(), at.c_str());
       },
       "korvu.lock is not a regular file"},
      {"FIFO", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0644); },
       "korvu.lock is not a regular file"},
      {"directory",
       [](const std::string& at, const std::string&) { return mkdir(at.c_str(), 0755); },
       "korvu.lock is not a regular file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(c.plant(dir / "korvu.lock", outside.path()), 0) << c.name;
    const ServerPresence presence = ServerOf(dir.path());
    EXPECT_EQ(presence.serving, Serving::Unknown) << c.name;
    EXPECT_EQ(presence.problem, c.problem) << c.name;
  }
}

}  // namespace
}  // namespace korvu
