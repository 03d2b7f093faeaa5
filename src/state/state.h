// The process-wide records of the print server: the print queue, the status
// board record, the busy flags and the print state. Every directory includes
// this header.
//
// Locking: `lock` guards Queue, top and end and now_display.message and
// now_display.state (every read and change; the declarations say so, and the
// thread-safety build checks it). The fields of status, now_display.ink and
// .paper, and tid are atomic. `lock` is held for short work only: never
// across a sleep, a wait or a file operation. Display() takes it itself, so
// no caller holds it when calling Display().
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/figures.h"
#include "base/file_identity.h"
#include "base/mutex.h"
#include "rules/job_log_format.h"
#include "rules/status_format.h"

namespace korvu {

// One print job: a request being admitted, or a queue entry. A queue entry
// owns its texts; the shift of the queue moves them down with the entry.
struct PrintJob {
  std::string user;
  int pages = 0;                                     // sheets the job needs
  int ink = 0;                                       // ink units the job needs
  int printedPages = 0;                              // sheets charged so far
  int usedInk = 0;                                   // ink units charged so far
  std::string fileName;                              // relative to the working directory
  std::chrono::system_clock::time_point accepted{};  // when the admission queued it
  int number = 0;                                    // in this run, from 1, given by the admission
  std::chrono::system_clock::time_point started{};   // when the engine began it; {} before
  std::string output{};                              // its printout, once made
  int linesPrinted = 0;                              // lines charged so far

