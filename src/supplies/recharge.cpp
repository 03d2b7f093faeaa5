#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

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

}  // namespace

void RechargeManageInterface(std::unique_ptr<CommandArgs> args) {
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
      AddPaper(static_cast<int>(amount));
      return;
    case RechargeVerdict::Ink:
      busy.Dismiss();
      AddInk(static_cast<int>(amount));
      return;
    case RechargeVerdict::Refused:
      busy.Dismiss();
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
  status.rechargePause.store(1);
  NotifyChange();
  const char* remembered;
  {
    MutexLock guard(lock);
    remembered = now_display.state;
    now_display.state = StateRecharging;
  }
  Display();
  int added = 0;
  for (const int step : RefillSteps(amount, refill.step)) {
    // A stop request ends the refill after the step under way.
    if (StopRequested()) break;
    clock.SleepFor(std::chrono::seconds(1));
    AddToSupply(OnHand(supply), step);
    // A file that cannot be replaced keeps its number and is marked unsaved;
    // the board shows the sum, and the next write of the file, or the end of
    // the process, carries it.
    static_cast<void>(WriteSupply(supply));
    added += step;
    Display();
  }
  // Kept and written with the next record when it cannot be written now.
  static_cast<void>(
      AppendToJobLog(RefillLine(supply, amount, added, added == amount, clock.Now())));
  {
    MutexLock guard(lock);
    if (!StopRequested()) SetMessage(refill.done);
    // A state set while the refill ran (a job that ended, a cancel) is newer
    // than the one remembered, and stays.
    if (now_display.state == StateRecharging) now_display.state = remembered;
  }
  Display();
  status.rechargePause.store(0);
  NotifyChange();
}

}  // namespace korvu
