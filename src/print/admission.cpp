// The admission of print requests, on the request's worker thread.
#include "print/admission.h"

#include <string>
#include <system_error>

#include "print/print.h"
#include "state/console.h"
#include "state/supply_file.h"
#include "state/threads.h"

namespace korvu {
namespace {

constexpr std::string_view QueueFullText = "Print Queue is full\n";

// Starts the scheduler and waits until it has stored its id in `tid`, so that
// no later admission finds 0 there and starts a second one.
//
// A thread with default attributes fails to start only for want of
// resources, which the system reports as EAGAIN; that is the text shown.
void StartScheduler() {
  if (!StartDetached(DataLobby)) {
    ConsolePrint("\ncan't create thread :[" + std::generic_category().message(EAGAIN) + "]");
    return;
  }
  tid.wait(0);
}

}  // namespace

Verdict AdmissionVerdict(std::span<const PrintJob> queued, int top, Supplies on_hand,
                         const PrintJob& request) {
  // Sums in 64 bits: five int-sized needs and a request cannot overflow.
  long long paper = request.pages;
  long long ink = request.ink;
  for (const PrintJob& job : queued) {
    paper += job.pages;
    ink += job.ink;
  }
  if (top >= 0 && static_cast<size_t>(top) < queued.size()) {
    paper -= queued[top].printedPages;
    ink -= queued[top].usedInk;
  }
  const bool paper_low = on_hand.paper < paper;
  const bool ink_low = on_hand.ink < ink;
  if (paper_low && ink_low) return Verdict::PaperAndInkLow;
  if (paper_low) return Verdict::PaperLow;
  if (ink_low) return Verdict::InkLow;
  if (queued.size() >= size_t{QueueSlots}) return Verdict::QueueFull;
  return Verdict::Accept;
}

std::string_view RefusalReason(Verdict verdict) {
  switch (verdict) {
    case Verdict::PaperAndInkLow:
      return "paper and ink low\n";
    case Verdict::PaperLow:
      return "paper low\n";
    case Verdict::InkLow:
      return "ink low\n";
    case Verdict::QueueFull:
      return QueueFullText;
    case Verdict::Accept:
      break;
  }
  return "";
}

void CheckPrintData(PrintJob request) {
  // Read before `lock` is taken. A file that is missing, or caught without a
  // number, counts with what the board shows for that supply.
  const Supplies on_hand{ReadSupply(AmountOfPaper).value_or(now_display.paper.load()),
                         ReadSupply(AmountOfInk).value_or(now_display.ink.load())};
  Verdict verdict;
  {
    std::lock_guard<std::mutex> guard(lock);
    verdict = AdmissionVerdict(std::span<const PrintJob>(Queue, static_cast<size_t>(end)), top,
                               on_hand, request);
    if (verdict == Verdict::Accept) {
      Queue[end] = PrintJob{std::move(request.user),    request.pages, request.ink, 0, 0,
                            std::move(request.fileName)};
      ++end;
      BeginWork();  // ended by the scheduler once the job has left the queue
    } else {
      SetMessage(RefusalReason(verdict));
    }
  }
  if (verdict != Verdict::Accept) {
    if (verdict == Verdict::QueueFull) ConsolePrint(std::string(QueueFullText) + "\n");
    RejectPrint();
    return;
  }
  NotifyChange();

  const int scheduler = tid.load();
  ConsolePrint("current ti = " + std::to_string(scheduler) + "\n");
  if (scheduler == 0) StartScheduler();
  status.preprocessBusy.store(0);
}

int RejectPrint() {
  {
    std::lock_guard<std::mutex> guard(lock);
    AppendMessage("  Reject command!");
  }
  Display();
  // Only after the board shows this refusal may the next request begin.
  status.preprocessBusy.store(0);
  return 0;
}

}  // namespace korvu
