// The registry stays whole: a removal or registration killed at any moment,
// and a reader beside them, find "User.txt" as it was before the change or as
// it is after it, never empty, torn or half rewritten.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/workdir.h"
#include "users/users.h"

namespace korvu {
namespace {

using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

// Large enough that a rewrite takes several writes of the file.
std::string Registry() {
  std::string registry;
  for (int i = 0; i < 3000; ++i) registry += "user" + std::to_string(i) + "\n";
  return registry;
}

// Removes bob and registers him again, over and over: the registry is always
// `without` or `without` plus "bob\n".
[[noreturn]] void RemoveAndRegisterForever(int ready_fd) {
  bool told = false;
  for (;;) {
    DelUser("bob");
    AddUser("bob");
    if (!told) told = write(ready_fd, "r", 1) == 1;
  }
}

TEST(RegistryCrashTest, KilledAtRandomMomentsTheRegistryIsOldOrNew) {
  ScopedWorkdir dir;
  const std::string without = Registry();
  const std::string with = without + "bob\n";
  WriteFile("User.txt", with);
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      RemoveAndRegisterForever(ready[1]);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never ran a whole round";
    close(ready[0]);
    // The moment of the kill is what varies; nothing is waited for here.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int wstatus;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    const std::string registry = ReadFile("User.txt");
    ASSERT_TRUE(registry == without || registry == with)
        << "round " << round << ": " << registry.size() << " bytes";
    const std::string copy = ReadFile("copy_userdata.txt");
    ASSERT_EQ(copy, without) << "round " << round;
  }
}

TEST(RegistryCrashTest, ReaderBesideTheCommandsSeesAWholeRegistry) {
  ScopedWorkdir dir;
  const std::string without = Registry();
  const std::string with = without + "bob\n";
  WriteFile("User.txt", with);
  std::atomic<bool> done{false};
  std::thread commands([&] {
    for (int i = 0; i < 100; ++i) {
      DelUser("bob");
      AddUser("bob");
    }
    done.store(true);
  });
  int reads = 0;
  while (!done.load()) {
    const std::string registry = ReadFile("User.txt");
    ++reads;
    if (registry != without && registry != with) {
      ADD_FAILURE() << "read " << reads << ": " << registry.size() << " bytes";
      break;
    }
  }
  commands.join();
  EXPECT_EQ(ReadFile("User.txt"), with);
}

}  // namespace
}  // namespace korvu
