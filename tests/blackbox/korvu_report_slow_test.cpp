// korvu-report after a real korvu has printed, canceled, refilled and been
// killed in the middle of a job: the users' sheets and ink add up to what the
// supply files lost, before the next start has recorded the job the kill cut
// short (counted from the status record) and after. The jobs and the refill
// take real seconds.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

ProgramRun Report(const std::vector<std::string>& args) { return RunReport(args); }

// What korvu-report --json says of `dir`: its one line, the totals.
nlohmann::json Totals(const TempDir& dir) {
  const ProgramRun run = Report({"--json", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json totals = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(totals.is_discarded()) << run.out;
  return totals;
}

// Sends a print request and waits until its job has left the queue.
void PrintAndWait(KorvuProcess& korvu, const std::string& line) {
  const size_t mark = korvu.Mark();
  korvu.SendLine(line);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << line;
}

// Sends a print request of five sheets and waits until its first is out.
void PrintFirstSheet(KorvuProcess& korvu, const std::string& line) {
  korvu.SendLine(line);
  ASSERT_TRUE(korvu.WaitForBoard([](const std::string& text) {
    const std::optional<Board> board = ParseBoard(text).board;
    return board && !board->jobs.empty() && board->jobs[0].pages == 5 &&
           board->jobs[0].printedPages >= 1;
  })) << line;
}

TEST(KorvuReportSlowTest, AfterAKillTheUsersUseAddsUpToWhatTheSuppliesLost) {
  StockedDir dir({.users = "alice\nbob\n", .paper = "40", .ink = "2000"});
  WriteFile(dir / "a.txt", "ab\ncd\n");
  WriteFile(dir / "long.txt", Lines(50, "abc"));
  {
    KorvuProcess korvu(dir.path());
    PrintAndWait(korvu, "alice a.txt");
    PrintFirstSheet(korvu, "bob long.txt");
    const size_t mark = korvu.Mark();
    korvu.SendLine("cancel");
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
    korvu.SendLine("Admin A4 5");
    ASSERT_TRUE(korvu.WaitForBoard(
        [](const std::string& b) { return b.ends_with("\nRecharging is done"); }));
    PrintFirstSheet(korvu, "alice long.txt");
    korvu.Kill(SIGKILL);
    korvu.WaitForExit();
  }
  // The users' use adds up to what the supply files lost, before the next
  // start has written the killed job's record and after.
  const nlohmann::json killed = Totals(dir);
  const long long paper = std::stoll(ReadFile(dir / "paper.txt"));
  const long long ink = std::stoll(ReadFile(dir / "ink.txt"));
  {
    KorvuProcess korvu(dir.path());
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(), 0);
  }
  const nlohmann::json restarted = Totals(dir);
  EXPECT_EQ(killed["dirs"][0]["owed"], 2) << "the killed job and the run's stop";
  EXPECT_EQ(restarted["dirs"][0]["owed"], 0);
  for (const nlohmann::json* totals : {&killed, &restarted}) {
    const nlohmann::json& users = (*totals)["users"];
    ASSERT_EQ(users.size(), 2u) << *totals;
    EXPECT_EQ(users[0]["user"], "alice");
    EXPECT_EQ(users[0]["jobs"], 2);
    EXPECT_EQ(users[0]["printed"], 1);
    EXPECT_EQ(users[0]["interrupted"], 1);
    EXPECT_EQ(users[1]["user"], "bob");
    EXPECT_EQ(users[1]["canceled"], 1);
    // a.txt, and at least a sheet of each long job, at 3 units a line.
    EXPECT_GE(users[0]["sheets_used"], 2);
    EXPECT_GE(users[1]["sheets_used"], 1);
    EXPECT_GE(users[1]["ink_used"], 30);
    const nlohmann::json& all = (*totals)["all"];
    EXPECT_EQ(all["sheets_used"],
              users[0]["sheets_used"].get<long long>() + users[1]["sheets_used"].get<long long>());
    EXPECT_EQ(all["ink_used"],
              users[0]["ink_used"].get<long long>() + users[1]["ink_used"].get<long long>());
    EXPECT_EQ(all["paper_added"], 5);
    EXPECT_EQ(40 + 5 - all["sheets_used"].get<long long>(), paper) << *totals;
    EXPECT_EQ(2000 - all["ink_used"].get<long long>(), ink) << *totals;
    const nlohmann::json& accounts = (*totals)["dirs"][0]["accounts"];
    for (const char* supply : {"paper", "ink"}) {
      EXPECT_EQ(accounts[supply]["between_runs"], 0) << supply;
      EXPECT_EQ(accounts[supply]["expected"], accounts[supply]["file"]) << supply;
      EXPECT_EQ(accounts[supply]["last_stop"], accounts[supply]["file"]) << supply;
    }
  }
  EXPECT_EQ(killed["users"], restarted["users"]);
  const nlohmann::json& all = restarted["all"];

  // The text says the same, user by user.
  const ProgramRun text = Report({dir.path()});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(
      text.out.find("paper:   40 at the first start + 5 added - " + all["sheets_used"].dump() +
                    " used = " + std::to_string(paper) + "; last stop " + std::to_string(paper) +
                    "; paper.txt " + std::to_string(paper) + "\n"),
      std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace korvu::test
