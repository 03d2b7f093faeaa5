// The print engine on a manual clock, and the cancel request: output bytes,
// supplies used, the hand-back to the scheduler and the board.
#include "print/engine.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/threads.h"
#include "print/print.h"
#include "reading/measure_file.h"
#include "rules/measure.h"
#include "state/state.h"
#include "support/korvu_process.h"
#include "support/manual_clock.h"
#include "support/refill_pause.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using std::chrono::milliseconds;
using test::Lines;
using test::ListDir;
using test::ManualClock;
using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

// 2026-12-22 14:01:02 UTC.
const std::chrono::system_clock::time_point Start(std::chrono::seconds(1797948062));
constexpr char OutputAtStart[] = "Print/20261222140102.txt";

void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// The scheduler's hand-over of `name` as the only queued job, measured as
// the admission saw it, with `paper` and `ink` on hand.
void HandOver(const std::string& name, int paper = 100, int ink = 3000) {
  ASSERT_TRUE(mkdir("Print", 0755) == 0 || errno == EEXIST);
  File file = OpenSubmittedFile(name);
  const int lines = CountPaper(file.get());
  file.reset();
  const int need = CountInk(OpenSubmittedFile(name), lines);
  {
    MutexLock guard(lock);
    Queue[0] = PrintJob{"alice", PagesFor(lines), need, 0, 0, name};
    Queue[0].number = 1;
    top = 0;
    end = 1;
  }
  WriteFile("ProcessExchange.txt", name + "\n");
  now_display.paper.store(paper);
  now_display.ink.store(ink);
  WriteFile("paper.txt", std::to_string(paper));
  WriteFile("ink.txt", std::to_string(ink));
  status.printState.store(PrintRunning);
}

PrintJob Head() {
  MutexLock guard(lock);
  return Queue[0];
}

// What the engine leaves for the scheduler and the board after an end path.
void ExpectHandedBack(const char* state) {
  MutexLock guard(lock);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(end, 1) << "the scheduler removes the job, not the engine";
  EXPECT_EQ(status.printState.load(), PrintFinished);
  EXPECT_STREQ(now_display.state, state);
}

std::vector<milliseconds> Seconds(int n) {
  return std::vector<milliseconds>(n, milliseconds(1000));
}

TEST(OutputFileNameTest, FromTheLocalTime) {
  std::tm late{};
  late.tm_year = 126;
  late.tm_mon = 11;
  late.tm_mday = 22;
  late.tm_hour = 14;
  late.tm_min = 1;
  late.tm_sec = 2;
  EXPECT_EQ(OutputFileName(late), "./Print/20261222140102.txt");
  std::tm early{};
  early.tm_year = 100;
  early.tm_mday = 1;
  EXPECT_EQ(OutputFileName(early), "./Print/20000101000000.txt");
}

