// The status record "status.json" of a running Korvu, one state after the
// other: idle, printing (with the file's name and its printout), a refill
// under way (with its seconds left), a cancel, the refusals of a job and of a
// refill, and the stop. The refill takes real seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "rules/status_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Gives nothing when the text does not parse, and drops the parser's problem: for the polling in
// WaitForStatus that is just one more try.
std::optional<StatusRecord> StatusIn(const TempDir& dir) {
  std::string problem;
  return ParseStatus(ReadFile(dir / "status.json"), problem);
}

// Waits until the record satisfies `condition`; the last one read then.
StatusRecord WaitForStatus(const TempDir& dir,
                           const std::function<bool(const StatusRecord&)>& condition) {
  // Declared outside the lambda so that the very record that met the condition is returned.
  // Reading the file again could give a later state.
  std::optional<StatusRecord> seen;
  EXPECT_TRUE(WaitFor([&] {
    seen = StatusIn(dir);
    return seen && condition(*seen);
  })) << "status.json: "
      << ReadFile(dir / "status.json");
  // A timeout fails the test but does not end it here; if the last read did not parse, the caller
  // goes on with a default record.
  return seen.value_or(StatusRecord{});
}

TEST(StatusRecordTest, EveryStateIsInTheRecord) {
  // Room for long.txt, never for big.txt: even with the refill of 20 below there are at most 40
  // sheets, against the 90 it needs.
  StockedDir dir({.paper = "20", .ink = "2000"});
  WriteFile(dir / "long.txt", Lines(50, "abc"));  // 5 sheets
  WriteFile(dir / "big.txt", Lines(900, "a"));    // 90 sheets: more than on hand
  KorvuProcess korvu(dir.path());

  const StatusRecord idle = WaitForStatus(dir, [](const StatusRecord&) { return true; });
  EXPECT_EQ(idle.version, 1);
  EXPECT_EQ(idle.pid, korvu.pid());
  EXPECT_EQ(PlainState(idle.state_text), "waiting");
  EXPECT_EQ(idle.paper, 20);
  EXPECT_EQ(idle.ink, 2000);
  EXPECT_TRUE(idle.queue.empty());
  EXPECT_FALSE(idle.refill);
  EXPECT_FALSE(idle.stopped);
  EXPECT_NE(idle.run.find("Z/" + std::to_string(korvu.pid()) + "/"), std::string::npos) << idle.run;

  korvu.SendLine("alice long.txt");
  // Waits for a sheet used, not just for a queued job, so the checks on ink used and output have
  // something to see. One sheet is 10 lines of 3 units, hence at least 30 of the 150.
  const StatusRecord printing = WaitForStatus(
      dir, [](const StatusRecord& r) { return !r.queue.empty() && r.queue[0].sheets_used >= 1; });
  EXPECT_EQ(PlainState(printing.state_text), "printing");
  const StatusJob& head = printing.queue[0];
  EXPECT_EQ(head.user, "alice");
  EXPECT_EQ(head.file, "long.txt");
  EXPECT_EQ(head.sheets, 5);
  EXPECT_EQ(head.ink, 150);
  EXPECT_GE(head.ink_used, 30);
  EXPECT_TRUE(head.started);
  EXPECT_TRUE(head.output.starts_with("./Print/")) << head.output;
  // Supplies and progress come from one record, so these sums hold however far the job is: after 2
  // sheets, 18 sheets and 1940 units.
  EXPECT_EQ(printing.paper, 20 - head.sheets_used);
  EXPECT_EQ(printing.ink, 2000 - head.ink_used);

  korvu.SendLine("Admin A4 20");
  const StatusRecord refilling =
      WaitForStatus(dir, [](const StatusRecord& r) { return r.refill.has_value(); });
  EXPECT_EQ(PlainState(refilling.state_text), "recharging");
  EXPECT_EQ(refilling.refill->supply, Supply::Paper);
  EXPECT_EQ(refilling.refill->asked, 20);
  // Ten sheets go in a second: 2 seconds are left with none added, 1 with 10 added.
  EXPECT_EQ(refilling.refill->seconds_left, 2 - refilling.refill->added / 10);
  const StatusRecord refilled =
      WaitForStatus(dir, [](const StatusRecord& r) { return !r.refill.has_value(); });
  EXPECT_EQ(refilled.message, "Recharging is done");

  // long.txt must still be unfinished here, or it would end with an outcome other than Canceled.
  korvu.SendLine("cancel");
  const StatusRecord canceled =
      WaitForStatus(dir, [](const StatusRecord& r) { return !r.ended.empty(); });
  EXPECT_EQ(canceled.ended[0].file, "long.txt");
  EXPECT_EQ(canceled.ended[0].outcome, JobOutcome::Canceled);
  EXPECT_EQ(canceled.message, "Current Printing is canceled.");

  korvu.SendLine("alice big.txt");
  const StatusRecord refused =
      WaitForStatus(dir, [](const StatusRecord& r) { return r.refusal.has_value(); });
  EXPECT_FALSE(refused.refusal->refill);
  EXPECT_EQ(refused.refusal->user, "alice");
  EXPECT_EQ(refused.refusal->file, "big.txt");
  EXPECT_EQ(refused.refusal->reason, "paper low");
  EXPECT_TRUE(refused.queue.empty());

  // At most 150 of the 2000 units are used by now, so at least 1850 remain and 1500 more always
  // passes 3000.
  korvu.SendLine("Admin Ink 1500");  // past the 3000 units' room
  // The refusal of big.txt may still be in the record, so a refusal alone is not enough to wait
  // for.
  const StatusRecord refill_refused = WaitForStatus(
      dir, [](const StatusRecord& r) { return r.refusal.has_value() && r.refusal->refill; });
  EXPECT_EQ(refill_refused.refusal->supply, "Ink");
  EXPECT_EQ(refill_refused.refusal->amount, "1500");
  // The board says "Cannot execute command."; the record says why.
  EXPECT_EQ(refill_refused.message, "Cannot execute command.");
  // Built from the record's own ink, since the cancel can come after any sheet: 1940 on hand would
  // make 3440.
  EXPECT_EQ(refill_refused.refusal->reason,
            std::to_string(refill_refused.ink) + " ink units on hand: 1500 more would make " +
                std::to_string(refill_refused.ink + 1500) + ", over the 3000 the printer holds");

  korvu.CloseInput();
  ASSERT_EQ(korvu.WaitForExit(), 0);
  // Read only after the exit, when no further write can change the record.
  const std::optional<StatusRecord> stopped = StatusIn(dir);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(std::to_string(stopped->paper), ReadFile(dir / "paper.txt"));
}

}  // namespace
}  // namespace korvu::test
