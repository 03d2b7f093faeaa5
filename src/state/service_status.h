// What a serving Korvu tells its service manager (systemd, by sd_notify):
// that it is ready, one line of what it does whenever that changes, and that
// it stops. Nothing is sent where the environment names no NOTIFY_SOCKET, so
// a Korvu started by hand is not touched by any of it.
//
// The status line is kept by a thread of its own (the notifier), started by
// main once Korvu serves, only where a manager listens; it waits for changes
// of the shared records (WaitForChange), copies what the line needs under
// `lock` and sends outside it, and ends at RequestStop, joined by
// JoinThreads.
#pragma once

#include <string>

namespace korvu {

// What the status line says, copied from the shared records.
struct PrinterNow {
  bool printing = false;  // a job has been handed over
  std::string user, file;
  int sheets_used = 0, sheets = 0;
  bool refilling = false;
  bool refill_paper = true;
  int refill_added = 0, refill_asked = 0;
  int queued = 0;  // jobs in the queue, the printing one among them
  int paper = 0, ink = 0;
};

// The line for `now`: "printing report.txt for alice: 2 of 3 sheets",
// "refilling paper: 20 of 50 sheets", "waiting: 2 jobs queued; 80 sheets
// and 2900 ink on hand". A pure function of its argument.
std::string StatusLine(const PrinterNow& now);

// True where a service manager listens (NOTIFY_SOCKET is set).
bool ServiceManagerListens();

// READY=1 with the first status line, once Korvu serves.
void NotifyReady();
// STOPPING=1, at the first signal. Never blocks.
void NotifyStopping();

// Starts the notifier; false when no thread can be started, which leaves the
// manager with the line it has.
bool StartStatusNotifier();

}  // namespace korvu
