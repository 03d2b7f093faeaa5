// The print engine and the cancel request.
//
// The engine owns the head job's progress (printedPages, usedInk) and the
// output file; it touches the queue only under `lock` and never holds `lock`
// across a file operation, the sheet's sleep or the wait for a refill.
#include "print/engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "base/changes.h"
#include "base/files.h"
#include "base/supply_file.h"
#include "base/threads.h"
#include "print/print.h"
#include "reading/measure_file.h"
#include "rules/measure.h"
#include "state/job_log.h"
#include "state/state.h"

namespace korvu {
namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr std::chrono::seconds SheetTime(1);

// The name the scheduler handed over: the whole first line of the exchange
// file without its line feed, because names may hold blanks. Empty when the
// file cannot be read. At most a console line is read, since no request holds
// a longer name: a longer line is cut there.
std::string ExchangedName() {
  std::string name = ReadAll(OpenRegularDescriptor(ExchangeFile), MaxLine).text;
  name.resize(std::min(name.find('\n'), name.size()));
  return name;
}

// Creates the job's output file, named by its start time, with the
// permission bits `mode`. A name that is already taken is never emptied: the
// job then waits for the next whole second and starts then. Null when the
// file cannot be created otherwise (no print directory, a "./Print" that is a
// link or no directory, no right to write in it); `path` is then the name
// that could not be created.
File CreateOutput(Clock& clock, system_clock::time_point start, mode_t mode, std::string& path) {
  const UniqueFd print_dir = OpenDirectory(PrintDir);
  for (;;) {
    path = OutputFileName(LocalTime(start));
    if (!print_dir.valid()) return nullptr;
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (File output = CreateFileIn(print_dir, name, mode)) return output;
    if (errno != EEXIST) return nullptr;
    const auto next_second =
        std::chrono::floor<std::chrono::seconds>(start) + std::chrono::seconds(1);
    clock.SleepFor(std::chrono::ceil<std::chrono::milliseconds>(next_second - start));
    start = clock.Now();
  }
}

// Blocks while a refill runs; returns how long it blocked. The refill
// notifies each change of the pause, and a stop request wakes it too.
std::chrono::milliseconds AwaitRefillEnd(Clock& clock) {
  if (status.rechargePause.load() == 0) return {};
  const steady_clock::time_point begin = clock.Monotonic();
  for (;;) {
    const unsigned seen = ChangeCount();
    if (status.rechargePause.load() == 0 || StopRequested()) break;
    WaitForChange(seen);
  }
  return std::chrono::ceil<std::chrono::milliseconds>(clock.Monotonic() - begin);
}

// Sleeps until `deadline` on the monotonic clock: the time a sheet has left.
// The wall clock set forward or back meanwhile changes no sheet's second.
void SleepUntil(Clock& clock, steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Monotonic());
  if (left > std::chrono::milliseconds::zero()) clock.SleepFor(left);
}

// A job that a cancel or a stop ends before its next line.
bool Stopping() { return status.printState.load() != PrintRunning || StopRequested(); }

// Waits while a supply file of an earlier charge is behind the board (a full
// disk), so that nothing is printed or charged whose number cannot be kept;
// see AwaitSuppliesSaved.
SupplyWait AwaitSupplies(Clock& clock) {
  static constexpr SupplyWaiter printing{"printing waits", "the job is stopped"};
  return AwaitSuppliesSaved(clock, printing, Stopping);
}

enum class EndBoard { Keep, ShowWaiting };

// Hands an ended job back to the scheduler: raises `top` first, then sets
// PrintFinished, which lets the scheduler shift at once. On the end path the
// board's state becomes "waiting" before PrintFinished, so that the next
// job's "printing" is never overwritten by the end of this one.
void HandBack(EndBoard board) {
  {
    MutexLock guard(lock);
    ++top;
    if (board == EndBoard::ShowWaiting) now_display.state = StateWaiting;
  }
  SetPrintState(PrintFinished);
}

// Whether a charge rewrites the board and the status record itself, or
// leaves them to the board of the job's end (the engine's own, or the
// scheduler's shift), which follows it at once and shows the same numbers:
// the job's last sheet. One rewrite fewer per job.
enum class Shown { Now, ByTheEnd };

