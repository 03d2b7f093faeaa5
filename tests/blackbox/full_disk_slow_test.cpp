// A full disk: korvu works in a small tmpfs that is then filled to the last
// page. Nothing it writes meanwhile can be stored, and none of its files is
// emptied or cut: the supply files, the registry, the board and the job log
// keep their last whole content. No line prints and no sheet or refill step
// is charged while a supply file is behind the board: printing waits, and
// standard error says which file and why. Once there is room again the work
// goes on and the files end exact; a disk still full after a minute ends the
// job, and the exit comes a minute after the end of input, not later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/small_tmpfs.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

void AppendFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

TEST(FullDiskTest, PrintingWaitsForTheSupplyFilesAndNothingIsLost) {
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

  // The disk fills during the first sheet's second: the sheet is used but
  // "paper.txt" cannot be written, so line 11 waits.
  size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  const std::string ten_lines = "2980\n100\n0\n1\nprinting\nalice\n2\n22\n0\n";
  ASSERT_TRUE(korvu.WaitForBoard([&](const std::string& b) { return b == ten_lines; }));
  Fill(dir / "filler");
  ASSERT_TRUE(korvu.WaitForOutput(
      "korvu: paper.txt cannot be written (No space left on device): printing waits\n", mark));
  // The next job waits in the queue behind it.
  const size_t queued = korvu.Mark();
  korvu.SendLine("alice b.txt");
  ASSERT_TRUE(korvu.WaitForOutput("current ti = ", queued));
  // A Reg and a Del that cannot be stored, each followed by a refused Reg
  // that shows it has ended.
  for (const char* command : {"Admin Reg carol", "Admin Del bob"}) {
    EXPECT_EQ(korvu.Ask(command), "") << command;
    const size_t asked = korvu.Mark();
    ASSERT_TRUE(WaitFor(
        [&] { return korvu.Ask("Admin Reg alice") != "User Manager is accessing now\n\n"; }));
    ASSERT_TRUE(korvu.WaitForOutput("Reject command!\n", asked));
  }
  EXPECT_EQ(korvu.OutputSince(mark).find("Queue change"), std::string::npos) << "line 11 waits";
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2980");
  EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\nbob\n");
  EXPECT_EQ(ReadFile(dir / "DisplayContent.txt"), ten_lines);
  // The supply file is tried again and again, each try with a temporary of
  // its own for a moment; none stays.
  EXPECT_TRUE(WaitFor([&] { return !HasTemporary(dir); }));

  // Room again: the sheet's number is written at once, line 11 prints, and
  // the waiting job after it; the files end exact.
  ASSERT_EQ(unlink((dir / "filler").c_str()), 0);
  ASSERT_TRUE(korvu.WaitForOutput("korvu: paper.txt is written again\n", mark));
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

// Still full a minute after the sheet that could not be written: the job
// ends with what it used, and the exit follows a minute after the end of
// input (the retries of the end share that minute) with status 1, naming the
// number "paper.txt" should hold. The job log sits a few bytes short of a
// page's end, so each record is cut there: each is taken back whole, and the
// log keeps only whole lines.
TEST(FullDiskTest, StillFullAfterAMinuteEndsTheJobAndTheRun) {
  TempDir dir;
  if (const std::string why = MountSmallTmpfs(dir.path()); !why.empty()) {
    GTEST_SKIP() << "no small tmpfs: " << why;
  }
  Unmount unmount{dir.path()};
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", Lines(11, "ab"));
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.starts_with("2980\n100\n0\n1\nprinting\n"); }));
  // With the start's, the command's and the job's accepted records written
  // by now, the log is padded. Lines that are no record are passed over by
  // every reader of the log.
  constexpr size_t Page = 4096, Room = 8;
  const size_t size = ReadFile(dir / "jobs.log").size();
  const size_t pad = (2 * Page - Room - size % Page) % Page;
  AppendFile(dir / "jobs.log", std::string(pad - 1, '-') + "\n");
  const std::string log = ReadFile(dir / "jobs.log");
  ASSERT_EQ(log.size() % Page, Page - Room);
  Fill(dir / "filler");
  ASSERT_TRUE(korvu.WaitForOutput("printing waits\n", mark));
  korvu.CloseInput();
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(korvu.WaitForExit(120s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 90s) << "a minute in all";
  const std::string said = korvu.OutputSince(mark);
  for (const char* text :
       {"korvu: paper.txt cannot be written (No space left on device): the job is stopped\n",
        "paper.txt could not be written: it should hold 99\n",
        "jobs.log could not be written: 2 records lost\n"}) {
    EXPECT_NE(said.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2980");
  EXPECT_EQ(ReadFile(dir / "jobs.log"), log);
  EXPECT_FALSE(HasTemporary(dir));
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
// during it: it adds no further step until the file is written, and the end
// of input meanwhile waits for it; once there is room the refill goes on to
// its end and Korvu exits with the number it shows in the file.
TEST(FullDiskTest, RefillWaitsForRoomAndEndsBeforeTheExit) {
  TempDir dir;
  if (const std::string why = MountSmallTmpfs(dir.path()); !why.empty()) {
    GTEST_SKIP() << "no small tmpfs: " << why;
  }
  Unmount unmount{dir.path()};
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "80");
  WriteFile(dir / "ink.txt", "3000");
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  korvu.SendLine("Admin A4 20");
  ASSERT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "3000\n80\n0\n0\nRecharging\n"; }));
  Fill(dir / "filler");
  ASSERT_TRUE(korvu.WaitForOutput(
      "korvu: paper.txt cannot be written (No space left on device): the refill waits\n", mark));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "80");

  korvu.CloseInput();
  ASSERT_EQ(unlink((dir / "filler").c_str()), 0);
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
  EXPECT_NE(korvu.OutputSince(mark).find("korvu: paper.txt is written again\n"), std::string::npos);
  EXPECT_FALSE(HasTemporary(dir));
}

}  // namespace
}  // namespace korvu::test
