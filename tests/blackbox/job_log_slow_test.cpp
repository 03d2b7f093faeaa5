// The job log of one run: a record for its start, for each job as it ended
// (printed, canceled, its output or its source missing), for a refill and for
// its stop; and the accounts add up: the supplies at the start, plus what
// the refills added, less what the jobs used, are what the supply files hold
// at the end. The canceled job and the refill take real seconds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

std::vector<nlohmann::json> Records(const std::string& path) {
  std::vector<nlohmann::json> records;
  std::istringstream log(ReadFile(path));
  for (std::string line; std::getline(log, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// Sends a print request and waits until its job has left the queue.
void PrintAndWait(KorvuProcess& korvu, const std::string& line) {
  const size_t mark = korvu.Mark();
  korvu.SendLine(line);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << line;
}

TEST(JobLogTest, EveryEndIsRecordedAndTheAccountsAddUp) {
  StockedDir dir({.paper = "90", .ink = "2000"});
  WriteFile(dir / "a.txt", "ab\ncd\n");
  WriteFile(dir / "long.txt", Lines(50, "abc"));
  KorvuProcess korvu(dir.path());

  PrintAndWait(korvu, "alice a.txt");
  // A job of five sheets, canceled once its first is out.
  korvu.SendLine("alice long.txt");
  ASSERT_TRUE(korvu.WaitForBoard([](const std::string& text) {
    const std::optional<Board> board = ParseBoard(text).board;
    return board && !board->jobs.empty() && board->jobs[0].pages == 5 &&
           board->jobs[0].printedPages >= 1;
  }));
  size_t mark = korvu.Mark();
  korvu.SendLine("cancel");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  korvu.SendLine("Admin A4 5");
  ASSERT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b.ends_with("\nRecharging is done"); }));
  // No print directory: the output cannot be made.
  ASSERT_EQ(rename((dir / "Print").c_str(), (dir / "Print.away").c_str()), 0);
  PrintAndWait(korvu, "alice a.txt");
  ASSERT_EQ(rename((dir / "Print.away").c_str(), (dir / "Print").c_str()), 0);
  // The source goes while its hand-over waits.
  WriteFile(dir / "gone.txt", "ab\n");
  ASSERT_EQ(unlink((dir / "ProcessExchange.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "ProcessExchange.txt").c_str(), 0755), 0);
  mark = korvu.Mark();
  korvu.SendLine("alice gone.txt");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("\nProcessExchange.txt is unknown."); }));
  ASSERT_EQ(unlink((dir / "gone.txt").c_str()), 0);
  ASSERT_EQ(rmdir((dir / "ProcessExchange.txt").c_str()), 0);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  korvu.CloseInput();
  ASSERT_EQ(korvu.WaitForExit(), 0);

  // Each job's accepted record stands before its end; the ends follow. The
  // audit's records, apart: each command that changed something, typed on
  // standard input.
  std::vector<nlohmann::json> records;
  std::vector<std::string> kinds, accepted, commands;
  for (const nlohmann::json& record : Records(dir / "jobs.log")) {
    if (record["kind"] == "accepted") {
      accepted.push_back(record["file"].get<std::string>());
    } else if (record["kind"] == "command") {
      EXPECT_EQ(record["by"], "stdin");
      EXPECT_TRUE(record["uid"].is_null());
      commands.push_back(record["line"].get<std::string>());
    } else {
      records.push_back(record);
    }
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{"a.txt", "long.txt", "a.txt", "gone.txt"}));
  EXPECT_EQ(commands, (std::vector<std::string>{"alice a.txt", "alice long.txt", "cancel",
                                                "Admin A4 5", "alice a.txt", "alice gone.txt"}));
  for (const nlohmann::json& record : records) {
    kinds.push_back(record["kind"].get<std::string>() +
                    (record.contains("outcome") ? " " + record["outcome"].get<std::string>() : ""));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "job printed", "job canceled", "refill done",
                                             "job output failed", "job source missing", "stop"}));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0]["pid"], korvu.pid());
  EXPECT_EQ(records[1]["user"], "alice");
  EXPECT_EQ(records[1]["file"], "a.txt");
  EXPECT_EQ(records[1]["sheets_used"], 1);
  EXPECT_EQ(records[1]["ink_used"], 4);
  EXPECT_TRUE(records[1]["output"].get<std::string>().starts_with("./Print/"));
  EXPECT_EQ(records[2]["sheets"], 5);
  EXPECT_GE(records[2]["sheets_used"], 1);
  EXPECT_LT(records[2]["sheets_used"], 5);
  // Three units a line, for the lines printed before the cancel.
  EXPECT_GE(records[2]["ink_used"], 30);
  EXPECT_EQ(records[2]["ink_used"].get<int>() % 3, 0);
  EXPECT_EQ(records[3]["supply"], "paper");
  EXPECT_EQ(records[3]["asked"], 5);
  EXPECT_EQ(records[3]["added"], 5);
  EXPECT_EQ(records[4]["ink_used"], 0);
  EXPECT_EQ(records[4]["output"], nullptr);
  EXPECT_EQ(records[5]["ink_used"], 0);
  EXPECT_EQ(records[6]["how"], "end of input");

  long long paper = records[0]["paper"], ink = records[0]["ink"];
  for (const nlohmann::json& record : records) {
    if (record["kind"] == "job") {
      paper -= record["sheets_used"].get<long long>();
      ink -= record["ink_used"].get<long long>();
    } else if (record["kind"] == "refill") {
      (record["supply"] == "paper" ? paper : ink) += record["added"].get<long long>();
    }
  }
  EXPECT_EQ(std::to_string(paper), ReadFile(dir / "paper.txt"));
  EXPECT_EQ(std::to_string(ink), ReadFile(dir / "ink.txt"));
  EXPECT_EQ(records[6]["paper"], paper);
  EXPECT_EQ(records[6]["ink"], ink);
}

}  // namespace
}  // namespace korvu::test