// Charges `used` of a supply to the head job: the number on hand and the
// job's progress (`charge`) together under `lock`, then the supply file, then
// the board and the status record, all within one charge of supply_charges,
// which the admission and the start of a refill wait out. Every snapshot of
// the records thus shows a number on hand with the progress that made it,
// and the supply file is at most this one charge behind the last status
// record, or ahead of it: the next start-up gives a job a kill interrupted
// exactly what the file lost. While a refill of the supply is under way the
// charge waits for its end, so that the one charge a kill may leave out of
// the record is the refill's alone. A file that cannot be written is waited
// for after the charge is over, so the admission never waits with it; the
// job goes on only once it is saved. A charge left to the end's board is the
// one the file is ahead by, and the job's record in the log, written before
// that board, says it; one whose file could not be written is shown at once.
template <class Charge>
SupplyWait UseSupply(Clock& clock, Supply supply, int used, Charge charge,
                     Shown shown = Shown::Now) {
  for (;;) {
    const unsigned seen = ChangeCount();
    {
      MutexLock guard(lock);
      const RefillUnderWay& refill = run_records.refill;
      if (refill.number == 0 || refill.supply != supply) {
        ++supply_charges;
        AddToSupply(OnHand(supply), -used);
        charge(Queue[top]);
        break;
      }
    }
    WaitForChange(seen);
  }
  const bool saved = WriteSupply(supply);
  {
    MutexLock guard(lock);
    ++supply_charges;
  }
  NotifyChange();
  if (shown == Shown::Now || !saved) Display(clock);
  return saved ? SupplyWait::Saved : AwaitSupplies(clock);
}

SupplyWait UseSheet(Clock& clock, Shown shown) {
  return UseSupply(
      clock, Supply::Paper, 1, [](PrintJob& job) { ++job.printedPages; }, shown);
}

// Writes `text` into the output file and hands it to the system at once, so
// that a full disk or an I/O error shows at the line it hits.
[[nodiscard]] bool WriteOutput(std::FILE* output, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), output) == text.size() &&
         std::fflush(output) == 0;
}

enum class LoopEnd { Printed, Cancelled, WriteFailed, SupplyUnsaved };

// How a job ends when a wait for its supply files did not end saved.
LoopEnd EndOfWait(SupplyWait wait) {
  return wait == SupplyWait::GaveUp ? LoopEnd::SupplyUnsaved : LoopEnd::Cancelled;
}

// Prints every piece of `source` into `output`, each line's ink and each
// sheet's paper used as it prints. A sheet takes SheetTime from the moment its
// first line begins, so the writes of its lines take none of their own; a
// refill that pauses the job moves the sheet's end by the length of the pause.
// A line that cannot be written uses nothing; a sheet whose line feed cannot
// be written has had its lines printed and is used. Nothing prints while a
// supply file is behind the board: an earlier job's, or this one's last
// charge's, that could not be written. A full sheet that ends the file is
// left to the board of the job's end (`board_behind`), which the printed path
// writes anyway; a cancel or stop that still comes before that end finds it
// set.
LoopEnd PrintLines(Clock& clock, std::FILE* source, std::FILE* output, bool& board_behind) {
  PieceReader reader(source);
  int lines = 0;
  steady_clock::time_point sheet_end;
  std::string_view piece;
  for (;;) {
    if (lines % LinesPerSheet == 0) sheet_end = clock.Monotonic() + SheetTime;
    sheet_end += AwaitRefillEnd(clock);
    // A stop request ends the job as a cancel does, before its next line.
    if (Stopping()) return LoopEnd::Cancelled;
    if (const SupplyWait wait = AwaitSupplies(clock); wait != SupplyWait::Saved) {
      return EndOfWait(wait);
    }
    if (!reader.Next(piece)) return LoopEnd::Printed;
    const PrintedLine line = PrintLine(piece);
    if (!WriteOutput(output, line.text())) return LoopEnd::WriteFailed;
    ++lines;
    const SupplyWait inked = UseSupply(clock, Supply::Ink, line.ink,
                                       [&line](PrintJob& job) { job.usedInk += line.ink; });
    if (inked != SupplyWait::Saved) return EndOfWait(inked);
    if (lines % LinesPerSheet == 0) {
      SleepUntil(clock, sheet_end);
      const bool fed = WriteOutput(output, "\n");
      board_behind = fed && reader.AtEnd();
      const SupplyWait used = UseSheet(clock, board_behind ? Shown::ByTheEnd : Shown::Now);
      if (!fed) return LoopEnd::WriteFailed;
      if (used != SupplyWait::Saved) return EndOfWait(used);
    }
  }
}

// The sheet of the last lines short of a full one: charged without a sleep
// or a line feed, whenever the sheets used differ from the job's pages.
// False when its file could not be written for GiveUpAfter.
bool UseLastSheet(Clock& clock) {
  {
    MutexLock guard(lock);
    const PrintJob& job = Queue[top];
    if (job.printedPages == job.pages) return true;
  }
  // A cancel that comes while the file is waited for finds every line
  // printed: the job still counts as printed.
  return UseSupply(
             clock, Supply::Paper, 1, [](PrintJob& job) { job.printedPages = job.pages; },
             Shown::ByTheEnd) != SupplyWait::GaveUp;
}

// Writes the job's record into the job log as the job ends, before it is
// handed back: what it used is all charged by now, and the status record
// shows the job queued until its record is written.
void LogEnd(Clock& clock, JobOutcome outcome) {
  PrintJob job;
  {
    MutexLock guard(lock);
    job = Queue[top];
  }
  LogJobEnd(job, outcome, clock.Now());
}

}  // namespace

