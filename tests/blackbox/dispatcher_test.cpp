// Every console reply of the dispatcher, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Compares the dispatcher's answers with the exact text expected. The fixture fills a directory
// with a registry and several kinds of directory entry, then starts one process on it per test.
// Its tests send lines through Ask, or through SendLine and a Mark when the output of several
// lines is judged together. The registry tests build their own directory, because they delete,
// lock or replace "User.txt".
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "User.txt", "alice\nBob Smith\n  carol\n");
    WriteFile(dir_ / "report.txt", "hello\n");
    WriteFile(dir_ / "my report.txt", "hello\n");
    ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
    // The target is relative and exists beside the link, so a refusal of "link.txt" can't come
    // from a dangling link.
    ASSERT_EQ(symlink("report.txt", (dir_ / "link.txt").c_str()), 0);
    // Nothing opens the fifo for writing, so a plain blocking open for reading would hang instead
    // of giving a reply.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    korvu_ = std::make_unique<KorvuProcess>(dir_.path());
  }

  TempDir dir_;
  // Declared after dir_, so it is destroyed first and the process object is gone before its
  // directory.
  std::unique_ptr<KorvuProcess> korvu_;
};

// All cases share one process, so each line has to be one that is refused and leaves the next case
// unaffected. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass as a valid amount.
TEST_F(DispatcherTest, RepliesAtOnce) {
  const std::string not_in_db = " is not exist in User DB.\n";
  struct Case {
    const char* line;
    std::string reply;
  } cases[] = {
      {"Admin", "Wrong Command. Try again\n\n"},
      {"ADMIN   ", "Wrong Command. Try again\n\n"},
      {"Admin Foo", "Wrong Command.Try Again.\n(Show, Reg, Del, Ink, A4)\n\n"},
      {"Admin Regs bob", "Wrong Command.Try Again.\n(Show, Reg, Del, Ink, A4)\n\n"},
      {"Admin Show", "Wrong Command.Try Again.\n(ex.\"Admin Show UserList\" \n\n"},
      {"Admin Show UserList ", "Wrong Command.Try Again.\n(ex.\"Admin Show UserList\" \n\n"},
      {"Admin Show Users", "Wrong Command.Try Again.\n(ex.\"Admin Show UserList\" \n\n"},
      {"Admin Reg", "Wrong Command. Try again\n\n"},
      {"Admin Del ", "Wrong Command. Try again\n\n"},
      {"Admin A4 0", "Range of A4 is 1 to 100\n\n"},
      {"Admin A4 -5", "Range of A4 is 1 to 100\n\n"},
      {"Admin A4 101", "Range of A4 is 1 to 100\n\n"},
      {"Admin A4 lots", "Range of A4 is 1 to 100\n\n"},
      {"Admin A4", "Range of A4 is 1 to 100\n\n"},
      {"Admin A4 4294967297", "Range of A4 is 1 to 100\n\n"},
      {"Admin Ink 3001", "Range of Ink is 1 to 3000\n\n"},
      {"Admin ink 0", "Range of Ink is 1 to 3000\n\n"},
      {"", "\n" + not_in_db},
      {"   ", "\n" + not_in_db},
      {"nobody report.txt", "nobody" + not_in_db},
      {"Alice report.txt", "Alice" + not_in_db},
      // "Bob" is registered (the line "Bob Smith" holds two names); there is
      // no file "Smith".
      {"Bob Smith", "File is not exist!\n\n"},
      {"carol report.txt ", "File is not exist!\n\n"},
      {"alice", "Wrong Command.Please input filename.\n\n"},
      {"alice ", "Wrong Command.Please input filename.\n\n"},
      {"alice missing.txt", "File is not exist!\n\n"},
      {"alice report.txt ", "File is not exist!\n\n"},
      {"alice ./report.txt", "File is not exist!\n\n"},
      {"alice folder", "File is not exist!\n\n"},
      {"alice link.txt", "File is not exist!\n\n"},
      {"alice fifo", "File is not exist!\n\n"},
      {"alice  report.txt", "File is not exist!\n\n"},
      {"cancelled report.txt", "cancelled" + not_in_db},
  };
  for (const Case& c : cases) EXPECT_EQ(korvu_->Ask(c.line), c.reply) << '"' << c.line << '"';
}