TEST(PrintHeadJobTest, PrintsAndUsesWhatWasMeasured) {
  using std::string;
  struct Case {
    const char* name;
    string source;
    string output;
    int ink, sheets, seconds;
  };
  const string x29(29, 'x'), x30(30, 'x');
  const Case cases[] = {
      {"29 characters", x29 + "\n", x29 + "\n", 29, 1, 0},
      {"30 characters: no line feed", x30 + "\nab\n", x30 + "ab\n", 32, 1, 0},
      {"31 characters: cut at 30", x30 + "y\nab\n", x30 + "ab\n", 32, 1, 0},
      {"300 characters: two reads", string(300, 'x') + "\n", string(60, 'x'), 60, 1, 0},
      {"254 characters: the line feed alone", string(254, 'x') + "\n", x30 + "\n", 30, 1, 0},
      {"empty lines", "\n\n\n", "\n\n\n", 0, 1, 0},
      {"spaces are copied, use no ink", "  a b  \n", "  a b  \n", 2, 1, 0},
      {"CRLF", "ab cd\r\n", "ab cd\n", 4, 1, 0},
      {"NUL at 5", string("abcde\0fgh\n", 10), "abcde\n", 5, 1, 0},
      {"tab and multi-byte", "\t\xc3\xa9\n", "\t\xc3\xa9\n", 3, 1, 0},
      {"no final line feed", "ab\ncd", "ab\ncd\n", 4, 1, 0},
      {"empty file", "", "", 0, 0, 0},
      {"10 lines: a sheet and its line feed", Lines(10, "ab"), Lines(10, "ab") + "\n", 20, 1, 1},
      {"11 lines: the last sheet has no line feed", Lines(11, "ab"),
       Lines(10, "ab") + "\n" + "ab\n", 22, 2, 1},
      {"20 lines", Lines(20, "ab"), Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n", 40, 2, 2},
  };
  UseUtc();
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", c.source);
    HandOver("job.txt");
    PrintHeadJob(clock);

    EXPECT_EQ(ListDir("Print"), std::vector<std::string>{"20261222140102.txt"}) << c.name;
    EXPECT_EQ(ReadFile(OutputAtStart), c.output) << c.name;
    const PrintJob head = Head();
    EXPECT_EQ(head.usedInk, c.ink) << c.name;
    EXPECT_EQ(head.printedPages, c.sheets) << c.name;
    EXPECT_EQ(head.usedInk, head.ink) << c.name << ": ink as measured";
    EXPECT_EQ(head.printedPages, head.pages) << c.name << ": sheets as measured";
    EXPECT_EQ(ReadFile("ink.txt"), std::to_string(3000 - c.ink)) << c.name;
    EXPECT_EQ(ReadFile("paper.txt"), std::to_string(100 - c.sheets)) << c.name;
    EXPECT_EQ(now_display.ink.load(), 3000 - c.ink) << c.name;
    EXPECT_EQ(now_display.paper.load(), 100 - c.sheets) << c.name;
    EXPECT_EQ(clock.Sleeps(), Seconds(c.seconds)) << c.name;
    ExpectHandedBack("waiting");
  }
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { UseUtc(); }

  ScopedWorkdir dir_;
  ManualClock clock_{Start};
};

TEST_F(EngineTest, SuppliesGoBelowZeroAndPrintingGoesOn) {
  WriteFile("job.txt", Lines(11, "abcdefghij"));
  HandOver("job.txt", 0, 5);
  PrintHeadJob(clock_);
  EXPECT_EQ(ReadFile("ink.txt"), "-105");
  EXPECT_EQ(ReadFile("paper.txt"), "-2");
  EXPECT_TRUE(ReadFile("DisplayContent.txt").starts_with("-105\n-2\n1\n1\nwaiting\n"));
}

TEST_F(EngineTest, SuppliesSaturateAtTheEndsOfInt) {
  WriteFile("job.txt", Lines(11, "abcdefghij"));
  HandOver("job.txt", INT_MIN, INT_MIN + 5);
  PrintHeadJob(clock_);
  EXPECT_EQ(ReadFile("ink.txt"), "-2147483648");
  EXPECT_EQ(ReadFile("paper.txt"), "-2147483648");
  EXPECT_EQ(now_display.ink.load(), INT_MIN);
  EXPECT_EQ(now_display.paper.load(), INT_MIN);
}

TEST_F(EngineTest, NameWithBlanksIsTheWholeFirstLine) {
  WriteFile("my report.txt", "x y\n");
  HandOver("my report.txt");
  WriteFile("ProcessExchange.txt", "my report.txt\nother.txt\n");
  PrintHeadJob(clock_);
  EXPECT_EQ(ReadFile(OutputAtStart), "x y\n");
}

// No request holds a longer name than a console line, so the engine reads no
// more of the exchange file than that, however long its first line.
TEST_F(EngineTest, ExchangedNameIsReadUpToOneConsoleLine) {
  WriteFile("job.txt", "ab\n");
  HandOver("job.txt");
  WriteFile("ProcessExchange.txt", std::string(1 << 20, 'n'));
  PrintHeadJob(clock_);
  EXPECT_STREQ(now_display.message, (std::string(264, 'n') + " is not exist.").c_str());
  EXPECT_EQ(ReadFile(OutputAtStart), "");
  ExpectHandedBack("waiting");
}

