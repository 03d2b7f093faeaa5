#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/changes.h"
#include "base/console.h"
#include "base/supply_file.h"
#include "base/text.h"
#include "base/threads.h"
#include "rules/refill_plan.h"
#include "state/job_log.h"
#include "supplies/supplies.h"

namespace korvu {
namespace {

struct Refill {
  int step;
  std::string_view done;
};

Refill RefillOf(Supply supply) {
  if (supply == Supply::Paper) return {PaperStep, "Recharging is done"};
  return {InkStep, "Recharging is done."};
}

// The refused refill, for the status record, with why: the board says only
// "Cannot execute command.".
void NoteRefusal(Clock& clock, std::string_view supply, std::string_view amount,
                 std::string reason) {
  StatusRefusal refusal;
  refusal.refill = true;
  refusal.supply = supply;
  refusal.amount = amount;
  refusal.reason = std::move(reason);
  refusal.time = clock.Now();
  MutexLock guard(lock);
  run_records.refusal = std::move(refusal);
}

}  // namespace

void RechargeManageInterface(std::unique_ptr<CommandArgs> args) {
  Clock& clock = SystemClock();  // of this worker's refill or refusal
  BusyFlag busy(status.rechargeBusy);
  const long long amount = LeadingInteger(args->Word(2)).value_or(0);
  // The files tell whether the supplies can be counted at all; the capacity
  // test takes the numbers the refill adds to, the board's, because a file
  // edited by hand may hold another.
  std::optional<int> paper, ink;
  if (ReadSupply(AmountOfPaper) && ReadSupply(AmountOfInk)) {
    paper = now_display.paper.load();
    ink = now_display.ink.load();
  }
  switch (JudgeRecharge(args->Word(1), amount, paper, ink)) {
    // The refill and the refusal clear the flag themselves.
    case RechargeVerdict::Paper:
      busy.Dismiss();
      Recharge(clock, Supply::Paper, static_cast<int>(amount));
      return;
    case RechargeVerdict::Ink:
      busy.Dismiss();
      Recharge(clock, Supply::Ink, static_cast<int>(amount));
      return;
    case RechargeVerdict::Refused:
      busy.Dismiss();
      NoteRefusal(clock, args->Word(1), args->Word(2),
                  RefusedRechargeReason(args->Word(1), amount, *paper, *ink));
      RejectRecharge();
      return;
    case RechargeVerdict::Uncounted:
      // The flag goes first, so the next refill is accepted as soon as the
      // operator reads this. The text ends in a line feed and is printed as
      // a line: an empty line follows.
      busy.Release();
      ConsoleLine("Can't count current paper & ink\n");
      return;
  }
}

void AddPaper(int sheets) { Recharge(SystemClock(), Supply::Paper, sheets); }

void AddInk(int units) { Recharge(SystemClock(), Supply::Ink, units); }

void RejectRecharge() {
  // The next refill may come as soon as the refusal is shown.
  BusyFlag busy(status.rechargeBusy);
  busy.Release();
  {
    MutexLock guard(lock);
    SetMessage("Cannot execute command.");
  }
  Display();
}

void Recharge(Clock& clock, Supply supply, int amount) {
  BusyFlag busy(status.rechargeBusy);
  const Refill refill = RefillOf(supply);
  const std::vector<int> steps = RefillSteps(amount, refill.step);
  status.rechargePause.store(1);
  NotifyChange();
  const char* remembered = nullptr;
  // The refill begins between two charges of the print engine, so the
  // status record that shows it begun holds every charge made before it,
  // file and all; from then on the engine leaves this supply to it.
  for (bool begun = false; !begun;) {
    const unsigned seen = ChangeCount();
    {
      MutexLock guard(lock);
      begun = supply_charges % 2 == 0;
      if (begun) {
        remembered = now_display.state;
        now_display.state = StateRecharging;
        RefillUnderWay& under_way = run_records.refill;
        under_way = RefillUnderWay{++run_records.refills_numbered, supply, amount,     0,
                                   static_cast<int>(steps.size()), 0,      clock.Now()};
      }
    }
    if (!begun) WaitForChange(seen);
  }
  Display(clock);
  // No step is added while a supply file is behind the board (a full disk):
  // the refill waits for it, and ends with what it has added when it cannot
  // be written for GiveUpAfter. The number is written as soon as it can be.
  static constexpr SupplyWaiter refilling{"the refill waits", "the refill is stopped"};
  bool gave_up = false;
  for (const int step : steps) {
    // A stop request ends the refill after the step under way.
    if (StopRequested()) break;
    if (AwaitSuppliesSaved(clock, refilling, StopRequested) != SupplyWait::Saved) {
      gave_up = !StopRequested();
      break;
    }
    clock.SleepFor(std::chrono::seconds(1));
    {
      // The number on hand and the refill's progress change together.
      MutexLock guard(lock);
      AddToSupply(OnHand(supply), step);
      run_records.refill.added += step;
      ++run_records.refill.steps_done;
    }
    // A file that cannot be replaced keeps its number and is marked unsaved:
    // the next step, or the end of the refill, waits for it.
    static_cast<void>(WriteSupply(supply));
    Display(clock);
  }
  if (!gave_up && !StopRequested()) {
    gave_up = AwaitSuppliesSaved(clock, refilling, StopRequested) == SupplyWait::GaveUp;
  }
  RefillUnderWay ended;
  {
    MutexLock guard(lock);
    ended = run_records.refill;
  }
  // The status record shows the refill under way until its record is
  // written (or kept, when it cannot be written now).
  LogRefillEnd(ended, clock.Now());
  {
    MutexLock guard(lock);
    run_records.refill = RefillUnderWay{};
    // A refill given up keeps the board's word on the file that stopped it.
    if (!StopRequested() && !gave_up) SetMessage(refill.done);
    // A state set while the refill ran (a job that ended, a cancel) is newer
    // than the one remembered, and stays.
    if (now_display.state == StateRecharging) now_display.state = remembered;
  }
  Display(clock);
  status.rechargePause.store(0);
  NotifyChange();
}

}  // namespace korvu
