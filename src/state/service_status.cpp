/*
 * Turns the shared records into one line of text and passes it to systemd through sd_notify. A
 * status report starts with Snapshot, which copies the figures under `lock`; StatusLine then words
 * the copy, and Send delivers it with the lock released. The notifier thread repeats this after
 * changes and sends only a line that differs from the last one it built.
 */
#include "state/service_status.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "base/changes.h"
#include "base/threads.h"
#include "state/state.h"

namespace korvu {
namespace {

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

PrinterNow Snapshot() {
  PrinterNow now;
  MutexLock guard(lock);
  now.queued = end;
  // Slot 0 is read only when the queue holds a job. Once a cancel is asked the state is no longer
  // PrintRunning, so the line falls back to the waiting form while the job still counts as queued.
  now.printing = status.printState.load() == PrintRunning && end > 0;
  if (now.printing) {
    const PrintJob& job = Queue[0];
    now.user = job.user;
    now.file = job.fileName;
    now.sheets_used = job.printedPages;
    now.sheets = job.pages;
  }
  const RefillUnderWay& refill = run_records.refill;
  now.refilling = refill.number != 0;
  now.refill_paper = refill.supply == Supply::Paper;
  now.refill_added = refill.added;
  now.refill_asked = refill.asked;
  now.paper = now_display.paper.load();
  now.ink = now_display.ink.load();
  return now;
}

void Send(const std::string& state) {
  // Nothing is to be done when the manager takes nothing.
  static_cast<void>(sd_notify(0, state.c_str()));
}

}  // namespace

std::string StatusLine(const PrinterNow& now) {
  // A refill hides a print under way: with both true, only the refill's progress is told.
  if (now.refilling) {
    return now.refill_paper ? "refilling paper: " + std::to_string(now.refill_added) + " of " +
                                  Plural(now.refill_asked, "sheet", "sheets")
                            : "refilling ink: " + std::to_string(now.refill_added) + " of " +
                                  Plural(now.refill_asked, "unit", "units");
  }
  if (now.printing) {
    return "printing " + now.file + " for " + now.user + ": " + std::to_string(now.sheets_used) +
           " of " + Plural(now.sheets, "sheet", "sheets");
  }
  return "waiting: " +
         (now.queued == 0 ? std::string("nothing queued")
                          : Plural(now.queued, "job", "jobs") + " queued") +
         "; " + Plural(now.paper, "sheet", "sheets") + " and " + std::to_string(now.ink) +
         " ink on hand";
}

bool ServiceManagerListens() { return std::getenv("NOTIFY_SOCKET") != nullptr; }

void NotifyReady() {
  if (ServiceManagerListens()) Send("READY=1\nSTATUS=" + StatusLine(Snapshot()));
}

void NotifyStopping() {
  if (ServiceManagerListens()) Send("STOPPING=1");
}

bool StartStatusNotifier() {
  return StartThread([] {
    std::string sent = StatusLine(Snapshot());
    for (;;) {
      // Read before the snapshot: a change made while the line is built or sent moves the count
      // past `seen`, so the wait below does not miss it.
      const unsigned seen = ChangeCount();
      const std::string line = StatusLine(Snapshot());
      if (line != sent) {
        Send("STATUS=" + line);
        sent = line;
      }
      if (StopRequested()) return;
      WaitForChange(seen);
    }
  });
}

}  // namespace korvu