TEST_F(EngineTest, SourceThatCannotBeOpenedLeavesAnEmptyOutput) {
  struct Case {
    const char* name;
    void (*after_admission)();
    const char* message;
  };
  const Case cases[] = {
      {"source removed", [] { unlink("job.txt"); }, "job.txt is not exist."},
      {"source swapped for a link",
       [] {
         unlink("job.txt");
         ASSERT_EQ(symlink("other.txt", "job.txt"), 0);
       },
       "job.txt is not exist."},
      {"exchange file gone", [] { unlink("ProcessExchange.txt"); }, " is not exist."},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", Lines(3, "ab"));
    WriteFile("other.txt", Lines(3, "ab"));
    HandOver("job.txt");
    c.after_admission();
    PrintHeadJob(clock);
    EXPECT_EQ(ListDir("Print"), std::vector<std::string>{"20261222140102.txt"}) << c.name;
    EXPECT_EQ(ReadFile(OutputAtStart), "") << c.name;
    EXPECT_STREQ(now_display.message, c.message) << c.name;
    EXPECT_EQ(ReadFile("ink.txt"), "3000") << c.name;
    EXPECT_EQ(ReadFile("paper.txt"), "100") << c.name;
    EXPECT_TRUE(ReadFile("DisplayContent.txt").ends_with(std::string("\n") + c.message)) << c.name;
    ExpectHandedBack("waiting");
  }
}

TEST_F(EngineTest, TakenOutputNameWaitsForTheNextSecond) {
  ManualClock clock(Start + milliseconds(300));
  ASSERT_EQ(mkdir("Print", 0755), 0);
  WriteFile(OutputAtStart, "earlier job");
  WriteFile("job.txt", "ab\n");
  HandOver("job.txt");
  PrintHeadJob(clock);
  EXPECT_EQ(clock.Sleeps(), std::vector<milliseconds>{milliseconds(700)});
  EXPECT_EQ(ReadFile(OutputAtStart), "earlier job");
  EXPECT_EQ(ReadFile("Print/20261222140103.txt"), "ab\n");
}

TEST_F(EngineTest, MissingPrintDirectoryEndsTheJobUnprinted) {
  WriteFile("job.txt", "ab\n");
  HandOver("job.txt");
  ASSERT_EQ(rmdir("Print"), 0);
  PrintHeadJob(clock_);
  EXPECT_STREQ(now_display.message, "./Print/20261222140102.txt is unknown.");
  EXPECT_EQ(ReadFile("ink.txt"), "3000");
  EXPECT_EQ(ReadFile("paper.txt"), "100");
  ExpectHandedBack("waiting");
}

// Only a real directory "./Print" takes outputs: a link to another directory
// or to a file, or a file of that name, is as good as none.
TEST_F(EngineTest, PrintThatIsNoDirectoryOfItsOwnIsNotUsed) {
  struct Case {
    const char* name;
    int (*plant)(const std::string& outside);
  } cases[] = {
      {"link to a directory",
       [](const std::string& outside) { return symlink(outside.c_str(), "Print"); }},
      {"link to a file",
       [](const std::string& outside) {
         return symlink((outside + "/private.txt").c_str(), "Print");
       }},
      {"regular file",
       [](const std::string&) {
         WriteFile("Print", "");
         return 0;
       }},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    test::TempDir outside;
    WriteFile(outside / "private.txt", "mine\n");
    ManualClock clock(Start);
    WriteFile("job.txt", "ab\n");
    HandOver("job.txt");
    ASSERT_EQ(rmdir("Print"), 0);
    ASSERT_EQ(c.plant(outside.path()), 0) << c.name;
    PrintHeadJob(clock);
    EXPECT_STREQ(now_display.message, "./Print/20261222140102.txt is unknown.") << c.name;
    EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"private.txt"}) << c.name;
    EXPECT_EQ(ReadFile(outside / "private.txt"), "mine\n") << c.name;
    EXPECT_EQ(ReadFile("ink.txt"), "3000") << c.name;
    EXPECT_EQ(ReadFile("paper.txt"), "100") << c.name;
    ExpectHandedBack("waiting");
  }
}

