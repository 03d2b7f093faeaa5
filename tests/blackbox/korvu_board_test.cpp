// The korvu-board binary: --once as scripts use it, and the live view in a
// real terminal (tmux) beside a running korvu.
//
// Beside a running korvu, boards are also written here, the way the server
// replaces its board: a whole file renamed over it. Its status record then
// no longer goes with the board, so the viewer shows such a board alone, as
// it shows the board of a Korvu that writes no record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rules/status_format.h"
#include "support/korvu_process.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/tmux_pane.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Replaces the board of `dir` as the server does: whole, by a rename.
void PublishBoard(const std::string& dir, const std::string& text) {
  const std::string temporary = dir + "/.DisplayContent.txt.by-test";
  WriteFile(temporary, text);
  ASSERT_EQ(rename(temporary.c_str(), (dir + "/DisplayContent.txt").c_str()), 0);
}

// Replaces the status record of `dir` as the server does, with the one the
// Korvu `pid` writes now with the board "2560\n87\n0\n2\nprinting\n..." of
// alice's job, 2 of 3 sheets printed, and bob's.
void PublishStatus(const std::string& dir, pid_t pid) {
  StatusRecord record;
  record.pid = pid;
  record.time = std::chrono::system_clock::now();
  record.state_text = "printing";
  record.paper = 87;
  record.ink = 2560;
  StatusJob alice;
  alice.user = "alice";
  alice.file = "report.txt";
  alice.sheets = 3;
  alice.ink = 120;
  alice.sheets_used = 2;
  alice.ink_used = 80;
  alice.started = record.time;
  StatusJob bob;
  bob.slot = 1;
  bob.user = "bob";
  bob.file = "b.txt";
  bob.sheets = 1;
  bob.ink = 5;
  record.queue = {alice, bob};
  const std::string temporary = dir + "/.status.json.by-test";
  WriteFile(temporary, StatusText(record));
  ASSERT_EQ(rename(temporary.c_str(), (dir + "/status.json").c_str()), 0);
}

// What the viewer shows as the time of the board in `dir`.
std::string ChangedLine(const std::string& dir) {
  struct stat st;
  if (stat((dir + "/DisplayContent.txt").c_str(), &st) != 0) return "<no board>";
  std::tm local{};
  localtime_r(&st.st_mtim.tv_sec, &local);
  char text[64];
  std::strftime(text, sizeof text, "Changed   %Y-%m-%d %H:%M:%S", &local);
  return text;
}