PrintedLine PrintLine(std::string_view piece) {
  const std::string_view printed = PrintedPart(piece);
  PrintedLine line;
  line.size = printed.copy(line.bytes, PrintWidth);
  if (line.size < size_t{PrintWidth}) line.bytes[line.size++] = '\n';
  line.ink = InkOf(printed);
  return line;
}

std::string OutputFileName(const std::tm& start) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/%04d%02d%02d%02d%02d%02d.txt", PrintDir,
                start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min,
                start.tm_sec);
  return name;
}

void PrintHeadJob(Clock& clock) {
  const system_clock::time_point start = clock.Now();
  const std::string name = ExchangedName();
  File source = OpenSubmittedFile(name);
  std::string output_path;
  // A printout is as private as the file it copies, and never executable.
  const mode_t mode = source ? PermissionBits(source.get()) & NewFileMode : NewFileMode;
  File output = CreateOutput(clock, start, mode, output_path);
  {
    // The board shows the job printing, and the status record its start and
    // printout, before its first charge: a kill after that charge finds the
    // job the record shows started.
    MutexLock guard(lock);
    // A cancel that came between the dispatch and this start keeps its
    // "wating": the job stops before its first line.
    if (status.printState.load() == PrintRunning) now_display.state = StatePrinting;
    Queue[top].started = start;
    if (output) Queue[top].output = output_path;
  }
  Display(clock);

  const bool source_found = source != nullptr;
  const bool output_made = output != nullptr;
  bool write_failed = false;
  bool supply_unsaved = false;
  if (!source) {
    MutexLock guard(lock);
    SetMessage(name + " is not exist.");
  } else if (!output) {
    // Nothing prints and nothing is used; the job leaves the queue all the
    // same, so the scheduler goes on, and the board says why.
    MutexLock guard(lock);
    SetMessage(output_path + " is unknown.");
  } else {
    bool board_behind = false;
    switch (PrintLines(clock, source.get(), output.get(), board_behind)) {
      case LoopEnd::Cancelled:
        // The cancel exit: the board keeps the cancel's message and state
        // until the scheduler's shift, and shows the last sheet if it had
        // been left to the end's board.
        source.reset();
        output.reset();
        if (board_behind) Display(clock);
        LogEnd(clock, StopRequested() ? JobOutcome::Interrupted : JobOutcome::Canceled);
        HandBack(EndBoard::Keep);
        return;
      case LoopEnd::WriteFailed: {
        // Stopped as a cancel stops it, with what was printed charged, and
        // the output named as a file that cannot be used.
        write_failed = true;
        MutexLock guard(lock);
        SetMessage(output_path + " is unknown.");
        break;
      }
      case LoopEnd::SupplyUnsaved:
        // Stopped with what was printed charged; the board names the supply
        // file, which is written as soon as it can be.
        supply_unsaved = true;
        break;
      case LoopEnd::Printed:
        supply_unsaved = !UseLastSheet(clock);
        break;
    }
  }

  source.reset();
  output.reset();
  JobOutcome outcome = JobOutcome::Printed;
  if (!source_found) {
    outcome = JobOutcome::SourceMissing;
  } else if (!output_made || write_failed || supply_unsaved) {
    outcome = JobOutcome::OutputFailed;
  }
  LogEnd(clock, outcome);
  // A scheduler that runs shifts the job out as soon as it is handed back
  // and rewrites the board then, or leaves it to the next job's start: the
  // board of this end would stand for less than a millisecond. An engine run
  // without one shows its end itself.
  const bool shift_follows = tid.load() != 0;
  HandBack(EndBoard::ShowWaiting);
  if (!shift_follows) Display(clock);
}

void PrintInterface() { PrintHeadJob(SystemClock()); }

int PrintingJob() {
  MutexLock guard(lock);
  if (status.printState.load() != PrintRunning || end == 0) return 0;
  return Queue[0].number;
}

// Every cancel puts its message on the board, whether or not it stopped a
// job: the operator's sign that the command was taken. It puts "wating"
// there too, unless a job it does not stop prints by now (one that started
// after the "cancel" line was read), whose "printing" stays. The test and
// the board's change happen under one hold of `lock`, so a job whose engine
// starts after that test sets its "printing" after the "wating", and prints
// as usual.
void CancelPrint(int job) {
  bool stopped = false;
  {
    MutexLock guard(lock);
    if (job != 0 && end > 0 && Queue[0].number == job) {
      int running = PrintRunning;
      stopped = status.printState.compare_exchange_strong(running, PrintCancel);
    }
    SetMessage("Current Printing is canceled.");
    // "wating" (sic): the board's state after a cancel; keep the spelling.
    if (stopped || status.printState.load() != PrintRunning) now_display.state = StateWating;
  }
  if (stopped) NotifyChange();
  Display();
}

}  // namespace korvu
