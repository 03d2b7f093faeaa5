// The admission of a measured request: its verdict, and what it does to the
// queue, the board and the console.
#include "print/admission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "print/engine.h"
#include "reading/measure_file.h"
#include "rules/measure.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::Lines;
using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

PrintJob Job(int pages, int ink, int printed = 0, int used = 0) {
  return PrintJob{"alice", pages, ink, printed, used, "a.txt"};
}

JobNeed Need(int pages, int ink, int printed = 0, int used = 0) {
  return JobNeed{pages, ink, printed, used};
}

TEST(AdmissionVerdictTest, Cases) {
  struct Case {
    const char* name;
    std::vector<JobNeed> queued;
    int top;
    Supplies on_hand;
    JobNeed request;
    Verdict verdict;
  };
  const Case cases[] = {
      {"empty queue, exactly enough", {}, 0, {3, 70}, Need(3, 70), Verdict::Accept},
      {"one sheet short", {}, 0, {2, 70}, Need(3, 70), Verdict::PaperLow},
      {"one unit short", {}, 0, {3, 69}, Need(3, 70), Verdict::InkLow},
      {"both short: one reason", {}, 0, {0, 0}, Need(3, 70), Verdict::PaperAndInkLow},
      {"queued jobs count",
       {Need(5, 10), Need(5, 10)},
       0,
       {12, 100},
       Need(3, 1),
       Verdict::PaperLow},
      // 12 sheets were on hand; the head job of 10 has used 4 of them.
      {"head progress: 10 - 4 + 2 = 8",
       {Need(10, 100, 4, 40)},
       0,
       {8, 60},
       Need(2, 0),
       Verdict::Accept},
      {"head progress: 10 - 4 + 3 = 9",
       {Need(10, 100, 4, 40)},
       0,
       {8, 60},
       Need(3, 0),
       Verdict::PaperLow},
      {"head ink progress", {Need(1, 100, 0, 40)}, 0, {1, 60}, Need(0, 1), Verdict::InkLow},
      // The job at slot 0 has ended (top 1) and still counts in full; slot 1
      // has not started.
      {"ended job before its shift",
       {Need(2, 20, 2, 20), Need(1, 10)},
       1,
       {3, 30},
       Need(1, 0),
       Verdict::PaperLow},
      {"ended last job: nothing subtracted",
       {Need(2, 20, 2, 20)},
       1,
       {2, 20},
       Need(0, 0),
       Verdict::Accept},
      {"negative supplies", {}, 0, {-1, 5}, Need(0, 0), Verdict::PaperLow},
      {"empty request, empty queue", {}, 0, {0, 0}, Need(0, 0), Verdict::Accept},
      {"full queue",
       std::vector<JobNeed>(5, Need(1, 1)),
       0,
       {100, 100},
       Need(1, 1),
       Verdict::QueueFull},
      {"full queue and paper low: paper low",
       std::vector<JobNeed>(5, Need(1, 1)),
       0,
       {5, 100},
       Need(1, 1),
       Verdict::PaperLow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdmissionVerdict(c.queued, c.top, c.on_hand, c.request), c.verdict) << c.name;
  }
}

// CheckPrintData with supply files and a queue set up as the case needs. The
// scheduler counts as started (tid is set), so no thread outlives the test.
class CheckPrintDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tid.store(7);
    MutexLock guard(lock);
    SetMessage("old message");
  }

  void Queued(int count) {
    MutexLock guard(lock);
    for (int i = 0; i < count; ++i) Queue[end++] = Job(1, 1);
  }

  // Runs the admission with preprocessBusy set; returns the console text.
  std::string Admit(const PrintJob& request) {
    status.preprocessBusy.store(1);
    ::testing::internal::CaptureStdout();
    CheckPrintData(request);
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status.preprocessBusy.load(), 0);
    return console;
  }

  int End() {
    MutexLock guard(lock);
    return end;
  }

  ScopedWorkdir dir_;
};

TEST_F(CheckPrintDataTest, AcceptedJobIsQueuedWithItsOwnProgress) {
  WriteFile("paper.txt", "3");
  WriteFile("ink.txt", "70");
  Queued(1);
  const PrintJob request{"bob", 2, 69, 9, 9, "b c.txt"};
  EXPECT_EQ(Admit(request), "current ti = 7\n");
  MutexLock guard(lock);
  ASSERT_EQ(end, 2);
  EXPECT_EQ(Queue[1].user, "bob");
  EXPECT_EQ(Queue[1].fileName, "b c.txt");
  EXPECT_EQ(Queue[1].pages, 2);
  EXPECT_EQ(Queue[1].ink, 69);
  EXPECT_EQ(Queue[1].printedPages, 0);
  EXPECT_EQ(Queue[1].usedInk, 0);
  EXPECT_STREQ(now_display.message, "old message") << "an accepted job is not published";
}

