// Whether a Korvu serves a directory, as the companion programs ask it: from
// the lock on korvu.lock alone, never from what the file holds, and without
// taking or disturbing the lock.
#include "base/server_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/lock_holder.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::LockHolder;
using test::ReadFile;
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
