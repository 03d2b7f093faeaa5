// korvu-report's bill and calendar on two rooms: prices per room and from a
// date, printed work apart from the rest, --bill printed, a table by day in
// local time (a job across midnight counts where it ended), the users of each
// room, hostile names in CSV, and --audit's list of who typed what.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Runs korvu-report as a program on two made-up rooms and compares its output with exact tables,
// CSV rows and audit lines. BillFixture writes the job logs and the price list afresh for each
// test, Job and Utc build the records in it, and Report starts the program there with a chosen
// time zone. The expected figures are worked out by hand from the fixture's records and prices, so
// a changed record, price or zone shifts numbers in several tests at once.
WallTime Utc(const char* text) { return ParseUtcText(text).value_or(WallTime{}); }

constexpr char TheRun[] = "R";

// One job as a finished log line. The end time serves as the record's own time and as the job's
// three times, and sheets and ink are each passed twice, so a test varies only who, when, how much
// and with what outcome.
std::string Job(int number, const char* ended, const char* user, int sheets, int ink,
                JobOutcome outcome) {
  return LogLine({Utc(ended), TheRun,
                  LoggedJob{number, user, "a.txt", Utc(ended), Utc(ended), Utc(ended), sheets, ink,
                            sheets, ink, "", outcome, 0, std::nullopt}});
}

// The report, run in `cwd` with TZ set to `zone`.
ProgramRun Report(const std::vector<std::string>& args, const std::string& cwd,
                  const char* zone = "Europe/Berlin") {
  // The zone is set on each call because month and day borders follow it; otherwise the tables
  // would depend on the machine running the test.
  return RunReport(args, cwd, {std::string("TZ=") + zone});
}

// The lab: alice printed before and after the lab's new price of 2027-01, and
// canceled one across midnight (Berlin) into the 1st; the attic: bob, and a
// name made to act in a spreadsheet and on a terminal.
class BillFixture : public TempDir {
 public:
  BillFixture() {
    mkdir((*this / "lab").c_str(), 0755);
    mkdir((*this / "attic").c_str(), 0755);
    WriteFile(*this / "lab/jobs.log",
              Job(1, "2026-12-31T12:00:00Z", "alice", 10, 100, JobOutcome::Printed) +
                  Job(2, "2026-12-31T23:10:00Z", "alice", 2, 30, JobOutcome::Canceled) +
                  Job(3, "2027-01-02T10:00:00Z", "alice", 10, 100, JobOutcome::Printed) +
                  LogLine({Utc("2027-01-02T11:00:00Z"), TheRun,
                           LoggedCommand{Typist{"ana", 2, 1001}, "Admin Del bob"}}) +
                  LogLine({Utc("2027-01-02T11:00:00Z"), TheRun,
                           LoggedRegistry{Typist{"ana", 2, 1001}, false, "bob",
                                          RegistryOutcome::Deleted}}) +
                  LogLine({Utc("2027-01-02T11:01:00Z"), TheRun,
                           LoggedCommand{Typist{}, "=cmd|' /C calc'!A0 a.txt"}}));
    // The second user name starts with an equals sign and holds double quotes, an escape byte and
    // a bell byte, so one name exercises the formula guard, the CSV quoting and the escaping of
    // control bytes.
    WriteFile(*this / "attic/jobs.log",
              Job(1, "2027-01-01T09:00:00Z", "bob", 3, 45, JobOutcome::Interrupted) +
                  Job(2, "2027-01-01T09:30:00Z", "=HYPERLINK(\"x\")\x1b]0;t\x07", 1, 1,
                      JobOutcome::Printed));
    // The room line changes only lab's sheet price; ink there still costs 0.001, as alice's 10
    // sheets and 100 units show: 0.50 + 0.10 = 0.60.
    WriteFile(*this / "prices.txt",
              "currency EUR 2\n"
              "sheet 0.10\n"
              "ink 0.001\n"
              "room lab from 2027-01 sheet 0.05\n");
  }
};

TEST(KorvuReportBillTest, ABillOfTwoRoomsByItsPolicy) {
  BillFixture fixture;
  // lab is named before attic, yet the expected rows run by directory and then by user, with the
  // equals sign sorting ahead of letters. The period filter leaves out alice's December job, so
  // she has 2 jobs, 12 sheets and 130 units.
  const ProgramRun used =
      Report({"--month", "2027-01", "--prices", "prices.txt", "lab", "attic"}, fixture.path());
  // No filtered report shows the accounts, so the missing start is no fault.
  EXPECT_EQ(used.status, 0) << used.err;
  // Job 2 ended at 00:10 on the 1st in Berlin: January's; job 1 is
  // December's. The lab's own price from January: 10 sheets at 0.05 and 100
  // ink units at 0.001 printed, 2 sheets and 30 units canceled; bob's 0.345
  // rounds half up.
  EXPECT_NE(
      used.out.find(
          "\nBill in EUR: what every job used\n"
          "Directory  User                         Jobs  Sheets  Ink  Printed  Not printed  "
          "Billed\n"
          "attic      =HYPERLINK(\"x\")\\x1b]0;t\\x07     1       1    1     0.10         0.00 "
          "   0.10\n"
          "attic      bob                             1       3   45     0.00         0.35 "
          "   0.35\n"
          "lab        alice                           2      12  130     0.60         0.13 "
          "   0.73\n"
          "attic      in all                          2       4   46     0.10         0.35 "
          "   0.45\n"
          "lab        in all                          2      12  130     0.60         0.13 "
          "   0.73\n"
          "\n"
          "User                         Jobs  Sheets  Ink  Printed  Not printed  Billed\n"
          "=HYPERLINK(\"x\")\\x1b]0;t\\x07     1       1    1     0.10         0.00    0.10\n"
          "alice                           2      12  130     0.60         0.13    0.73\n"
          "bob                             1       3   45     0.00         0.35    0.35\n"
          "in all                          4      16  176     0.70         0.48    1.18\n"),
      std::string::npos)
      << used.out;
  // With printed work alone billed, the not_printed column keeps its amounts but billed leaves
  // them out: bob owes 0.00 despite 0.35, and the grand total is 0.70 instead of 1.18. In CSV the
  // name that starts with an equals sign gets a leading apostrophe, its inner quotes are doubled,
  // and its control bytes appear as readable escapes.
  const ProgramRun printed = Report({"--month", "2027-01", "--prices", "prices.txt", "--bill",
                                     "printed", "--csv", "lab", "attic"},
                                    fixture.path());
  EXPECT_EQ(printed.out,
            "scope,dir,user,jobs,sheets_used,ink_used,printed,not_printed,billed,currency\r\n"
            "line,attic,\"'=HYPERLINK(\"\"x\"\")\\x1b]0;t\\x07\",1,1,1,0.10,0.00,0.10,EUR\r\n"
            "line,attic,bob,1,3,45,0.00,0.35,0.00,EUR\r\n"
            "line,lab,alice,2,12,130,0.60,0.13,0.60,EUR\r\n"
            "dir,attic,,2,4,46,0.10,0.35,0.10,EUR\r\n"
            "dir,lab,,2,12,130,0.60,0.13,0.60,EUR\r\n"
            "user,,\"'=HYPERLINK(\"\"x\"\")\\x1b]0;t\\x07\",1,1,1,0.10,0.00,0.10,EUR\r\n"
            "user,,alice,2,12,130,0.60,0.13,0.60,EUR\r\n"
            "user,,bob,1,3,45,0.00,0.35,0.00,EUR\r\n"
            "all,,,4,16,176,0.70,0.48,0.70,EUR\r\n");
}