TEST_F(CheckPrintDataTest, RefusalsReportTheirReasonOnTheBoard) {
  struct Case {
    const char* name;
    const char* paper;
    const char* ink;
    int queued;
    std::string console;
    std::string message;
  };
  const Case cases[] = {
      {"paper low", "0", "100", 0, "", "paper low\n  Reject command!"},
      {"paper and ink low", "0", "0", 0, "", "paper and ink low\n  Reject command!"},
      {"queue full and paper low", "4", "100", 5, "", "paper low\n  Reject command!"},
      {"full", "100", "100", 5, "Print Queue is full\n\n",
       "Print Queue is full\n  Reject command!"},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    tid.store(7);
    WriteFile("paper.txt", c.paper);
    WriteFile("ink.txt", c.ink);
    Queued(c.queued);
    EXPECT_EQ(Admit(Job(1, 1)), c.console) << c.name;
    EXPECT_STREQ(now_display.message, c.message.c_str()) << c.name;
    EXPECT_TRUE(ReadFile("DisplayContent.txt").ends_with("\n" + c.message)) << c.name;
    EXPECT_EQ(End(), c.queued) << c.name;
  }
}

TEST_F(CheckPrintDataTest, SupplyFileWithoutNumberCountsWithTheBoard) {
  now_display.paper.store(4);
  now_display.ink.store(40);
  WriteFile("ink.txt", "");  // caught between two writes, say
  // paper.txt is missing
  EXPECT_EQ(Admit(Job(4, 40)), "current ti = 7\n");
  EXPECT_EQ(End(), 1);
  Admit(Job(0, 1));
  EXPECT_STREQ(now_display.message, "ink low\n  Reject command!");
}

// The admission takes the supplies on hand and the printing job's progress as
// they stood at one moment, whatever the engine does meanwhile. Each row
// leaves one unit of paper or ink short of a request once the printing job
// has used its share, so no request may ever be admitted while it prints.
TEST(AdmissionRaceTest, NoRequestIsAdmittedThatThePrintingJobLeavesShort) {
  struct Case {
    const char* name;
    int paper, ink;       // on hand before the job
    std::string job;      // the head job's file, printing meanwhile
    std::string request;  // the request's file
  };
  const Case cases[] = {
      // 419 units; the job uses 350 (50 lines of 7), leaving 69 of 70.
      {"ink", 100, 419, Lines(50, "abcdefg"), Lines(10, "abcdefg")},
      // 10 sheets; the job uses 5, leaving 5 of 6.
      {"paper", 10, 3000, Lines(50, "a"), Lines(60, "a")},
  };
  constexpr int Trials = 20;
  for (const Case& c : cases) {
    for (int trial = 0; trial < Trials; ++trial) {
      ScopedWorkdir dir;
      tid.store(7);  // the scheduler counts as started: no thread outlives the test
      ASSERT_EQ(mkdir("Print", 0755), 0);
      WriteFile("job.txt", c.job);
      WriteFile("request.txt", c.request);
      WriteFile("paper.txt", std::to_string(c.paper));
      WriteFile("ink.txt", std::to_string(c.ink));
      WriteFile("ProcessExchange.txt", "job.txt\n");
      now_display.paper.store(c.paper);
      now_display.ink.store(c.ink);
      const int job_lines = CountPaper(OpenSubmittedFile("job.txt").get());
      const int request_lines = CountPaper(OpenSubmittedFile("request.txt").get());
      const PrintJob request{"bob",
                             PagesFor(request_lines),
                             CountInk(OpenSubmittedFile("request.txt"), request_lines),
                             0,
                             0,
                             "request.txt"};
      const PrintJob job{
          "alice",  PagesFor(job_lines), CountInk(OpenSubmittedFile("job.txt"), job_lines), 0, 0,
          "job.txt"};
      {
        MutexLock guard(lock);
        Queue[0] = job;
        end = 1;
      }
      status.printState.store(PrintRunning);

      std::atomic<bool> printed{false};
      std::thread engine([&] {
        test::ManualClock clock;
        PrintHeadJob(clock);
        printed.store(true);
      });
      int admitted = 0;
      ::testing::internal::CaptureStdout();
      while (!printed.load() && admitted == 0) {
        status.preprocessBusy.store(1);
        CheckPrintData(request);
        MutexLock guard(lock);
        admitted = end - 1;
      }
      ::testing::internal::GetCapturedStdout();
      engine.join();
      ASSERT_EQ(admitted, 0) << c.name << ", trial " << trial;
      EXPECT_EQ(ReadFile("ink.txt"), std::to_string(c.ink - job.ink)) << c.name;
      EXPECT_EQ(ReadFile("paper.txt"), std::to_string(c.paper - job.pages)) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvu
