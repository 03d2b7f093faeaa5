// A full disk: korvu works in a small tmpfs that is then filled to the last
// page. Nothing it writes meanwhile can be stored, and none of its files is
// emptied or cut: the supply files, the registry and the board keep their
// last whole content, and a job waits in the queue, since its hand-over
// cannot be written. Once there is room again the job prints, and the next
// writes carry the numbers on hand, so nothing used while the disk was full
// is lost.
//
// The tmpfs is mounted in a mount namespace of this test's own (as root, or
// in a user namespace of its own otherwise), so it vanishes with the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Mounts a tmpfs of 256 KiB over `dir` where only this process sees it; an
// empty text when done, else why not.
std::string MountSmallTmpfs(const std::string& dir) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no user namespace";
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "no id maps";
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return "no mount namespace";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "no private mounts";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) return "no tmpfs";
  return "";
}

// Unmounts the tmpfs before its directory is removed.
struct Unmount {
  std::string dir;
  ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
};

// Writes `name` until the file system has no page left.
void Fill(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  const int error = errno;
  close(fd);
  ASSERT_EQ(error, ENOSPC);
}

bool HasTemporary(const TempDir& dir) {
  for (const std::string& name : ListDir(dir.path())) {
    if (name.find(".korvu-tmp.") != std::string::npos) return true;
  }
  return false;
}

TEST(FullDiskTest, NothingIsCutAndNothingUsedIsLost) {
  TempDir dir;
  if (const std::string why = MountSmallTmpfs(dir.path()); !why.empty()) {
    GTEST_SKIP() << "no small tmpfs: " << why;
  }
  Unmount unmount{dir.path()};
  WriteFile(dir / "User.txt", "alice\nbob\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", Lines(11, "ab"));
  WriteFile(dir / "b.txt", "ab\n");
  KorvuProcess korvu(dir.path());

  // The disk fills during the first sheet's second: the sheet and line 11
  // are used, but neither can be written.
  size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  const std::string ten_lines = "2980\n100\n0\n1\nprinting\nalice\n2\n22\n0\n";
  ASSERT_TRUE(korvu.WaitForBoard([&](const std::string& b) { return b == ten_lines; }));
  Fill(dir / "filler");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  // The next job waits in the queue: its hand-over cannot be written.
  mark = korvu.Mark();
  korvu.SendLine("alice b.txt");
  ASSERT_TRUE(korvu.WaitForOutput("current ti = ", mark));
  // A Reg and a Del that cannot be stored, each followed by a refused Reg
  // that shows it has ended.
  for (const char* command : {"Admin Reg carol", "Admin Del bob"}) {
    EXPECT_EQ(korvu.Ask(command), "") << command;
    mark = korvu.Mark();
    ASSERT_TRUE(WaitFor(
        [&] { return korvu.Ask("Admin Reg alice") != "User Manager is accessing now\n\n"; }));
    ASSERT_TRUE(korvu.WaitForOutput("Reject command!\n", mark));
  }
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2980");
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\nbob\n");
  EXPECT_EQ(ReadFile(dir / "DisplayContent.txt"), ten_lines);
  // The hand-over is tried again and again, each try with a temporary of
  // its own for a moment; none stays.
  EXPECT_TRUE(WaitFor([&] { return !HasTemporary(dir); }));

  // Room again: the waiting job prints, and its writes carry what the first
  // one used.
  ASSERT_EQ(unlink((dir / "filler").c_str()), 0);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2976\n97\n0\n0\nwaiting\nalice is already registered.";
  }));
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2976");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "97");
  EXPECT_EQ(korvu.Ask("Admin Reg carol"), "");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir / "User.txt") == "alice\nbob\ncarol\n"; }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

// The print directory fills up while the working directory has room: the
// output cannot be written, so the job stops at once, uses nothing it did
// not print, and the board says the output cannot be used. The job leaves
// the queue, and once there is room the next one prints.
TEST(FullDiskTest, FullPrintDirectoryStopsTheJobUnchargedAndTheNextPrints) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "Print").c_str(), 0755), 0);
  if (const std::string why = MountSmallTmpfs(dir / "Print"); !why.empty()) {
    GTEST_SKIP() << "no small tmpfs: " << why;
  }
  Unmount unmount{dir / "Print"};
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", Lines(3, "ab"));
  Fill(dir / "Print/filler");
  KorvuProcess korvu(dir.path());

  size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  const std::regex unknown("3000\n100\n0\n0\nwaiting\n\\./Print/[0-9]{14}\\.txt is unknown\\.");
  EXPECT_TRUE(
      korvu.WaitForBoard([&](const std::string& b) { return std::regex_match(b, unknown); }));
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "3000");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");

  ASSERT_EQ(unlink((dir / "Print/filler").c_str()), 0);
  mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.starts_with("2994\n99\n0\n0\nwaiting\n"); }));
  std::vector<std::string> outputs;
  for (const std::string& name : ListDir(dir / "Print")) {
    outputs.push_back(ReadFile(dir / ("Print/" + name)));
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"", Lines(3, "ab")}));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

// A refill whose writes of "paper.txt" fail, because the disk fills up
// during it, and then the end of input: Korvu does not exit with the file
// behind the board, but tries again until there is room and writes the
// number it shows.
TEST(FullDiskTest, RefillLostToAFullDiskIsWrittenBeforeTheExit) {
  TempDir dir;
  if (const std::string why = MountSmallTmpfs(dir.path()); !why.empty()) {
    GTEST_SKIP() << "no small tmpfs: " << why;
  }
  Unmount unmount{dir.path()};
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "80");
  WriteFile(dir / "ink.txt", "3000");
  KorvuProcess korvu(dir.path());
  korvu.SendLine("Admin A4 20");
  ASSERT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "3000\n80\n0\n0\nRecharging\n"; }));
  Fill(dir / "filler");
  // The refill has ended once a refused refill is answered (ink is full).
  ASSERT_TRUE(WaitFor([&] { return korvu.Ask("Admin Ink 1") == ""; }));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "80");

  korvu.CloseInput();
  ASSERT_EQ(unlink((dir / "filler").c_str()), 0);
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
  EXPECT_FALSE(HasTemporary(dir));
}

}  // namespace
}  // namespace korvu::test