// A printout is as private as the file it copies, within the umask, and
// never executable; one whose source could not be opened gets what "w" gives.
TEST_F(EngineTest, OutputTakesThePermissionBitsOfItsSource) {
  struct Case {
    mode_t source;  // 0: no source file
    mode_t output;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0666, 0644}, {0755, 0644}, {0, 0644}};
  const mode_t umask_before = umask(022);
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", "ab\n");
    HandOver("job.txt");
    if (c.source == 0) {
      ASSERT_EQ(unlink("job.txt"), 0);
    } else {
      ASSERT_EQ(chmod("job.txt", c.source), 0);
    }
    PrintHeadJob(clock);
    struct stat st;
    ASSERT_EQ(stat(OutputAtStart, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.output) << std::oct << c.source;
  }
  umask(umask_before);
}

TEST_F(EngineTest, CancelDuringTheSecondSheetStopsBeforeItsFirstLine) {
  WriteFile("job.txt", Lines(25, "ab"));
  HandOver("job.txt");
  clock_.OnSleep([](int n) {
    if (n == 1) CancelPrint(PrintingJob());
  });
  PrintHeadJob(clock_);
  EXPECT_EQ(ReadFile(OutputAtStart), Lines(10, "ab") + "\n");
  EXPECT_EQ(clock_.Sleeps(), Seconds(1));
  const PrintJob head = Head();
  EXPECT_EQ(head.printedPages, 1) << "lines after the last full sheet use none";
  EXPECT_EQ(head.usedInk, 20);
  EXPECT_EQ(ReadFile("paper.txt"), "99");
  EXPECT_EQ(ReadFile("ink.txt"), "2980");
  EXPECT_STREQ(now_display.message, "Current Printing is canceled.");
  const std::string board = ReadFile("DisplayContent.txt");
  EXPECT_TRUE(board.starts_with("2980\n99\n0\n1\nwating\n")) << board;
  EXPECT_TRUE(board.ends_with("\nCurrent Printing is canceled.")) << board;
  ExpectHandedBack("wating");
}

// The last sheet of a job is left to the board of its end; a cancel that
// comes during that sheet's second stops the job there, and its board still
// shows the sheet.
TEST_F(EngineTest, CancelDuringTheLastSheetStillShowsIt) {
  WriteFile("job.txt", Lines(10, "ab"));
  HandOver("job.txt");
  clock_.OnSleep([](int n) {
    if (n == 1) CancelPrint(PrintingJob());
  });
  PrintHeadJob(clock_);
  EXPECT_EQ(Head().printedPages, 1);
  EXPECT_EQ(ReadFile("paper.txt"), "99");
  const std::string board = ReadFile("DisplayContent.txt");
  EXPECT_TRUE(board.starts_with("2980\n99\n0\n1\nwating\n")) << board;
  ExpectHandedBack("wating");
}

// A cancel stops only the job that printed when its line was read (the job
// it asks for); its message always goes up, and its "wating" too, but over
// the "printing" of a job it does not stop.
TEST_F(EngineTest, CancelStopsOnlyTheJobItAsksForAndAlwaysShowsItsMessage) {
  struct Case {
    const char* name;
    int before;
    int job;  // the cancel's, as PrintingJob() gave it when its line was read
    int after;
    const char* state;
  } cases[] = {
      {"idle", PrintIdle, 0, PrintIdle, "wating"},
      {"finished", PrintFinished, 1, PrintFinished, "wating"},
      {"already canceled", PrintCancel, 1, PrintCancel, "wating"},
      {"the job that prints", PrintRunning, 1, PrintCancel, "wating"},
      {"read while idle, a job prints since", PrintRunning, 0, PrintRunning, "printing"},
      {"read while an earlier job printed", PrintRunning, 7, PrintRunning, "printing"},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    {
      MutexLock guard(lock);
      Queue[0] = PrintJob{"alice", 1, 2, 0, 0, "job.txt"};
      Queue[0].number = 1;
      end = 1;
      now_display.state = StatePrinting;
    }
    status.printState.store(c.before);
    EXPECT_EQ(PrintingJob(), c.before == PrintRunning ? 1 : 0) << c.name;
    CancelPrint(c.job);
    EXPECT_EQ(status.printState.load(), c.after) << c.name;
    MutexLock guard(lock);
    EXPECT_STREQ(now_display.state, c.state) << c.name;
    EXPECT_STREQ(now_display.message, "Current Printing is canceled.") << c.name;
  }
}

