#include "print/resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/changes.h"
#include "base/file_identity.h"
#include "base/files.h"
#include "base/threads.h"
#include "print/admission.h"
#include "print/engine.h"
#include "reading/measure_file.h"
#include "rules/admission_rule.h"
#include "rules/left_jobs.h"
#include "rules/measure.h"
#include "state/job_log.h"
#include "state/unended_run.h"

namespace korvu {
namespace {

// The jobs the run before this one left, read from the job log's end.
std::vector<LeftJob> JobsLeft(std::string& run) {
  std::string own;
  {
    MutexLock guard(lock);
    own = run_records.run;
  }
  LeftJobsInLog left(own);
  ReadLinesBackwards([&left](std::string_view line) {
    std::string problem;
    if (const std::optional<LogRecord> record = ParseLogLine(line, problem)) left.Take(*record);
    return left.Enough();
  });
  run = left.run();
  return left.Jobs();
}

// Whether the printout at `path` holds what the job printed, with at most
// the uncharged rest of what it wrote next: then it is cut back to what was
// charged (and that made durable) and the job goes on in it.
bool KeepPrintout(const std::string& path, const PrintedSoFar& printed) {
  if (path.empty()) return false;
  const UniqueFd print_dir = OpenDirectory(PrintDir);
  if (!print_dir.valid()) return false;
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  const UniqueFd output = OpenRegularIn(print_dir, name, O_RDWR);
  if (!output.valid()) return false;
  const ReadText held = ReadAll(output, printed.more.size() + 1);
  if (held.failed || held.text.size() < printed.charged.size() ||
      !std::string_view(printed.more).starts_with(held.text)) {
    return false;
  }
  return ftruncate(output.get(), static_cast<off_t>(printed.charged.size())) == 0 &&
         fsync(output.get()) == 0;
}

// Why `job` cannot go on, or "" when it can; fills `queued` when it can.
std::string TakeUp(const LeftJob& job, const std::string& run, PrintJob& queued, int& lines_of) {
  if (!job.accepted) return "no admission record";
  const LoggedAdmission& accepted = *job.accepted;
  const File source = OpenSubmittedFile(job.ended.file);
  if (!source) {
    struct stat st;
    return lstat(job.ended.file.c_str(), &st) == 0 ? "source changed" : "source missing";
  }
  if (IdentifyFile(fileno(source.get())) != accepted.source) return "source changed";
  const Measurement measured = MeasureFile(source.get());
  lines_of = measured.lines;
  const int lines = job.Lines();
  const int sheets_left = accepted.sheets - job.Sheets();
  const int ink_left = accepted.ink - job.Ink();
  // Progress beyond the job is no progress of this file.
  if (lines > measured.lines || sheets_left < 0 || ink_left < 0) return "source changed";
  std::rewind(source.get());
  const PrintedSoFar printed = PrintedText(source.get(), lines, job.SheetOwed());

  queued = PrintJob{};
  queued.user = job.ended.user;
  queued.fileName = job.ended.file;
  queued.pages = sheets_left;
  queued.ink = ink_left;
  queued.resumes = JobRef{run, job.ended.number};
  queued.linesBefore = lines;
  queued.sheetOwed = job.SheetOwed();
  if (KeepPrintout(job.ended.output, printed)) queued.continues = job.ended.output;
  queued.source = accepted.source;
  return "";
}

// Queues `job` when the supplies on hand cover it behind the jobs queued so
// far and a slot is free; its accepted record is returned then, else `why`
// says which it lacked.
std::optional<LoggedAdmission> Enqueue(PrintJob job, const LeftJob& left, Supplies on_hand,
                                       WallTime now, std::string& why) {
  MutexLock guard(lock);
  // A run that gave up its queue and was then killed with a full one may
  // have left more jobs than the queue holds.
  if (end >= QueueSlots) {
    why = "queue full";
    return std::nullopt;
  }
  JobNeed queued[QueueSlots];
  for (int i = 0; i < end; ++i) {
    queued[i] = JobNeed{Queue[i].pages, Queue[i].ink, Queue[i].printedPages, Queue[i].usedInk};
  }
  const JobNeed need{job.pages, job.ink, 0, 0};
  if (AdmissionVerdict(std::span<const JobNeed>(queued, static_cast<size_t>(end)), top, on_hand,
                       need) != Verdict::Accept) {
    why = "not covered";
    return std::nullopt;
  }
  job.accepted = now;
  job.number = ++run_records.jobs_numbered;
  LoggedAdmission admission = AdmissionOf(job, end, job.source);
  admission.sheets = left.accepted->sheets;
  admission.ink = left.accepted->ink;
  admission.resumes = job.resumes;
  admission.lines_done = job.linesBefore;
  admission.sheets_done = left.Sheets();
  admission.ink_done = left.Ink();
  admission.output = job.continues;
  Queue[end] = std::move(job);
  ++end;
  BeginWork();  // ended by the scheduler once the job has left the queue
  return admission;
}

std::string Plural(size_t count) { return std::to_string(count) + (count == 1 ? " job" : " jobs"); }

}  // namespace

PrintedSoFar PrintedText(std::FILE* source, int lines, bool sheet_owed) {
  PrintedSoFar printed;
  PieceReader reader(source);
  std::string_view piece;
  int read = 0;
  for (; read < lines && reader.Next(piece); ++read) {
    printed.charged += PrintLine(piece).text();
    if ((read + 1) % LinesPerSheet == 0 && !(read + 1 == lines && sheet_owed)) {
      printed.charged += '\n';
    }
  }
  printed.more = printed.charged;
  if (sheet_owed) printed.more += '\n';
  if (reader.Next(piece)) {
    printed.more += PrintLine(piece).text();
    if ((read + 1) % LinesPerSheet == 0) printed.more += '\n';
  }
  return printed;
}

void TakeUpLeftJobs(Clock& clock, bool resume) {
  std::string run;
  const std::vector<LeftJob> left = JobsLeft(run);
  if (left.empty()) return;
  if (!resume) {
    std::string names;
    for (const LeftJob& job : left) {
      names += (names.empty() ? "" : ", ") + job.ended.user + " " + job.ended.file;
    }
    std::fprintf(stderr,
                 "korvu: the last run left %s unprinted: %s (start with --resume to print them)\n",
                 Plural(left.size()).c_str(), names.c_str());
    return;
  }
  const Supplies on_hand{now_display.paper.load(), now_display.ink.load()};
  std::string resumed, refused;
  std::vector<LoggedAdmission> admissions;
  std::vector<LoggedUnresumed> unresumed;
  for (const LeftJob& job : left) {
    PrintJob queued;
    int lines_of = 0;
    std::string why = TakeUp(job, run, queued, lines_of);
    const int lines = queued.linesBefore;
    std::optional<LoggedAdmission> admission;
    if (why.empty()) {
      admission = Enqueue(std::move(queued), job, on_hand, clock.Now(), why);
    }
    if (admission) {
      admissions.push_back(*std::move(admission));
      resumed += (resumed.empty() ? "" : ", ") +
                 LeftJobText(job.ended.user, job.ended.file, lines, lines_of);
    } else {
      unresumed.push_back(
          LoggedUnresumed{JobRef{run, job.ended.number}, job.ended.user, job.ended.file, why});
      refused +=
          (refused.empty() ? "" : ", ") + job.ended.user + " " + job.ended.file + " (" + why + ")";
    }
  }
  // No status record shows the jobs queued before their records are written.
  LogTakeUp(admissions, unresumed, clock.Now());
  if (!admissions.empty()) {
    std::fprintf(stderr, "korvu: resumed %s of the last run: %s\n",
                 Plural(admissions.size()).c_str(), resumed.c_str());
  }
  if (!refused.empty()) std::fprintf(stderr, "korvu: not resumed: %s\n", refused.c_str());
  if (admissions.empty()) return;
  NotifyChange();
  Display();
  StartSchedulerForQueue();
}

}  // namespace korvu