TEST(KorvuReportBillTest, TablesByDayAndByRoomInLocalTime) {
  BillFixture fixture;
  struct Case {
    const char* zone;
    const char* table;
  } cases[] = {
      {"Europe/Berlin",
       "\nBy day (local time; a job counts when it ended)\n"
       "Day         Jobs  Printed  Canceled  Failed  Interrupted  Sheets  Ink\n"
       "2026-12-31     1        1         0       0            0      10  100\n"
       "2027-01-01     3        1         1       0            1       6   76\n"
       "2027-01-02     1        1         0       0            0      10  100\n"},
      {"UTC",
       "\nBy day (local time; a job counts when it ended)\n"
       "Day         Jobs  Printed  Canceled  Failed  Interrupted  Sheets  Ink\n"
       "2026-12-31     2        1         1       0            0      12  130\n"
       "2027-01-01     2        1         0       0            1       4   46\n"
       "2027-01-02     1        1         0       0            0      10  100\n"},
  };
  // Only alice's canceled job changes day between the zones. In Berlin 1 January has 2 + 3 + 1 = 6
  // sheets and 30 + 45 + 1 = 76 units; in UTC her 2 sheets and 30 units go to 31 December, making
  // 12 and 130 there and leaving 4 and 46.
  for (const Case& c : cases) {
    const ProgramRun run =
        Report({"--by", "day", "--rooms", "lab", "attic"}, fixture.path(), c.zone);
    EXPECT_NE(run.out.find(c.table), std::string::npos) << c.zone << run.out;
    // This table has no days in it, so the same text must appear for both zones. Without a month
    // filter alice's three jobs count: 10 + 2 + 10 = 22 sheets and 230 units.
    EXPECT_NE(
        run.out.find("\nBy user and directory\n"
                     "User                         Directory  Jobs  Printed  Canceled  Failed  "
                     "Interrupted  Sheets  Ink\n"
                     "=HYPERLINK(\"x\")\\x1b]0;t\\x07  attic         1        1         0       0 "
                     "           0       1    1\n"
                     "alice                        lab           3        2         1       0 "
                     "           0      22  230\n"
                     "bob                          attic         1        0         0       0 "
                     "           1       3   45\n"),
        std::string::npos)
        << run.out;
  }
}

TEST(KorvuReportBillTest, TheAuditListsWhoTypedWhat) {
  BillFixture fixture;
  // Only the beginning is compared, up to the blank line that ends the list, since more text may
  // follow. A default Typist shows as stdin, without uid or console, and the text form leaves the
  // leading equals sign as typed.
  const ProgramRun text = Report({"--audit", "lab"}, fixture.path(), "UTC");
  EXPECT_TRUE(text.out.starts_with(
      "2027-01-02T11:00:00Z  lab  ana (uid 1001, console 2)  typed Admin Del bob\n"
      "2027-01-02T11:00:00Z  lab  ana (uid 1001, console 2)  registry del bob: deleted\n"
      "2027-01-02T11:01:00Z  lab  stdin  typed =cmd|' /C calc'!A0 a.txt\n\n"))
      << text.out;
  const ProgramRun csv =
      Report({"--audit", "--csv", "--user", "bob", "lab"}, fixture.path(), "UTC");
  EXPECT_EQ(csv.out,
            "dir,line,time,run,kind,by,uid,console,what\r\n"
            "lab,5,2027-01-02T11:00:00Z,R,registry,ana,1001,2,del bob: deleted\r\n");
  // The typed text gets the apostrophe before its equals sign but no enclosing double quotes, as
  // it holds neither a comma nor a double quote. The uid and console fields stay empty for stdin.
  const ProgramRun all = Report({"--audit", "--csv", "lab"}, fixture.path(), "UTC");
  EXPECT_NE(
      all.out.find("lab,6,2027-01-02T11:01:00Z,R,command,stdin,,,'=cmd|' /C calc'!A0 a.txt\r\n"),
      std::string::npos)
      << all.out;
}

}  // namespace
}  // namespace korvu::test