TEST_F(EngineTest, SheetTakesOneSecondFromItsFirstLineWhateverItsWritesTake) {
  WriteFile("job.txt", Lines(25, "ab"));
  HandOver("job.txt");
  // Each reading of the clock comes 7 ms after the one before: the lines of
  // a sheet and their writes take that long between its start and its end.
  // A sheet reads it ten times for the status record (once per line's ink)
  // and once for what is left of its second: 77 ms of its second are gone.
  clock_.AdvanceOnEveryRead(milliseconds(7));
  PrintHeadJob(clock_);
  EXPECT_EQ(clock_.Sleeps(), std::vector<milliseconds>(2, milliseconds(923)))
      << "two full sheets, each sleeping what is left of its second; the last one none";
  EXPECT_EQ(ReadFile("paper.txt"), "97");
}

// A sheet's second is taken on the monotonic clock: a wall clock set forward
// while the sheet prints, here by two seconds at every reading, shortens none.
TEST_F(EngineTest, WallClockSetForwardShortensNoSheet) {
  WriteFile("job.txt", Lines(20, "ab"));
  HandOver("job.txt");
  clock_.AdvanceWallClockOnEveryRead(milliseconds(2000));
  PrintHeadJob(clock_);
  EXPECT_EQ(clock_.Sleeps(), std::vector<milliseconds>(2, milliseconds(1000)));
}

TEST_F(EngineTest, RefillPauseMovesTheEndOfTheSheet) {
  WriteFile("job.txt", Lines(20, "ab"));
  HandOver("job.txt");
  test::RefillPause refill;
  clock_.OnSleep([&](int n) {
    // A refill of three seconds, on the engine's clock, once the engine
    // waits for it at the first line of the second sheet.
    if (n == 1) refill.Start("99", [&] { clock_.SleepFor(milliseconds(3000)); });
  });
  PrintHeadJob(clock_);
  refill.Join();
  EXPECT_EQ(clock_.Sleeps(),
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(3000), milliseconds(1000)}))
      << "the second sheet keeps its whole second after the pause";
  EXPECT_EQ(ReadFile(OutputAtStart), Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n");
}

// A cancel that finds nothing printing shows "wating" until the job
// dispatched after it starts, which then prints as usual; one that stops a job
// before it has started keeps its "wating".
TEST_F(EngineTest, CancelMarksOnlyTheJobItStopped) {
  struct Case {
    const char* name;
    bool cancel_after_dispatch;
    const char* output;
    const char* board;
  };
  const Case cases[] = {
      {"cancel before the dispatch", false, "ab\n",
       "2998\n99\n1\n1\nwaiting\nalice\n1\n2\n1\nCurrent Printing is canceled."},
      {"cancel between the dispatch and the start", true, "",
       "3000\n100\n0\n1\nwating\nalice\n1\n2\n0\nCurrent Printing is canceled."},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", "ab\n");
    if (!c.cancel_after_dispatch) CancelPrint(PrintingJob());
    HandOver("job.txt");
    if (c.cancel_after_dispatch) CancelPrint(PrintingJob());
    PrintHeadJob(clock);
    EXPECT_EQ(ReadFile(OutputAtStart), c.output) << c.name;
    EXPECT_EQ(ReadFile("DisplayContent.txt"), c.board) << c.name;
  }
}