TEST(BoardOnceTest, PrintsTheBoardOrSaysWhyNot) {
  const std::string title = "Korvu board of ";
  struct Case {
    const char* name;
    bool served;                       // a Korvu holds the directory's lock
    std::optional<std::string> board;  // nothing: no board file at all
    int status;
    std::string out;  // after the title line
    std::string err;  // after "korvu-board: no readable board in DIR: "
  } cases[] = {
      {"after start-up", true, "3000\n100\n0\n0\nwaiting\n", 0,
       "\n"
       "State     waiting\n"
       "Ink       [##############################]  3000 / 3000 units\n"
       "Paper     [##############################]   100 / 100 sheets\n"
       "Headroom  100 sheets, 3000 ink units, 5 free slots\n"
       "Refill    no Admin A4 (full), no Admin Ink (full)\n"
       "Changed   2027-01-15 08:00:00\n"
       "\n"
       "Queue     empty\n"
       "\n"
       "Message   (none)\n",
       ""},
      {"five jobs", true,
       "2000\n50\n0\n5\nprinting\n"
       "alice\n3\n120\n2\nbob\n1\n5\n0\ncarol\n2\n40\n0\nBob Smith\n4\n8\n0\ndave\n0\n0\n0\n"
       "Queue is full",
       0,
       "\n"
       "State     printing\n"
       "Ink       [####################..........]  2000 / 3000 units\n"
       "Paper     [###############...............]    50 / 100 sheets\n"
       "Headroom  42 sheets, at least 1827 ink units, 0 free slots\n"
       "Refill    up to Admin A4 50, up to Admin Ink 1000\n"
       "Changed   2027-01-15 08:00:00\n"
       "\n"
       "Queue     5 of 5 slots, 8 s of printing left\n"
       "Slot  User              Sheets     Ink  Printed  Progress        Left\n"
       "   0  alice                  3     120        2  [######....]     1 s\n"
       "   1  bob                    1       5        0  [..........]     1 s\n"
       "   2  carol                  2      40        0  [..........]     2 s\n"
       "   3  Bob Smith              4       8        0  [..........]     4 s\n"
       "   4  dave                   0       0        0  [##########]     0 s\n"
       "\n"
       "Message\n"
       "Queue is full\n",
       ""},
      // A board a killed Korvu left behind: its state is no longer so.
      {"negative supplies, stopped", false, "-20\n-1\n0\n0\nwating\n", 0,
       "\n"
       "State     STOPPED (Korvu is not running; the board said wating)\n"
       "Ink       [..............................]   -20 / 3000 units  OUT\n"
       "Paper     [..............................]    -1 / 100 sheets  OUT\n"
       "Headroom  -1 sheets, -20 ink units, 5 free slots\n"
       "Refill    up to Admin A4 100, up to Admin Ink 3000\n"
       "Changed   2027-01-15 08:00:00\n"
       "\n"
       "Queue     empty\n"
       "\n"
       "Message   (none)\n",
       ""},
      {"message with % and line breaks", true,
       "250\n8\n0\n0\nwaiting\nPaper is low: 100%s %d\n\n  Reject command!", 0,
       "\n"
       "State     waiting\n"
       "Ink       [##............................]   250 / 3000 units  LOW\n"
       "Paper     [##............................]     8 / 100 sheets  LOW\n"
       "Headroom  8 sheets, 250 ink units, 5 free slots\n"
       "Refill    up to Admin A4 92, up to Admin Ink 2750\n"
       "Changed   2027-01-15 08:00:00\n"
       "\n"
       "Queue     empty\n"
       "\n"
       "Message\n"
       "Paper is low: 100%s %d\n"
       "\n"
       "  Reject command!\n",
       ""},
      {"cut in the middle", true, "3000\n100\n0\n2\nprinting\nalice\n3\n120\n1\nbob\n1\n", 1, "",
       "cut short at line 12\n"},
      {"empty", false, "", 1, "", "the board file is empty\n"},
      {"missing", false, std::nullopt, 1, "", "there is no DisplayContent.txt\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::optional<LockHolder> korvu;
    if (c.served) korvu.emplace(dir.path());
    const std::string board = dir / "DisplayContent.txt";
    if (c.board) {
      WriteFile(board, *c.board);
      const timespec when[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, board.c_str(), when, 0), 0);
    }
    const ProgramRun run =
        RunProgram({KORVU_BOARD_BINARY, "--once", "--dir", dir.path()}, ".", {"TZ=UTC0"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.status == 0 ? title + dir.path() + "\n" + c.out : "") << c.name;
    EXPECT_EQ(run.err,
              c.err.empty() ? "" : "korvu-board: no readable board in " + dir.path() + ": " + c.err)
        << c.name;
    std::vector<std::string> files;
    if (c.board) files.push_back("DisplayContent.txt");
    if (c.served) files.push_back("korvu.lock");
    EXPECT_EQ(ListDir(dir.path()), files) << c.name << ": the viewer writes nothing";
  }
}

// A board planted as a link to a file the viewer may read and its planter
// may not is never read, and no problem quotes what a board file holds: the
// viewer's words reach whoever looks at its screen.
TEST(BoardOnceTest, NeitherFollowsALinkNorQuotesTheFile) {
  TempDir outside;
  WriteFile(outside / "private", "root:secret\n2\n0\n0\nwaiting\n");
  ASSERT_EQ(chmod((outside / "private").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool link;
    const char* problem;
  } cases[] = {
      {"a link to a private file", true, "the board is a symbolic link, not followed"},
      {"a copy of it", false, "line 1 is not a number"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string board = dir / "DisplayContent.txt";
    if (c.link) {
      ASSERT_EQ(symlink((outside / "private").c_str(), board.c_str()), 0);
    } else {
      WriteFile(board, ReadFile(outside / "private"));
    }
    const ProgramRun run = RunProgram({KORVU_BOARD_BINARY, "--once", "--dir", dir.path()});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "korvu-board: no readable board in " + dir.path() + ": " + c.problem + "\n")
        << c.name;
  }
}

TEST(BoardOnceTest, ReadsTheCurrentDirectoryByDefault) {
  TempDir dir;
  WriteFile(dir / "DisplayContent.txt", "1\n2\n0\n0\nwaiting\n");
  const ProgramRun run = RunProgram({KORVU_BOARD_BINARY, "--once"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with(
      "Korvu board of .\n\nState     STOPPED (Korvu is not running; the board said waiting)\n"))
      << run.out;

  const ProgramRun wrong = RunProgram({KORVU_BOARD_BINARY, "--dir"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err,
            "usage: korvu-board [--once] [--dir DIR]\n"
            "       korvu-board --help | --version\n");
}

TEST(BoardLiveTest, FollowsKorvuAndItsBoard) {
  TempDir root;
  const std::string dir = root / "work";
  TmuxPane pane({KORVU_BOARD_BINARY, "--dir", dir}, 80, 24);
  const std::string title = "Korvu board of " + dir;

  // Started before its directory exists: it says so, and keeps looking.
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) {
        return rows == Screen({title, "", "No board yet: there is no DisplayContent.txt.",
                               "The screen fills in when Korvu writes DisplayContent.txt."},
                              24);
      },
      "that there is no board yet"));

  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFile(dir + "/paper.txt", "5");
  WriteFile(dir + "/ink.txt", "-20");
  auto korvu = std::make_unique<KorvuProcess>(dir);
  // From the status record written with the first board: the headroom is
  // exact, and never below 0.
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) {
        return rows == Screen({title, "", "State     waiting",
                               "Ink       [..............................]   -20 / 3000 units  OUT",
                               "Paper     [#.............................]     5 / 100 sheets  LOW",
                               "Headroom  5 sheets, 0 ink units (short by 20), 5 free slots",
                               "Refill    up to Admin A4 95, up to Admin Ink 3000",
                               ChangedLine(dir), "", "Queue     empty", "", "Message   (none)"},
                              24);
      },
      "the start-up board"));

  PublishBoard(dir,
               "2680\n88\n0\n2\nprinting\nalice\n3\n120\n1\nbob\n1\n5\n0\n"
               "Paper is low\n  100%s sure");
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) {
        return rows ==
               Screen({title, "", "State     printing",
                       "Ink       [##########################....]  2680 / 3000 units",
                       "Paper     [##########################....]    88 / 100 sheets",
                       "Headroom  85 sheets, at least 2555 ink units, 3 free slots",
                       "Refill    up to Admin A4 12, up to Admin Ink 320", ChangedLine(dir), "",
                       "Queue     2 of 5 slots, 3 s of printing left",
                       "Slot  User              Sheets     Ink  Printed  Progress        Left",
                       "   0  alice                  3     120        1  [###.......]     2 s",
                       "   1  bob                    1       5        0  [..........]     1 s", "",
                       "Message", "Paper is low", "  100%s sure"},
                      24);
      },
      "the printing board"));

  // The next sheet: progress and the supplies move on.
  PublishBoard(dir, "2560\n87\n0\n2\nprinting\nalice\n3\n120\n2\nbob\n1\n5\n0\n");
  EXPECT_TRUE(
      pane.WaitForRow(11, "   0  alice                  3     120        2  [######....]     1 s"));
  EXPECT_TRUE(pane.WaitForRow(3, "Ink       [#########################.....]  2560 / 3000 units"));
  EXPECT_TRUE(pane.WaitForRow(14, "Message   (none)"));

  // A status record of this Korvu that goes with that board, renamed into
  // place alone: the watch sees it, and the screen shows what it adds.
  PublishStatus(dir, korvu->pid());
  EXPECT_TRUE(pane.WaitForRow(
      8, "Printing  report.txt for alice: 2 of 3 sheets, 80 of 120 ink units used"));
  EXPECT_EQ(pane.Rows().at(5), "Headroom  85 sheets, 2515 ink units, 3 free slots");
  EXPECT_EQ(pane.Rows().at(12),
            "   0  alice             report.txt                 3     120        2     1 s");

  // Korvu killed: its board says "printing" for ever, the viewer says what
  // is so. The next Korvu's first board shows it runs again.
  korvu->Kill(SIGKILL);
  korvu->WaitForExit();
  korvu.reset();
  EXPECT_TRUE(
      pane.WaitForRow(2, "State     STOPPED (Korvu is not running; the board said printing)"));
  EXPECT_EQ(pane.Rows().at(11),
            "   0  alice                  3     120        2  [######....]     1 s");
  korvu = std::make_unique<KorvuProcess>(dir);
  EXPECT_TRUE(pane.WaitForRow(2, "State     waiting"));
  PublishBoard(dir, "2560\n87\n0\n2\nprinting\nalice\n3\n120\n2\nbob\n1\n5\n0\n");
  EXPECT_TRUE(pane.WaitForRow(2, "State     printing"));

  // A board written in place and cut short, then none at all: the last good
  // board stays, marked.
  WriteFile(dir + "/DisplayContent.txt", "2440\n87\n0\n2\nprinting\nalice\n3\n");
  EXPECT_TRUE(pane.WaitForRow(1, "STALE: cut short at line 8; the last good board is shown"));
  EXPECT_EQ(pane.Rows().at(11),
            "   0  alice                  3     120        2  [######....]     1 s");
  ASSERT_EQ(unlink((dir + "/DisplayContent.txt").c_str()), 0);
  EXPECT_TRUE(
      pane.WaitForRow(1, "STALE: there is no DisplayContent.txt; the last good board is shown"));
  PublishBoard(dir, "3000\n100\n0\n0\nwaiting\n");
  EXPECT_TRUE(pane.WaitForRow(9, "Queue     empty"));
  EXPECT_EQ(pane.Rows().at(1), "");

  // A smaller terminal: the gauges shrink and the footer moves up.
  pane.Resize(60, 12);
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) {
        return rows == Screen({title, "", "State     waiting",
                               "Ink       [################]  3000 / 3000 units",
                               "Paper     [################]   100 / 100 sheets",
                               "Headroom  100 sheets, 3000 ink units, 5 free slots",
                               "Refill    no Admin A4 (full), no Admin Ink (full)",
                               ChangedLine(dir), "", "Queue     empty", "", "Message   (none)"},
                              12);
      },
      "the board at 60 by 12"));

  pane.SendKeys("q");
  EXPECT_TRUE(WaitFor([&] { return pane.ExitStatus().has_value(); })) << "q did not quit";
  EXPECT_EQ(pane.ExitStatus(), 0);
  EXPECT_EQ(ListDir(dir),
            (std::vector<std::string>{"DisplayContent.txt", "Print", "User.txt", "ink.txt",
                                      "jobs.log", "korvu.lock", "paper.txt", "status.json"}));
}

}  // namespace
}  // namespace korvu::test
