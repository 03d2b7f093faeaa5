// A manager's month on two rooms served by the real korvu (printed,
// canceled, refilled, registered and removed a user, killed, and rotated):
// korvu-report's bill from a price file, and the same bill from SQL over
// its --sqlite database, written twice; both add up to what the supply files
// lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "periods.h"
#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

ProgramRun Report(const std::vector<std::string>& args) { return RunReport(args); }

// The sqlite3 shell's answer to `sql` on `db`, one row a line, '|' between.
std::string Sql(const std::string& db, const std::string& sql) {
  const ProgramRun run = RunProgram({"sqlite3", db, sql});
  EXPECT_EQ(run.status, 0) << sql << "\n" << run.err;
  return run.out;
}

void PrintAndWait(KorvuProcess& korvu, const std::string& line) {
  const size_t mark = korvu.Mark();
  korvu.SendLine(line);
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << line;
}

void WaitForMessage(KorvuProcess& korvu, const std::string& line, const std::string& message) {
  korvu.SendLine(line);
  ASSERT_TRUE(korvu.WaitForBoard([&](const std::string& b) { return b.ends_with(message); }))
      << line;
}

// Sends a job of five sheets and waits for its first.
void StartLong(KorvuProcess& korvu) {
  korvu.SendLine("alice long.txt");
  ASSERT_TRUE(korvu.WaitForBoard([](const std::string& text) {
    const std::optional<Board> board = ParseBoard(text).board;
    return board && !board->jobs.empty() && board->jobs[0].pages == 5 &&
           board->jobs[0].printedPages >= 1;
  }));
}

TEST(KorvuReportSqliteTest, TheBillFromSqlIsTheReportsAndTheSupplyFilesChange) {
  StockedDir lab({.paper = "90", .ink = "2000"});
  StockedDir attic;
  for (const StockedDir* room : {&lab, &attic}) {
    WriteFile(*room / "a.txt", "ab\ncd\n");
    WriteFile(*room / "long.txt", Lines(50, "abc"));
  }
  {
    KorvuProcess korvu(lab.path());
    PrintAndWait(korvu, "alice a.txt");
    WaitForMessage(korvu, "Admin Reg bob", "bob is succesfully registered.");
    PrintAndWait(korvu, "bob a.txt");
    WaitForMessage(korvu, "Admin A4 5", "Recharging is done");
    StartLong(korvu);
    korvu.Kill(SIGKILL);
    korvu.WaitForExit();
  }
  // logrotate moves the log away and compresses it.
  ASSERT_EQ(rename((lab / "jobs.log").c_str(), (lab / "jobs.log.1").c_str()), 0);
  ASSERT_EQ(RunProgram({"gzip", "-n", lab / "jobs.log.1"}).status, 0);
  {
    KorvuProcess korvu(lab.path());
    PrintAndWait(korvu, "bob a.txt");
    WaitForMessage(korvu, "Admin Del bob", "bob is succesfully deleted.");
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(), 0);
  }
  {
    KorvuProcess korvu(attic.path());
    PrintAndWait(korvu, "alice a.txt");
    StartLong(korvu);
    const size_t mark = korvu.Mark();
    korvu.SendLine("cancel");
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(), 0);
  }

  TempDir out;
  WriteFile(out / "prices.txt", "currency EUR 2\nsheet 0.07\nink 0.0015\n");
  const std::string db = out / "bill.sqlite";
  const std::string month = PeriodOf(std::chrono::system_clock::now(), Period::Month);
  const std::vector<std::string> args = {"--month",          month,      "--prices",
                                         out / "prices.txt", "--sqlite", db,
                                         "--json",           lab.path(), attic.path()};
  const ProgramRun first = Report(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string jobs = Sql(db, "SELECT COUNT(*) FROM jobs;");
  EXPECT_EQ(jobs, "6\n");  // four in the lab, the long one interrupted; two in the attic
  const ProgramRun second = Report(args);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  for (const char* table : {"jobs", "refills", "runs", "commands", "registry"}) {
    EXPECT_EQ(Sql(db, std::string("SELECT COUNT(*) FROM ") + table + ";"),
              Sql(db, std::string("SELECT COUNT(*) FROM (SELECT DISTINCT * FROM ") + table + ");"))
        << table;
  }
  EXPECT_EQ(Sql(db, "SELECT COUNT(*) FROM jobs;"), jobs);
  EXPECT_EQ(Sql(db, "SELECT COUNT(*) FROM runs;"), "3\n");

  // The report's bill per user, in cents.
  const nlohmann::json totals = nlohmann::json::parse(first.out);
  std::map<std::string, long long> billed;
  for (const nlohmann::json& line : totals["bill"]["lines"]) {
    billed[line["user"].get<std::string>()] += line["billed_units"].get<long long>();
  }
  std::string expected;
  for (const auto& [user, cents] : billed) expected += user + "|" + std::to_string(cents) + "\n";
  // README's first query: a month's bill per user.
  EXPECT_EQ(Sql(db,
                "SELECT user, SUM(billed) FROM (SELECT user, dir, (SUM(cost) + 5000) / 10000 "
                "AS billed FROM jobs WHERE month = '" +
                    month + "' GROUP BY user, dir) GROUP BY user ORDER BY user;"),
            expected)
      << Sql(db, "SELECT dir, user, run, job, sheets_used, ink_used, cost FROM jobs;");
  EXPECT_GT(billed["alice"], 0);
  EXPECT_GT(billed["bob"], 0);

  // The sheets and ink the jobs used are what each room's supply files lost,
  // its refills counted.
  for (const StockedDir* room : {&lab, &attic}) {
    const std::string dir = room->path();
    const std::string where = " WHERE dir = '" + dir + "'";
    const std::string first_start =
        "(SELECT start_paper FROM runs" + where + " ORDER BY started LIMIT 1)";
    EXPECT_EQ(
        Sql(db, "SELECT " + first_start + " + (SELECT IFNULL(SUM(added), 0) FROM refills" + where +
                    " AND supply = 'paper') - (SELECT SUM(sheets_used) FROM jobs" + where + ");"),
        ReadFile(*room / "paper.txt") + "\n")
        << dir;
    EXPECT_EQ(
        Sql(db, "SELECT (SELECT start_ink FROM runs" + where +
                    " ORDER BY started LIMIT 1) - (SELECT SUM(ink_used) FROM jobs" + where + ");"),
        ReadFile(*room / "ink.txt") + "\n")
        << dir;
  }
  // README's second and third: sheets per room per week, and the users
  // removed in a month.
  EXPECT_EQ(Sql(db,
                "SELECT SUM(sheets) FROM (SELECT dir, week, SUM(sheets_used) AS sheets FROM "
                "jobs GROUP BY dir, week);"),
            std::to_string(totals["all"]["sheets_used"].get<long long>()) + "\n");
  EXPECT_EQ(Sql(db,
                "SELECT name FROM registry WHERE action = 'del' AND outcome = 'deleted' AND "
                "month = '" +
                    month + "';"),
            "bob\n");
  EXPECT_EQ(Sql(db, "SELECT by, line FROM commands WHERE line LIKE 'Admin%' ORDER BY time;"),
            "stdin|Admin Reg bob\nstdin|Admin A4 5\nstdin|Admin Del bob\n");
}

}  // namespace
}  // namespace korvu::test