// No job has been sent here, so the reply doesn't depend on something being printed.
TEST_F(DispatcherTest, CancelInAnyCaseIsAnsweredAlways) {
  for (const char* line : {"cancel", "CANCEL", "Cancel now"}) {
    EXPECT_EQ(korvu_->Ask(line), "Current Print is stopping\n\n") << line;
  }
}

TEST_F(DispatcherTest, LongLinesAreRefusedWhole) {
  const size_t mark = korvu_->Mark();
  // 265 characters: the tail "port.txt" must never be handled as a line.
  korvu_->SendLine("alice " + std::string(251, ' ') + "report.txt");
  // This reply marks the end: once it is there, the comparison below covers all that the long line
  // produced, including any stray second answer.
  korvu_->SendLine("Admin");
  ASSERT_TRUE(korvu_->WaitForOutput("Wrong Command. Try again\n\n", mark));
  EXPECT_EQ(korvu_->OutputSince(mark),
            "Command is too long (at most 264 characters)\n\nWrong Command. Try again\n\n");
  // 264 characters reach the dispatcher.
  EXPECT_EQ(korvu_->Ask("Admin Foo" + std::string(255, 'x')),
            "Wrong Command.Try Again.\n(Show, Reg, Del, Ink, A4)\n\n");
}

TEST_F(DispatcherTest, AcceptedCommandsGetNoReply) {
  // Each is accepted and handed to its worker; the dispatcher says nothing.
  EXPECT_EQ(korvu_->Ask("Admin A4 1"), "");
  // The A4 refill may still be running, so the command is sent anew on each try until the answer
  // is no longer the busy text.
  EXPECT_TRUE(
      WaitFor([&] { return korvu_->Ask("Admin ink 3000") != "Printer is charging now\n\n"; }));
}

TEST(DispatcherRegistryTest, MissingRegistryIsCreatedAndUserNotFound) {
  TempDir dir;
  KorvuProcess korvu(dir.path());
  // Must succeed, so the test also relies on "User.txt" being there once the process object is
  // built.
  ASSERT_EQ(unlink((dir / "User.txt").c_str()), 0);
  EXPECT_EQ(korvu.Ask("alice report.txt"), "alice is not exist in User DB.\n");
  EXPECT_TRUE(PathExists(dir / "User.txt"));
  EXPECT_EQ(ReadFile(dir / "User.txt"), "");
}

TEST(DispatcherRegistryTest, UnreadableRegistryIsReportedAndKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  // Locked before the start, so Korvu has to come up with a registry it can't read.
  ASSERT_EQ(chmod((dir / "User.txt").c_str(), 0), 0);
  KorvuProcess korvu(dir.path());
  EXPECT_EQ(korvu.Ask("alice report.txt"), "Fopen failed miserably\n\n");
  // Makes the file readable again for the check that the failed lookup didn't empty or replace it.
  chmod((dir / "User.txt").c_str(), 0644);
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\n");
}

TEST(DispatcherRegistryTest, RegistryAsDirectoryCannotBeOpened) {
  TempDir dir;
  KorvuProcess korvu(dir.path());
  ASSERT_EQ(unlink((dir / "User.txt").c_str()), 0);
  // mkdir fails on a name that exists, hence the unlink first.
  ASSERT_EQ(mkdir((dir / "User.txt").c_str(), 0755), 0);
  EXPECT_EQ(korvu.Ask("alice report.txt"), "Fopen failed miserably\n\n");
}

}  // namespace
}  // namespace korvu::test
