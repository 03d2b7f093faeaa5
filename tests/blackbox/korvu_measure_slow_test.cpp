// korvu-measure beside a real korvu that prints: a full queue and a job half
// done. The job at the head takes real seconds; each case ends, and kills
// korvu, as soon as both have answered.
#include <gtest/gtest.h>

#include <string>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/measure_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The head job: 100 lines, 10 sheets, 1000 ink units, nine seconds of
// printing.
void WriteHeadJob(const TempDir& dir) { WriteFile(dir / "head.txt", Lines(100, "abcdefghij")); }

// Waits until the head job has printed its first sheet and is in its second.
void AwaitFirstSheet(KorvuProcess& korvu) {
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& text) {
    const std::optional<Board> board = ParseBoard(text).board;
    return board && !board->jobs.empty() && board->jobs[0].printedPages >= 1;
  }));
}

TEST(KorvuMeasureSlowTest, AFullQueueIsTheServersDecision) {
  StockedDir dir;
  WriteHeadJob(dir);
  WriteFile(dir / "small.txt", "ab\n");
  KorvuProcess korvu(dir.path());
  Submit(korvu, "head.txt");
  for (int i = 0; i < 4; ++i) Submit(korvu, "small.txt");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& text) {
    const std::optional<Board> board = ParseBoard(text).board;
    return board && board->jobs.size() == 5;
  }));
  const nlohmann::json tool = MeasureJson(dir.path(), dir / "small.txt");
  std::string decision;
  const std::string trace = Submit(korvu, "small.txt", &decision);
  EXPECT_EQ(decision, "Print Queue is full");
  EXPECT_NE(trace.find("Print Queue is full\n"), std::string::npos);
  EXPECT_EQ(tool["admission"]["verdict"], "Print Queue is full") << tool;
  EXPECT_EQ(tool["admission"]["queue"]["jobs"], 5) << tool;
  EXPECT_EQ(tool["fits"], false);
}

// The status record of the Korvu that serves tells the ink the printing job
// has used, so the tool's verdict is the server's to the unit.
TEST(KorvuMeasureSlowTest, AHalfDoneJobNeedsOnlyItsRestOfPaperAndInk) {
  struct Case {
    const char* name;
    std::string paper, ink;
    std::string file;
    std::string decision;  // the server's
    std::string verdict;   // the tool's
    bool fits;             // the tool's answer
  } cases[] = {
      {"fits", "100", "3000", "ab\n", "fits", "fits", true},
      // 11 sheets less the head job's 10 leave 1 sheet, however far it is.
      {"paper short", "11", "3000", Lines(11, "ab"), "paper low", "paper low", false},
      // Ink for the head job's rest and exactly this file.
      {"ink exactly enough", "100", "1020", Lines(10, "ab"), "fits", "fits", true},
  };
  for (const Case& c : cases) {
    StockedDir dir({.paper = c.paper, .ink = c.ink});
    WriteHeadJob(dir);
    WriteFile(dir / "job.txt", c.file);
    KorvuProcess korvu(dir.path());
    Submit(korvu, "head.txt");
    AwaitFirstSheet(korvu);
    const ProgramRun text = RunMeasure({"--dir", dir.path(), dir / "job.txt"});
    const nlohmann::json tool = MeasureJson(dir.path(), dir / "job.txt");
    std::string decision;
    Submit(korvu, "job.txt", &decision);
    EXPECT_EQ(decision, c.decision) << c.name;
    EXPECT_EQ(tool["admission"]["verdict"], c.verdict) << c.name << tool;
    EXPECT_EQ(tool["admission"]["exact"], true) << c.name;
    EXPECT_EQ(tool["fits"], c.fits) << c.name;
    EXPECT_EQ(text.status, c.fits ? 0 : 1) << c.name;
    EXPECT_EQ(text.out.find("  note:"), std::string::npos) << c.name << text.out;
  }
}

}  // namespace
}  // namespace korvu::test