// The output file refuses writes past a size (RLIMIT_FSIZE), as a full disk
// does: the job stops at the line it could not write, is charged only what
// was written, and the board names the output as a file it cannot use.
TEST_F(EngineTest, OutputThatCannotBeWrittenStopsTheJob) {
  struct Case {
    const char* name;
    rlim_t room;  // bytes the output may hold
    std::string output;
    int ink, sheets;
  };
  // Lines of "abcdefghi\n", 10 bytes and 9 units each; the sheet's line feed
  // is byte 101.
  const Case cases[] = {
      {"no room at all", 0, "", 0, 0},
      {"the fourth line cut", 35, Lines(3, "abcdefghi") + "abcde", 27, 0},
      {"the sheet's line feed", 100, Lines(10, "abcdefghi"), 90, 1},
      {"the first line of the second sheet", 101, Lines(10, "abcdefghi") + "\n", 90, 1},
  };
  const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", Lines(25, "abcdefghi"));
    HandOver("job.txt");
    rlimit small = limit;
    small.rlim_cur = c.room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only the output grows past the limit; every other file is rewritten
    // whole, and smaller than the limit in every row but the first.
    PrintHeadJob(clock);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(ReadFile(OutputAtStart), c.output) << c.name;
    const PrintJob head = Head();
    EXPECT_EQ(head.usedInk, c.ink) << c.name;
    EXPECT_EQ(head.printedPages, c.sheets) << c.name;
    EXPECT_EQ(now_display.ink.load(), 3000 - c.ink) << c.name;
    EXPECT_EQ(now_display.paper.load(), 100 - c.sheets) << c.name;
    EXPECT_STREQ(now_display.message, "./Print/20261222140102.txt is unknown.") << c.name;
    ExpectHandedBack("waiting");
    if (c.room > 0) {
      EXPECT_EQ(ReadFile("ink.txt"), std::to_string(3000 - c.ink)) << c.name;
      EXPECT_EQ(ReadFile("paper.txt"), std::to_string(100 - c.sheets)) << c.name;
    }
  }
  std::signal(SIGXFSZ, previous);
}

// Each sheet's "paper.txt", as each line's "ink.txt", is in place before the
// board and the status record that show it; the job's last sheet, full or
// short, is shown by the board of its end. The renames are read in their
// order from inotify.
TEST_F(EngineTest, SupplyFilesComeBeforeTheBoard) {
  using Renames = std::vector<std::string>;
  const Renames line = {"ink.txt", "board", "status"};
  auto lines = [&line](int n) {
    Renames renames;
    for (int i = 0; i < n; ++i) renames.insert(renames.end(), line.begin(), line.end());
    return renames;
  };
  auto join = [](std::initializer_list<Renames> parts) {
    Renames all;
    for (const Renames& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Renames start = {"board", "status"};  // "printing"
  const Renames end = {"board", "status"};    // "waiting"
  const struct {
    int lines;
    Renames expected;
    const char* board;  // its first lines, at the end
  } cases[] = {
      {11, join({start, lines(10), {"paper.txt", "board", "status"}, lines(1), {"paper.txt"}, end}),
       "2978\n98\n1\n1\nwaiting\n"},
      {20,
       join({start, lines(10), {"paper.txt", "board", "status"}, lines(10), {"paper.txt"}, end}),
       "2960\n98\n1\n1\nwaiting\n"},
  };
  for (const auto& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", Lines(c.lines, "ab"));
    HandOver("job.txt");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_MOVED_TO), 0);
    PrintHeadJob(clock);
    Renames renamed;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const std::string name = event->name;
        if (name == "DisplayContent.txt") renamed.push_back("board");
        if (name == "status.json") renamed.push_back("status");
        if (name == "paper.txt" || name == "ink.txt") renamed.push_back(name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    close(watch);
    EXPECT_EQ(renamed, c.expected) << c.lines << " lines";
    EXPECT_TRUE(ReadFile("DisplayContent.txt").starts_with(c.board)) << c.lines << " lines";
  }
}

TEST_F(EngineTest, RefillPausesBeforeTheNextLineAndPrintingGoesOnInTheSameFile) {
  WriteFile("job.txt", Lines(20, "ab"));
  HandOver("job.txt");
  test::RefillPause refill;
  int ink_used_during_refill = -1;
  clock_.OnSleep([&](int n) {
    // A refill starts during the first sheet's second and ends once the
    // engine has finished the sheet it was in.
    if (n == 1) refill.Start("99", [&] { ink_used_during_refill = Head().usedInk; });
  });
  PrintHeadJob(clock_);
  refill.Join();
  EXPECT_EQ(ink_used_during_refill, 20) << "no line of the second sheet before the refill ended";
  EXPECT_EQ(ReadFile(OutputAtStart), Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n");
  EXPECT_EQ(ReadFile("ink.txt"), "2960");
  EXPECT_EQ(ReadFile("paper.txt"), "98");
}

// A supply file that cannot be replaced (here a directory stands at its
// name, as a full disk refuses it): no line prints and nothing is charged
// while a file is behind the board. The engine tries the file again every
// 200 ms, the board says which file and why, and once it is written the job
// goes on and the files end exact. After a minute the job ends as "output
// failed" with what it printed charged; a cancel ends the wait at once.
TEST_F(EngineTest, UnwritableSupplyFileHoldsPrintingUntilItIsWritten) {
  struct Case {
    const char* name;
    bool from_start;  // the file is unwritable before the first line, else from the first sheet
    int room_at;      // the retry (sleep) at which it can be written again; 0: never
    int cancel_at;    // the retry at which a cancel comes; 0: none
    std::string outcome, message;
    int ink, sheets;  // used
    std::string output;
    int retries;
  };
  constexpr char waits[] = "paper.txt cannot be written (Is a directory): printing waits.";
  const Case cases[] = {
      {"left by an earlier job, written at the 5th try", true, 5, 0, "printed", "before", 22, 2,
       Lines(10, "ab") + "\n" + "ab\n", 5},
      {"the first sheet's, written at the 3rd try", false, 3, 0, "printed", "before", 22, 2,
       Lines(10, "ab") + "\n" + "ab\n", 3},
      {"never written: the job ends after a minute", false, 0, 0, "output failed",
       "paper.txt cannot be written (Is a directory): the job is stopped.", 20, 1,
       Lines(10, "ab") + "\n", 300},
      {"canceled while it waits", false, 0, 4, "canceled", "Current Printing is canceled.", 20, 1,
       Lines(10, "ab") + "\n", 4},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ManualClock clock(Start);
    WriteFile("job.txt", Lines(11, "ab"));
    HandOver("job.txt");
    {
      MutexLock guard(lock);
      SetMessage("before");
    }
    const auto unwritable = [] {
      ASSERT_EQ(unlink("paper.txt"), 0);
      ASSERT_EQ(mkdir("paper.txt", 0755), 0);
    };
    if (c.from_start) {
      unwritable();
      ASSERT_FALSE(WriteSupply(Supply::Paper)) << c.name;
    }
    const int first_retry = c.from_start ? 1 : 2;  // the first sheet's second comes first
    std::vector<std::string> seen;                 // at the first retry: message, ink used
    clock.OnSleep([&](int n) {
      if (!c.from_start && n == 1) unwritable();
      const int retry = n - first_retry + 1;
      if (retry == 1) {
        MutexLock guard(lock);
        seen = {now_display.message, std::to_string(Queue[0].usedInk)};
      }
      if (c.room_at != 0 && retry == c.room_at) {
        ASSERT_EQ(rmdir("paper.txt"), 0);
      }
      if (c.cancel_at != 0 && retry == c.cancel_at) CancelPrint(PrintingJob());
    });
    PrintHeadJob(clock);
    EXPECT_EQ(seen, (std::vector<std::string>{waits, c.from_start ? "0" : "20"})) << c.name;
    const std::vector<milliseconds> sleeps = clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), milliseconds(200)), c.retries) << c.name;
    EXPECT_EQ(ReadFile(OutputAtStart), c.output) << c.name;
    const PrintJob head = Head();
    EXPECT_EQ(head.usedInk, c.ink) << c.name;
    EXPECT_EQ(head.printedPages, c.sheets) << c.name;
    EXPECT_EQ(now_display.paper.load(), 100 - c.sheets) << c.name;
    EXPECT_EQ(ReadFile("ink.txt"), std::to_string(3000 - c.ink)) << c.name;
    if (c.room_at != 0) {
      EXPECT_EQ(ReadFile("paper.txt"), std::to_string(100 - c.sheets)) << c.name;
    }
    EXPECT_STREQ(now_display.message, c.message.c_str()) << c.name;
    EXPECT_EQ(nlohmann::json::parse(ReadFile("jobs.log"))["outcome"], c.outcome) << c.name;
    ExpectHandedBack(c.cancel_at != 0 ? "wating" : "waiting");
    // The next writer of the file finds it unsaved and carries the number.
    if (c.room_at == 0) {
      ASSERT_EQ(rmdir("paper.txt"), 0);
      EXPECT_EQ(AwaitSuppliesSaved(clock, {"", ""}, [] { return false; }), SupplyWait::Saved);
      EXPECT_EQ(ReadFile("paper.txt"), "99") << c.name;
    }
  }
}

}  // namespace
}  // namespace korvu