  // A job that goes on with one a killed run left (korvu --resume): that
  // part, the lines its parts before printed (it prints on from the next),
  // whether the sheet of the last LinesPerSheet of them is still to be
  // charged, and the printout it goes on in ("" for a new one). `pages` and
  // `ink` are then what it still needs.
  std::optional<JobRef> resumes{};
  int linesBefore = 0;
  bool sheetOwed = false;
  std::string continues{};
  // What identified the file when it was measured; a request's, handed to
  // its accepted record.
  std::optional<FileIdentity> source{};
};

// The mutex of the shared records; see the locking rule above. Its place in
// the order of Korvu's mutexes: the lock order in base/threads.h.
extern Mutex lock;

// The print queue. Slot 0 holds the job that prints or prints next; `end` jobs
// occupy slots 0 to end - 1. `top` is 0, and 1 only between the end of the head
// job (the print engine raises it) and the shift (the scheduler lowers it).
// All three are guarded by `lock`.
extern PrintJob Queue[QueueSlots] GUARDED_BY(lock);
extern int top GUARDED_BY(lock);
extern int end GUARDED_BY(lock);

// The print engine's charges of a supply to the head job, counted under
// `lock`: odd while one is under way (its supply file written, then the job's
// progress recorded), even between two. The admission reads the supply files
// between two charges, so that the files and the progress it weighs them
// against belong to one moment, and a refill begins between two.
extern unsigned supply_charges GUARDED_BY(lock);

// Kernel thread id of the scheduler; 0 until the scheduler has been started.
extern std::atomic<int> tid;

// What the status board shows besides the queue.
struct StatusBoard {
  char message[MessageSize] GUARDED_BY(lock) = {};  // never cleared
  std::atomic<int> ink{0};                          // units on hand; may go negative
  std::atomic<int> paper{0};                        // sheets on hand; may go negative
  const char* state GUARDED_BY(lock) = StateWaiting;
};
extern StatusBoard now_display;

// Replace or extend the board message, cut at 999 characters.
void SetMessage(std::string_view text) REQUIRES(lock);
void AppendMessage(std::string_view text) REQUIRES(lock);

// The refill under way, for the status record; `number` is 0 when none is.
struct RefillUnderWay {
  int number = 0;  // in this run, from 1
  Supply supply = Supply::Paper;
  int asked = 0;
  int added = 0;       // so far, as the number on hand shows it
  int steps = 0;       // a second each
  int steps_done = 0;  // added so far
  std::chrono::system_clock::time_point started{};
};

// What the status record tells beyond the board: the run, the refill under
// way, the last refusal and the jobs that ended last. `run`, `pid` and
// `started` are set by start-up before any other thread runs.
struct RunRecords {
  std::string run;  // the run's name in the job log
  long long pid = 0;
  std::chrono::system_clock::time_point started{};
  std::optional<std::chrono::system_clock::time_point> stopped;  // set by the end
  int jobs_numbered = 0;                                         // accepted so far
  int refills_numbered = 0;                                      // begun so far
  RefillUnderWay refill;
  std::optional<StatusRefusal> refusal;
  std::deque<LoggedJob> ended;  // oldest first, at most EndedJobsShown
};
extern RunRecords run_records GUARDED_BY(lock);

// The values of status.printState.
enum PrintState : int {
  PrintIdle = 0,      // nothing handed over; the scheduler may dispatch
  PrintRunning = 1,   // a job has been handed over and prints
  PrintFinished = 2,  // the head job has ended; the scheduler must shift
  PrintCancel = -1,   // cancel asked; the engine stops before its next line
};

// Sets status.printState to `state` and wakes every thread that waits for a
// change (NotifyChange): the one way printState is set, but for the cancel's
// compare-and-set.
void SetPrintState(PrintState state);

// Busy flags and the print state. Only the console thread sets the four busy
// flags to 1, each before it starts the worker of its kind; the worker clears
// it on every path. printState moves only as the PrintState notes say.
struct StatusFlags {
  std::atomic<int> userManagerBusy{0};
  std::atomic<int> preprocessBusy{0};
  std::atomic<int> rechargeBusy{0};
  std::atomic<int> userListBusy{0};
  std::atomic<int> printState{PrintIdle};
  std::atomic<int> rechargePause{0};  // 1 while a refill runs
};
extern StatusFlags status;

// One of the four busy flags, held by the worker function that clears it.
// The console sets the flag before it starts the worker; the guard clears it
// when the function returns, on every path, or earlier at Release(), where the
// next command of its kind may come before the function has finished. A
// function that hands the flag on to one that clears it itself (a refusal, a
// refill) calls Dismiss() first, so that the flag is never cleared twice: a
// second clear could end the busy time of the next command.
class BusyFlag {
 public:
  explicit BusyFlag(std::atomic<int>& flag) : flag_(&flag) {}
  ~BusyFlag() { Release(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  void Release() {
    if (flag_ != nullptr) flag_->store(0);
    flag_ = nullptr;
  }
  void Dismiss() { flag_ = nullptr; }

 private:
  std::atomic<int>* flag_;
};

// Sets every shared record to its value before start-up: an empty queue, an
// empty message, "waiting", no supplies, no scheduler, every flag clear. Used
// by start-up and by the in-process tests between cases.
void ResetRecords() EXCLUDES(lock);

// The three words the dispatcher hands to a worker, each a NUL-terminated
// text of at most 264 characters, and who typed them. The worker that
// receives the block owns it.
struct CommandArgs {
  char word[3][WordSize] = {};
  Typist typist;
  std::string_view Word(int i) const { return word[i]; }
};

// The two supplies (base/figures.h), each with its number on hand on the
// board and its file.
std::atomic<int>& OnHand(Supply supply);  // now_display.paper or .ink
const char* FileOf(Supply supply);        // "paper.txt" or "ink.txt"

// Writes the number on hand of `supply` into its file, replacing it
// atomically and durably. The writes of one file are serialized and each
// takes the number when its turn comes, so after any mix of writers the file
// holds the newest number. Returns false when the file could not be replaced;
// the file is then unsaved until a later write of it succeeds, and that write
// carries the number the board shows by then.
[[nodiscard]] bool WriteSupply(Supply supply) EXCLUDES(lock);

// Adds `change` (negative to use a supply) to a number on hand
// (now_display.paper or .ink) at once, saturating at the ends of int instead
// of wrapping. Called under `lock`, together with the change of the progress
// of the job or the refill it is charged to, so that every snapshot of the
// records (the status record's) shows a number on hand and the progress that
// made it.
void AddToSupply(std::atomic<int>& on_hand, int change) REQUIRES(lock);

// True when the last write of the file of `supply` failed.
bool SupplyUnsaved(Supply supply);

// How a charge's wait for the supply files ended.
enum class SupplyWait {
  Saved,    // both files hold the numbers on hand
  GaveUp,   // one could not be written for GiveUpAfter
  Stopped,  // `stop()` held first
};

// What a wait for the supply files says of its waiter on the board and on
// standard error: "printing waits" / "the job is stopped".
struct SupplyWaiter {
  std::string_view waits;
  std::string_view gives_up;
};

// Run by the print engine and the refill before and after each charge of a
// supply, so that no charge is made while the file of an earlier one is
// behind the board: writes each unsaved supply file and, while one cannot be
// written, tries again every SupplyRetryPause of `clock` until both are
// saved, GiveUpAfter has passed or `stop()` holds. While it waits the board
// message and standard error name the file and why; once saved the board's
// message before the wait comes back. Returns at once when nothing is unsaved.
SupplyWait AwaitSuppliesSaved(Clock& clock, const SupplyWaiter& waiter,
                              const std::function<bool()>& stop) EXCLUDES(lock);

// How long the print engine, the refill, the resting scheduler and the end
// of the process wait between two tries of an unsaved supply file.
constexpr std::chrono::milliseconds SupplyRetryPause(200);

// Writes "paper.txt" and "ink.txt", each only when unsaved, with the numbers
// the board shows, and tries again every SupplyRetryPause of `clock` until
// both are saved, `limit` has passed or `stop()` holds. Returns the supplies
// still unsaved. Called at the end, once no other thread writes them.
std::vector<Supply> SaveUnsavedSupplies(Clock& clock, std::chrono::milliseconds limit,
                                        const std::function<bool()>& stop) EXCLUDES(lock);

// Rewrites "DisplayContent.txt" and the status record "status.json" from one
// snapshot of the shared records. Takes `lock` itself: never call it while
// holding `lock`. A board or record that cannot be replaced (a directory of
// that name, no right to write) is left as it is, and nothing waits for it.
// The record's time is `clock`'s: the clock of the calling thread's work, or
// the system's for the threads that have none of their own (the console's
// workers).
void Display(Clock& clock) EXCLUDES(lock);
void Display() EXCLUDES(lock);  // Display(SystemClock())

}  // namespace korvu
