/*
 * Counts what a print server's log records say, finds records that contradict their run, and
 * renders the result as text, CSV or JSON. A Tally holds one summary per directory plus totals by
 * user, by user and directory, by period and for the bill. StartDir must come before a directory's
 * records, because the other steps work on the last directory begun. Take passes each record
 * through Check, which refuses repeats, and then adds it to the accounts and the filtered counts.
 * TakeOwed and SetNow complete a directory, and the summary functions then read the finished Tally
 * without changing it.
 */
#include "report.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>
#include <variant>

#include "base/figures.h"
#include "common/text_shown.h"
#include "rules/unended_records.h"

namespace korvu {
namespace {

using nlohmann::ordered_json;

// The last jobs and refills of a directory that a copy may repeat: more than
// the ended jobs a status record shows, and a refill.
constexpr size_t RecentRecords = 64;

// Two outcomes share the one "failed" count, so a job whose source was missing and one whose
// output failed look alike in the totals.
bool Failed(JobOutcome outcome) {
  return outcome == JobOutcome::SourceMissing || outcome == JobOutcome::OutputFailed;
}

// "1 sheet", "2 sheets".
std::string Counted(long long n, const char* one, const char* many) {
  // Minus one takes the singular as well, since amounts below zero reach this text through the
  // breaks: "-1 sheet", "-2 sheets", "0 sheets".
  return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

// The width of `text` on a terminal, counted in characters: every byte but a
// UTF-8 continuation byte. EscapedText leaves only well-formed UTF-8.
size_t Width(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx, so the mask leaves 0x80 for them: the two bytes
    // C3 A9 of an accented e count as one character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Pads by characters, not bytes, so names with accents still line up. Text that is already wide
// enough comes back whole, which also keeps the unsigned subtraction from wrapping round.
std::string PadRight(const std::string& text, size_t width) {
  const size_t shown = Width(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

// The heads stand in the order of the values from CountValues. A column added to one has to be
// added to the other at the same place, and to the CSV header in SummaryCsv.
constexpr const char* CountHeads[] = {"Jobs",        "Printed", "Canceled", "Failed",
                                      "Interrupted", "Sheets",  "Ink"};

// The one place that fixes the order of the seven counts for the text tables and the CSV rows;
// both reach it through CountCells.
std::vector<long long> CountValues(const JobCounts& c) {
  return {c.jobs, c.printed, c.canceled, c.failed, c.interrupted, c.sheets_used, c.ink_used};
}

// One row of the users' table: the name padded to `width`, then each cell
// right-aligned in its column of `columns` characters.
std::string TableRow(const std::string& name, size_t width, const std::vector<size_t>& columns,
                     const std::vector<std::string>& cells) {
  std::string row = PadRight(name, width);
  for (size_t i = 0; i < cells.size(); ++i) {
    // The star takes its width as an int, hence the cast. `columns` needs an entry for every cell.
    // This width counts bytes, which is enough for cells that are digits or plain ASCII heads.
    row += Format("  %*s", static_cast<int>(columns[i]), cells[i].c_str());
  }
  return row + "\n";
}

// For 3 jobs, 7 sheets and 20 units of ink this gives "3 jobs (7 sheets, 20 ink units used)".
std::string CountsText(const JobCounts& counts) {
  return Counted(counts.jobs, "job", "jobs") + " (" +
         Counted(counts.sheets_used, "sheet", "sheets") + ", " +
         Counted(counts.ink_used, "ink unit", "ink units") + " used)";
}

// The counterpart of CountsText for supplies put in: "2 refills (100 sheets, 50 ink units added)".
std::string RefillsText(const RefillCounts& counts) {
  return Counted(counts.refills, "refill", "refills") + " (" +
         Counted(counts.paper, "sheet", "sheets") + ", " +
         Counted(counts.ink, "ink unit", "ink units") + " added)";
}

// Writes one supply's account as a sum that can be followed by eye, such as "100 at the first
// start - 5 between runs + 50 added - 30 used = 115", and then what the last stop and the amount
// file say, to be compared with it. `file` is the name shown for that amount file, while
// account.file is the number read from it.
std::string AccountText(const char* label, const SupplyAccount& account, const char* file) {
  std::string text = Format("  %-8s %lld at the first start", label, account.first_start);
  // A zero term is left out. The sign becomes the operator and the amount is shown without it, so
  // -5 reads "- 5 between runs" and not "+ -5".
  if (account.between_runs != 0) {
    text += Format(" %c %lld between runs", account.between_runs < 0 ? '-' : '+',
                   account.between_runs < 0 ? -account.between_runs : account.between_runs);
  }
  if (account.unaccounted != 0) {
    text += Format(" %c %lld unaccounted", account.unaccounted < 0 ? '-' : '+',
                   account.unaccounted < 0 ? -account.unaccounted : account.unaccounted);
  }
  text +=
      Format(" + %lld added - %lld used = %lld; ", account.added, account.used, account.Expected());
  // Take clears last_stop at every start, so a value here belongs to the latest run and an empty
  // one means that run has no stop record.
  text += account.last_stop ? Format("last stop %lld", *account.last_stop)
                            : std::string("no stop since the last start");
  text += account.file ? Format("; %s %lld", file, *account.file)
                       : Format("; %s holds no number", file);
  return text + "\n";
}

// "  breaks:  1 record that breaks the accounts, ...", or nothing for none.
std::string BreaksText(long long breaks) {
  if (breaks == 0) return "";
  return "  breaks:  " +
         Counted(breaks, "record that breaks the accounts", "records that break the accounts") +
         ", named on standard error\n";
}

// Why the last run has no stop record, from whether a Korvu serves the
// directory now.
const char* NoStopText(Serving serving) {
  // Unknown leaves the switch for the last line, which makes no claim about whether the directory
  // is being served.
  switch (serving) {
    case Serving::Running:
      return "  the last run has no stop yet: Korvu serves the directory\n";
    case Serving::Stopped:
      return "  the last run ended without a stop record (killed?), and status.json does not\n"
             "  tell what it left under way\n";
    case Serving::Unknown:
      break;
  }
  return "  the last run has no stop record\n";
}

// The lines of one directory: its jobs, its refills unless `refills` is
// false (they are not counted), its skipped lines and, when `accounts`, its
// accounts.
std::string DirText(const DirSummary& dir, bool refills, bool accounts) {
  std::string text = EscapedText(dir.dir) + "\n";
  if (!dir.problem.empty()) text += "  " + EscapedText(dir.problem) + "\n";
  text += "  jobs:    " + CountsText(dir.jobs) + "\n";
  if (refills) text += "  refills: " + RefillsText(dir.refills) + "\n";
  text += "  skipped: " + Counted(dir.skipped, "malformed line", "malformed lines") + "\n";
  text += BreaksText(dir.breaks);
  // Under a filter the accounts are left out, and the directory's text ends here.
  if (!accounts) return text;
  // Without a start record there is no first amount to reckon from, so the account lines would
  // have nothing to begin with.
  if (!dir.started) {
    // A log that could not be read has said why already.
    return dir.problem.empty() ? text + "  no start record: the supplies cannot be checked\n"
                               : text;
  }
  text += AccountText("paper:", dir.paper, AmountOfPaper);
  text += AccountText("ink:", dir.ink, AmountOfInk);
  // Owed records mean that the last run's end was worked out and counted, so this text takes the
  // place of the one about a missing stop.
  if (dir.owed > 0) {
    text +=
        "  the last run ended without a stop record (killed?): its end is counted from\n"
        "  status.json, as Korvu's next start there will record it\n";
  } else if (!dir.paper.last_stop) {
    // Testing paper alone is enough for both supplies: Take sets and clears the two last_stop
    // values together.
    text += NoStopText(dir.serving);
  }
  return text;
}

// Describes the filter in one line, such as "Jobs of alice, bob from <time> until <time> (refills
// not counted)", with just the parts that are set.
std::string FilterText(const Filter& filter) {
  std::string text = "Jobs";
  if (!filter.users.empty()) {
    text += " of";
    // The first name follows a blank, the later ones a comma and a blank.
    const char* separator = " ";
    for (const std::string& user : filter.users) {
      text += separator + EscapedText(user);
      separator = ", ";
    }
  }
  if (filter.since) text += " from " + UtcText(*filter.since);
  if (filter.until) text += " until " + UtcText(*filter.until);
  // Take leaves refills out of the counts when users are selected, and the reader is told so here.
  if (!filter.users.empty()) text += " (refills not counted)";
  return text + "\n\n";
}

// "3 sheets", "3 sheets and 20 ink units": `paper` when `paper_shown`, `ink`
// when `ink_shown`.
std::string SuppliesText(bool paper_shown, long long paper, bool ink_shown, long long ink) {
  // Check uses the flags to name just the supply that is wrong. With both flags false the text is
  // empty.
  std::string text;
  if (paper_shown) text = Counted(paper, "sheet", "sheets");
  if (paper_shown && ink_shown) text += " and ";
  if (ink_shown) text += Counted(ink, "ink unit", "ink units");
  return text;
}

// "job 3 of run R": the record that `record` is, for a break's text.
std::string RecordName(const LogRecord& record) {
  // Whatever is not a job, a refill or a start is called "the stop". That holds because Check asks
  // for a name just for those four kinds; a new caller with another kind would get a wrong name.
  std::string name;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    name = "job " + std::to_string(job->number);
  } else if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    name = "refill " + std::to_string(refill->number);
  } else {
    name = std::holds_alternative<LoggedStart>(record.what) ? "the start" : "the stop";
  }
  return name + " of run " + EscapedText(record.run);
}

// An absent time becomes an explicit null, so the key stays in the object. Both branches are
// wrapped in ordered_json because the conditional needs one common type.
ordered_json TimeOrNull(const std::optional<WallTime>& when) {
  return when ? ordered_json(UtcText(*when)) : ordered_json(nullptr);
}

ordered_json NumberOrNull(const std::optional<long long>& n) {
  return n ? ordered_json(*n) : ordered_json(nullptr);
}

// Adds the counts as keys to an object that may already hold others, such as the user or directory
// they belong to. ordered_json keeps the order of insertion, so the order here is the order in the
// output.
void AddCounts(ordered_json& object, const JobCounts& counts) {
  object["jobs"] = counts.jobs;
  object["printed"] = counts.printed;
  object["canceled"] = counts.canceled;
  object["failed"] = counts.failed;
  object["interrupted"] = counts.interrupted;
  object["sheets_used"] = counts.sheets_used;
  object["ink_used"] = counts.ink_used;
}

// The refills' figures, null where refills are not counted (with --user).
void AddRefills(ordered_json& object, const RefillCounts& counts, bool counted) {
  object["refills"] = counted ? ordered_json(counts.refills) : ordered_json(nullptr);
  object["paper_added"] = counted ? ordered_json(counts.paper) : ordered_json(nullptr);
  object["ink_added"] = counted ? ordered_json(counts.ink) : ordered_json(nullptr);
}

// Unlike AccountText this writes the zero terms too, so a reader finds the same keys in every
// account; a missing stop or file number is null.
ordered_json AccountJson(const SupplyAccount& account) {
  ordered_json object;
  object["first_start"] = account.first_start;
  object["between_runs"] = account.between_runs;
  object["unaccounted"] = account.unaccounted;
  object["added"] = account.added;
  object["used"] = account.used;
  object["expected"] = account.Expected();
  object["last_stop"] = NumberOrNull(account.last_stop);
  object["file"] = NumberOrNull(account.file);
  return object;
}

// Three answers in one value: true for running, false for stopped, and null when it is not known.
ordered_json ServingJson(Serving serving) {
  if (serving == Serving::Unknown) return nullptr;
  return serving == Serving::Running;
}

std::vector<std::string> CountCells(const JobCounts& counts) {
  std::vector<std::string> cells;
  for (const long long n : CountValues(counts)) cells.push_back(std::to_string(n));
  return cells;
}

// Every field goes through CsvField here, so callers hand over raw values and must not escape or
// quote them first.
std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  // RFC 4180 ends every record with CRLF.
  return row + "\r\n";
}

std::string TimeOrEmpty(const std::optional<WallTime>& when) {
  return when ? UtcText(*when) : std::string();
}

}  // namespace

// A job belongs to the moment it ended; the time its record was written stands in when no end is
// known. The time filter, the periods, the prices and the text listing share this rule, so they
// place a job alike.
WallTime JobTime(const LoggedJob& job, WallTime written) { return job.ended.value_or(written); }

// Counts one job record. A job that is interrupted and then resumed and printed gives jobs 1 and
// interrupted 1 after the first part, then jobs 1, interrupted 0 and printed 1 after the second.
void JobCounts::Add(const LoggedJob& job) {
  // A part that goes on with a job a killed run left is that job: the part
  // before was counted, as interrupted, and this part's outcome is the job's.
  if (!job.resumes) {
    ++jobs;
  } else if (interrupted > 0) {
    // The test above keeps the count from going below zero where these totals hold no interrupted
    // part, for example because the time filter left it out or it fell in another period.
    --interrupted;
  }
  // A comparison adds 1 or 0, so a record raises at most one of the four outcome counts.
  printed += job.outcome == JobOutcome::Printed;
  canceled += job.outcome == JobOutcome::Canceled;
  failed += Failed(job.outcome);
  interrupted += job.outcome == JobOutcome::Interrupted;
  // Supplies are added for every part, resumed or not: 2 sheets before the interruption and 3
  // after it make 5 for the job.
  sheets_used += job.sheets_used;
  ink_used += job.ink_used;
}

// Merges totals that are already counted, so no resumed job is matched with its earlier part here.
// The sums over directories and over bill lines are built with it.
void JobCounts::Add(const JobCounts& counts) {
  jobs += counts.jobs;
  printed += counts.printed;
  canceled += counts.canceled;
  failed += counts.failed;
  interrupted += counts.interrupted;
  sheets_used += counts.sheets_used;
  ink_used += counts.ink_used;
}

// Adds the amount to the supply the refill names; the number of refills covers both supplies
// together.
void RefillCounts::Add(const LoggedRefill& refill) {
  ++refills;
  (refill.supply == Supply::Paper ? paper : ink) += refill.added;
}

void RefillCounts::Add(const RefillCounts& counts) {
  refills += counts.refills;
  paper += counts.paper;
  ink += counts.ink;
}

// Adds n and tells whether it was new. The numbers are kept as spans, first number to last, that
// neither overlap nor touch, so a run numbered without gaps needs a single span. With spans 1-3
// and 5-5, inserting 4 leaves the one span 1-5, and inserting 2 returns false.
bool NumberSet::Insert(int n) {
  auto next = spans_.upper_bound(n);  // the first span that begins after n
  if (next != spans_.begin()) {
    const auto before = std::prev(next);
    // The span before begins at or below n, so it holds n exactly when its last number reaches
    // that far.
    if (before->second >= n) return false;
    // The span's end is below n at this point, so adding 1 cannot overflow.
    if (before->second + 1 == n) {
      before->second = n;
      // Here n fills the gap between two spans. They have to become one, or two touching spans
      // would remain.
      if (next != spans_.end() && next->first - 1 == n) {
        before->second = next->second;
        spans_.erase(next);
      }
      return true;
    }
  }
  // Here n lies just below the next span. A map's key cannot be changed in place, so the span is
  // taken out and put back with n as its first number.
  if (next != spans_.end() && next->first - 1 == n) {
    // Read before the erase, which makes `next` invalid.
    const int last = next->second;
    spans_.erase(next);
    spans_.emplace(n, last);
    return true;
  }
  // No neighbour touches n, so it begins a span of its own.
  spans_.emplace(n, n);
  return true;
}

// Begins a directory and forgets the checks of the one before: run names, remembered records and
// the part number count within one directory. The totals by user, by period and for the bill carry
// on across directories.
void Tally::StartDir(std::string dir) {
  dirs_.emplace_back();
  dirs_.back().dir = std::move(dir);
  runs_.clear();
  recent_.clear();
  part_ = 0;
}

// Hands over the breaks found since the last call. They are stored with a line and a text but no
// directory, so they should be taken before the next StartDir if the caller is to say where they
// belong.
std::vector<Break> Tally::TakeBreaks() {
  std::vector<Break> breaks = std::move(breaks_);
  // A vector that was moved from has no promised content, so it is emptied explicitly.
  breaks_.clear();
  return breaks;
}

// Notes a break twice over: in the directory's count, which stays for the summary, and in the list
// that TakeBreaks empties.
void Tally::Broken(long long line, std::string problem) {
  ++dirs_.back().breaks;
  breaks_.push_back(Break{line, std::move(problem)});
}

// Tells whether a repeated record is a copy from another part of the same directory's records,
// equal in everything the log writes but the time. Check passes over such a copy without calling
// it a break.
bool Tally::SettledAgain(const LogRecord& record) const {
  for (const Recent& recent : recent_) {
    // A repeat within the same part is not excused. This also keeps a record from matching itself,
    // since Check has put it into the list already.
    if (recent.part == part_ || recent.record.run != record.run) continue;
    LogRecord same_time = record;
    // The time is made equal before the comparison, so that a copy written later still matches,
    // while a difference in any other logged field does not.
    same_time.time = recent.record.time;
    if (LogLine(same_time) == LogLine(recent.record)) return true;
  }
  return false;
}

// Tests a record against its own run and keeps what the run's paper and ink should be. False means
// a repeat that must not be counted; a record with an odd amount is reported as a break but still
// returns true.
bool Tally::Check(const LogRecord& record, long long line) {
  // Creates the entry when a run is first seen, even if its start record never appeared; `started`
  // stays false in that case.
  RunCheck& run = runs_[record.run];
  const auto twice = [&] {
    // Repeated either way, so both paths return false; they differ just in whether a break is
    // reported.
    if (SettledAgain(record)) return false;
    Broken(line, RecordName(record) + " is written twice; counted once");
    return false;
  };
  if (std::holds_alternative<LoggedJob>(record.what) ||
      std::holds_alternative<LoggedRefill>(record.what)) {
    // Remembered before the repeat test, so a repeated record takes a place in the list too. The
    // 65th entry pushes out the oldest, which bounds the memory and how far back a copy is
    // recognized.
    recent_.push_back(Recent{record, part_});
    if (recent_.size() > RecentRecords) recent_.pop_front();
  }
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    // Job numbers are unique within a run and separate from refill numbers: job 3 and refill 3 of
    // one run do not clash.
    if (!run.jobs.Insert(job->number)) return twice();
    // Reported but still reckoned with below, so the run's sum follows what the log says.
    if (job->sheets_used < 0 || job->ink_used < 0) {
      Broken(line, RecordName(record) + " uses " +
                       SuppliesText(job->sheets_used < 0, job->sheets_used, job->ink_used < 0,
                                    job->ink_used) +
                       ", below zero");
    }
    run.paper -= job->sheets_used;
    run.ink -= job->ink_used;
  } else if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    if (!run.refills.Insert(refill->number)) return twice();
    const bool paper = refill->supply == Supply::Paper;
    if (refill->added < 0) {
      Broken(line, RecordName(record) + " adds " +
                       SuppliesText(paper, refill->added, !paper, refill->added) + ", below zero");
    }
    (paper ? run.paper : run.ink) += refill->added;
  } else if (const auto* lost = std::get_if<LoggedUnaccounted>(&record.what)) {
    // What a killed run's records could not explain is its own part of its
    // account, written as such at the next start.
    run.paper += lost->paper - lost->paper_explained;
    // The explained share is taken off because other records carry it: 10 units with 4 explained
    // move the sum by 6.
    run.ink += lost->ink - lost->ink_explained;
  } else if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
    if (run.started) return twice();
    run.started = true;
    // Sets the amounts instead of adding to them, so a run's start is expected ahead of its jobs
    // and refills; changes taken before it would be overwritten.
    run.paper = start->paper;
    run.ink = start->ink;
  } else if (const auto* stop = std::get_if<LoggedStop>(&record.what)) {
    if (run.stopped) return twice();
    run.stopped = true;
    // The stop's amounts should equal the sum of the run's records. From a start of 100 sheets, a
    // job that uses 30 and a refill of 50, the sum is 120; a stop at 118 is a break that names
    // both numbers.
    const bool paper = stop->paper != run.paper;
    const bool ink = stop->ink != run.ink;
    // Without a start the sum has no base to begin from, so a difference would mean nothing.
    if (run.started && (paper || ink)) {
      Broken(line, "run " + EscapedText(record.run) + " stops at " +
                       SuppliesText(paper, stop->paper, ink, stop->ink) +
                       ", where its own records add up to " +
                       SuppliesText(paper, run.paper, ink, run.ink));
    }
    // A stopped run's numbers are not needed again.
    run.jobs = NumberSet();
    // Just the two number sets are dropped. `started` and `stopped` stay, so a second start or
    // stop of the run is still noticed.
    run.refills = NumberSet();
  }
  return true;
}

// Counts the records held back in owed_ as if they had stood in the log, and returns the jobs
// among them that pass the filter. It has to run while their directory is still the last one
// begun.
std::vector<LogRecord> Tally::TakeOwed() {
  std::vector<LogRecord> owed = std::move(owed_);
  owed_.clear();
  // The number includes records that Take then refuses or filters out, since DirText uses it to
  // tell that the run's end was worked out.
  dirs_.back().owed = static_cast<long long>(owed.size());
  std::vector<LogRecord> counted;
  for (const LogRecord& record : owed) {
    // Take returns true just for a job that was counted, so refills and stops are entered in the
    // accounts but not returned.
    if (Take(record)) counted.push_back(record);
  }
  return counted;
}

// Enters one record in the totals. The supply accounts take it whatever the filter says, because a
// sum with jobs left out could not match a stop; the counts take just what the filter lets
// through. True means a job that was counted.
bool Tally::Take(const LogRecord& record, long long line) {
  // Comes first so that a repeated record changes neither the accounts nor the counts.
  if (!Check(record, line)) return false;
  DirSummary& dir = dirs_.back();
  // Both bounds are inclusive, and a bound that is not set lets every time through.
  const auto in_time = [this](WallTime when) {
    return (!filter_.since || when >= *filter_.since) && (!filter_.until || when <= *filter_.until);
  };
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    // The accounts begin at the directory's first start; use logged before it is not part of the
    // sum.
    if (dir.started) {
      dir.paper.used += job->sheets_used;
      dir.ink.used += job->ink_used;
    }
    if (!in_time(JobTime(*job, record.time)) ||
        (!filter_.users.empty() && filter_.users.count(job->user) == 0)) {
      return false;
    }
    // From here the job has passed the filter and goes into each breakdown on its own, so a
    // resumed part is matched with the interrupted count of that breakdown.
    dir.jobs.Add(*job);
    users_[job->user].Add(*job);
    // The key has the user first and the directory second; the bill's key below has them the other
    // way round.
    user_dirs_[{job->user, dir.dir}].Add(*job);
    const WallTime when = JobTime(*job, record.time);
    if (period_) periods_[PeriodOf(when, *period_)].Add(*job);
    if (prices_) {
      // From here on `line` is the bill's line and hides the log line number passed in.
      BillAmounts& line = bill_[{dir.dir, job->user}];
      // The cost uses the prices for this directory at the job's time and is added up exactly;
      // rounding waits until the bill is made. Converting to Amount first keeps the multiplication
      // out of int.
      const Amount cost =
          Amount{job->sheets_used} * prices_->PriceOf(Supply::Paper, dir.dir, when) +
          Amount{job->ink_used} * prices_->PriceOf(Supply::Ink, dir.dir, when);
      (job->outcome == JobOutcome::Printed ? line.delivered : line.other) += cost;
      line.counts.Add(*job);
    }
    return true;
  }
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    // A refill is entered in the account in any case, but counted for the summary just when no
    // users are selected and its own time is within the bounds.
    if (dir.started) (refill->supply == Supply::Paper ? dir.paper : dir.ink).added += refill->added;
    if (filter_.users.empty() && in_time(record.time)) dir.refills.Add(*refill);
    return false;
  }
  if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
    // The first start gives the account its opening amount; later ones measure what changed while
    // nothing was running.
    if (!dir.started) {
      dir.started = true;
      dir.paper.first_start = start->paper;
      dir.ink.first_start = start->ink;
    } else {
      // Against what the run before left: its stop, or, when the log holds
      // none, what its records add up to. A stop its own records do not add
      // up to is a break of that run, named by Check, not a change between
      // runs.
      dir.paper.between_runs += start->paper - dir.paper.last_stop.value_or(dir.paper.Expected());
      // With a last stop at 120 and a start at 115 this adds -5; a later gain of 2 would bring it
      // to -3.
      dir.ink.between_runs += start->ink - dir.ink.last_stop.value_or(dir.ink.Expected());
    }
    // Cleared after the lines above have read it, so that from now on it can hold nothing but the
    // stop of the run that starts here.
    dir.paper.last_stop.reset();
    dir.ink.last_stop.reset();
    return false;
  }
  // Kept apart from use and refills, as Check does for the run, so that the account can show it as
  // a term of its own.
  if (const auto* lost = std::get_if<LoggedUnaccounted>(&record.what); lost && dir.started) {
    dir.paper.unaccounted += lost->paper - lost->paper_explained;
    dir.ink.unaccounted += lost->ink - lost->ink_explained;
  }
  if (const auto* stop = std::get_if<LoggedStop>(&record.what); stop && dir.started) {
    dir.paper.last_stop = stop->paper;
    dir.ink.last_stop = stop->ink;
  }
  return false;
}

// Stores what was found in the directory itself rather than in its log. It applies to the last
// directory begun, so it has to come before the next StartDir; an empty amount stays empty and is
// shown as no number.
void Tally::SetNow(std::optional<int> paper, std::optional<int> ink, Serving serving) {
  DirSummary& dir = dirs_.back();
  dir.paper.file = paper;
  dir.ink.file = ink;
  dir.serving = serving;
}

// Worked out from the directories on every call, so it is current even if more records were taken
// since. The other totals below work the same way.
JobCounts Tally::AllJobs() const {
  JobCounts all;
  for (const DirSummary& dir : dirs_) all.Add(dir.jobs);
  return all;
}

RefillCounts Tally::AllRefills() const {
  RefillCounts all;
  for (const DirSummary& dir : dirs_) all.Add(dir.refills);
  return all;
}

long long Tally::AllSkipped() const {
  long long all = 0;
  for (const DirSummary& dir : dirs_) all += dir.skipped;
  return all;
}

long long Tally::AllBreaks() const {
  long long all = 0;
  for (const DirSummary& dir : dirs_) all += dir.breaks;
  return all;
}

// A table of `rows`, the first its heads: the first `left` columns
// left-aligned, the others right-aligned, each as wide as its widest cell.
// The cells are shown as they are: names come escaped.
std::string TextTable(const std::vector<std::vector<std::string>>& rows, size_t left) {
  // Two passes: the first finds the widest cell of each column, the second lays out the lines with
  // those widths.
  std::vector<size_t> widths;
  for (const std::vector<std::string>& row : rows) {
    // Rows may differ in length. Taking the larger size means that a short row never cuts off
    // widths already found.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      // Cannot wrap below zero, because the first pass made the width at least that of this cell.
      const std::string pad(widths[i] - Width(row[i]), ' ');
      line += i < left ? row[i] + pad : pad + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// Puts the counts after the leading name cells, in the order CountHeadRow uses for the heads, so
// the two have to be given the same number of names.
std::vector<std::string> CountRow(std::vector<std::string> names, const JobCounts& counts) {
  for (std::string& cell : CountCells(counts)) names.push_back(std::move(cell));
  return names;
}

std::vector<std::string> CountHeadRow(std::vector<std::string> names) {
  names.insert(names.end(), std::begin(CountHeads), std::end(CountHeads));
  return names;
}

// Each user's jobs in each directory, by user.
std::string UserDirsText(const Tally& tally) {
  std::vector<std::vector<std::string>> rows = {CountHeadRow({"User", "Directory"})};
  for (const auto& [key, counts] : tally.user_dirs()) {
    rows.push_back(CountRow({EscapedText(key.first), EscapedText(key.second)}, counts));
  }
  return "\nBy user and directory\n" + TextTable(rows, 2);
}

// Needs a period to be set, which SummaryText checks before it calls. A period without a counted
// job has no row, because Take creates the entries.
std::string PeriodsText(const Tally& tally) {
  const Period period = *tally.period();
  const char* head = period == Period::Day ? "Day" : period == Period::Week ? "Week" : "Month";
  const char* by = period == Period::Day ? "day" : period == Period::Week ? "week" : "month";
  std::vector<std::vector<std::string>> rows = {CountHeadRow({head})};
  for (const auto& [when, counts] : tally.periods()) rows.push_back(CountRow({when}, counts));
  return std::string("\nBy ") + by + " (local time; a job counts when it ended)\n" +
         TextTable(rows, 1);
}

// One line of the bill, rounded: what was delivered, the rest, and what is
// billed of them.
struct BillLine {
  // The zeros matter: SumsOf creates entries by looking them up and adds to them straight away.
  Amount delivered = 0;
  Amount other = 0;
  Amount billed = 0;
  JobCounts counts;

  void Add(const BillLine& line) {
    delivered += line.delivered;
    other += line.other;
    billed += line.billed;
    counts.Add(line.counts);
  }
};

// Each amount of a line is rounded once from its exact sum, so that what is
// billed is what SQL's (SUM(cost) + 5000) / 10000 gives over the same jobs.
BillLine Rounded(const BillAmounts& amounts, Billed billed) {
  // Rounding the sum can differ from adding the rounded parts. By the formula above, 14000
  // delivered and 14000 other become 1 and 1, but together 28000 becomes 3, so "Billed" need not
  // equal the two columns beside it.
  return BillLine{Rounded(amounts.delivered), Rounded(amounts.other),
                  Rounded(amounts.delivered + (billed == Billed::Used ? amounts.other : 0)),
                  amounts.counts};
}

// The bill's lines, by directory and user, then each directory's and each
// user's sums of them and the sum of all: a sum is of the rounded lines, so
// that the bill adds up as it is shown.
struct BillSums {
  std::vector<std::pair<std::pair<std::string, std::string>, BillLine>> lines;
  std::map<std::string, BillLine> dirs, users;
  BillLine all;
};

// The text, the CSV and the JSON bill all take their amounts from here, so they agree to the last
// unit.
BillSums SumsOf(const Tally& tally) {
  BillSums sums;
  for (const auto& [key, amounts] : tally.bill()) {
    // Rounded before it is added anywhere: two lines of 14000 count as 1 each and sum to 2,
    // although the exact 28000 would round to 3.
    const BillLine line = Rounded(amounts, tally.billed());
    sums.lines.emplace_back(key, line);
    sums.dirs[key.first].Add(line);
    sums.users[key.second].Add(line);
    sums.all.Add(line);
  }
  return sums;
}

// Makes two tables: the lines by directory and user followed by each directory's sum, then the
// sums by user with the grand total. The price list must be set, as it is dereferenced at once.
std::string BillText(const Tally& tally) {
  const PriceList& prices = *tally.prices();
  const BillSums sums = SumsOf(tally);
  const auto money = [&](Amount units) { return MoneyText(units, prices.decimals); };
  // The six cells follow the order of `heads` below; a change to one needs the same change to the
  // other.
  const auto row = [&](std::vector<std::string> names, const BillLine& line) {
    names.push_back(std::to_string(line.counts.jobs));
    names.push_back(std::to_string(line.counts.sheets_used));
    names.push_back(std::to_string(line.counts.ink_used));
    names.push_back(money(line.delivered));
    names.push_back(money(line.other));
    names.push_back(money(line.billed));
    return names;
  };
  const std::vector<std::string> heads = {"Jobs",    "Sheets",      "Ink",
                                          "Printed", "Not printed", "Billed"};
  const auto headed = [&](std::vector<std::string> names) {
    names.insert(names.end(), heads.begin(), heads.end());
    return names;
  };
  std::vector<std::vector<std::string>> rows = {headed({"Directory", "User"})};
  for (const auto& [key, line] : sums.lines) {
    rows.push_back(row({EscapedText(key.first), EscapedText(key.second)}, line));
  }
  // The directory sums come after all the lines, not after each directory's own, and are marked by
  // "in all" in the user column.
  for (const auto& [dir, line] : sums.dirs) rows.push_back(row({EscapedText(dir), "in all"}, line));
  std::vector<std::vector<std::string>> users = {headed({"User"})};
  for (const auto& [user, line] : sums.users) users.push_back(row({EscapedText(user)}, line));
  users.push_back(row({"in all"}, sums.all));
  std::string currency = prices.currency.empty() ? "" : " in " + EscapedText(prices.currency);
  return "\nBill" + currency +
         (tally.billed() == Billed::Used ? ": what every job used"
                                         : ": what the printed jobs used") +
         "\n" + TextTable(rows, 2) + "\n" + TextTable(users, 1);
}

// Puts the text report together: the filter, the users' table, the breakdowns that were asked for,
// then a block for each directory and a sum of them.
std::string SummaryText(const Tally& tally) {
  std::string text;
  if (tally.filter().Any()) text += FilterText(tally.filter());
  // "in all" holds a blank, so no user can be named so.
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  // The heads are an ordinary row, so they are measured with the rest and a long head widens its
  // column.
  rows.emplace_back("User", std::vector<std::string>(std::begin(CountHeads), std::end(CountHeads)));
  for (const auto& [user, counts] : tally.users()) {
    rows.emplace_back(EscapedText(user), CountCells(counts));
  }
  rows.emplace_back("in all", CountCells(tally.AllJobs()));
  // Every column as wide as its widest cell, and at least 6.
  size_t width = 0;
  std::vector<size_t> columns(std::size(CountHeads), 6);
  for (const auto& [name, cells] : rows) {
    width = std::max(width, Width(name));
    // Counting bytes is enough here because the cells are numbers and plain heads; the names need
    // Width.
    for (size_t i = 0; i < cells.size(); ++i) columns[i] = std::max(columns[i], cells[i].size());
  }
  for (const auto& [name, cells] : rows) text += TableRow(name, width, columns, cells);

  const bool refills = tally.filter().users.empty();
  // The accounts cover every record whatever the filter, so beside filtered counts they would not
  // seem to fit. They are shown just when there is no filter.
  const bool accounts = !tally.filter().Any();
  if (tally.rooms()) text += UserDirsText(tally);
  if (tally.period()) text += PeriodsText(tally);
  if (tally.prices()) text += BillText(tally);
  for (const DirSummary& dir : tally.dirs()) text += "\n" + DirText(dir, refills, accounts);
  // With a single directory the sum would repeat the block above it.
  if (tally.dirs().size() > 1) {
    text += "\nin all (" +
            Counted(static_cast<long long>(tally.dirs().size()), "directory", "directories") +
            ")\n";
    text += "  jobs:    " + CountsText(tally.AllJobs()) + "\n";
    if (refills) text += "  refills: " + RefillsText(tally.AllRefills()) + "\n";
    text += "  skipped: " + Counted(tally.AllSkipped(), "malformed line", "malformed lines") + "\n";
    text += BreaksText(tally.AllBreaks());
  }
  return text;
}

// One table for three kinds of row, told apart by the scope column: one per user, one per
// directory and one for everything.
std::string SummaryCsv(const Tally& tally) {
  const bool refills = tally.filter().users.empty();
  std::string csv =
      CsvRow({"scope", "name", "jobs", "printed", "canceled", "failed", "interrupted",
              "sheets_used", "ink_used", "refills", "paper_added", "ink_added", "skipped"});
  // A null pointer marks figures that a row does not have. Their cells stay empty but are still
  // written, so each row has the 13 fields of the header.
  const auto row = [&](const char* scope, const std::string& name, const JobCounts& counts,
                       const RefillCounts* refill_counts, const long long* skipped) {
    std::vector<std::string> fields = {scope, name};
    for (const std::string& cell : CountCells(counts)) fields.push_back(cell);
    // Refills are also left empty when users are selected: they were not counted then, and a zero
    // would claim that there were none.
    const bool shown = refill_counts != nullptr && refills;
    fields.push_back(shown ? std::to_string(refill_counts->refills) : "");
    fields.push_back(shown ? std::to_string(refill_counts->paper) : "");
    fields.push_back(shown ? std::to_string(refill_counts->ink) : "");
    fields.push_back(skipped != nullptr ? std::to_string(*skipped) : "");
    csv += CsvRow(fields);
  };
  for (const auto& [user, counts] : tally.users()) row("user", user, counts, nullptr, nullptr);
  for (const DirSummary& dir : tally.dirs()) {
    row("dir", dir.dir, dir.jobs, &dir.refills, &dir.skipped);
  }
  // Held in variables because `row` takes pointers, and the address of a returned temporary cannot
  // be taken.
  const RefillCounts all_refills = tally.AllRefills();
  const long long all_skipped = tally.AllSkipped();
  row("all", "", tally.AllJobs(), &all_refills, &all_skipped);
  return csv;
}

// Like SummaryCsv, a single table with a scope column. A sum leaves empty the name it runs over: a
// "dir" row has no user, a "user" row no directory, and "all" has neither.
std::string BillCsv(const Tally& tally) {
  const PriceList& prices = *tally.prices();
  const auto money = [&](Amount units) { return MoneyText(units, prices.decimals); };
  std::string csv = CsvRow({"scope", "dir", "user", "jobs", "sheets_used", "ink_used", "printed",
                            "not_printed", "billed", "currency"});
  const auto row = [&](const char* scope, const std::string& dir, const std::string& user,
                       const BillLine& line) {
    csv += CsvRow({scope, dir, user, std::to_string(line.counts.jobs),
                   std::to_string(line.counts.sheets_used), std::to_string(line.counts.ink_used),
                   money(line.delivered), money(line.other), money(line.billed), prices.currency});
  };
  const BillSums sums = SumsOf(tally);
  for (const auto& [key, line] : sums.lines) row("line", key.first, key.second, line);
  for (const auto& [dir, line] : sums.dirs) row("dir", dir, "", line);
  for (const auto& [user, line] : sums.users) row("user", "", user, line);
  row("all", "", "", sums.all);
  return csv;
}

// Names go in as they are, without EscapedText, since the JSON library does its own quoting when
// the object is written out.
ordered_json SummaryJson(const Tally& tally) {
  const Filter& filter = tally.filter();
  const bool refills = filter.users.empty();
  ordered_json summary;
  // Tells this object from the ones JobJson and AuditJson make, which carry their own kind.
  summary["kind"] = "totals";
  summary["since"] = TimeOrNull(filter.since);
  summary["until"] = TimeOrNull(filter.until);
  // Made an array explicitly, so that an empty list comes out as [] and not as null. The lists
  // below do the same.
  summary["users_selected"] = ordered_json::array();
  for (const std::string& user : filter.users) summary["users_selected"].push_back(user);

  summary["users"] = ordered_json::array();
  for (const auto& [user, counts] : tally.users()) {
    ordered_json object;
    object["user"] = user;
    AddCounts(object, counts);
    summary["users"].push_back(std::move(object));
  }
  summary["dirs"] = ordered_json::array();
  for (const DirSummary& dir : tally.dirs()) {
    ordered_json object;
    object["dir"] = dir.dir;
    object["problem"] = dir.problem.empty() ? ordered_json(nullptr) : ordered_json(dir.problem);
    AddCounts(object, dir.jobs);
    AddRefills(object, dir.refills, refills);
    object["skipped"] = dir.skipped;
    object["breaks"] = dir.breaks;
    object["running"] = ServingJson(dir.serving);
    object["owed"] = dir.owed;
    // The same rule as in the text report: no accounts under a filter or without a start record.
    // The key stays, with null as its value.
    if (!filter.Any() && dir.started) {
      object["accounts"] = {{"paper", AccountJson(dir.paper)}, {"ink", AccountJson(dir.ink)}};
    } else {
      object["accounts"] = nullptr;
    }
    summary["dirs"].push_back(std::move(object));
  }
  ordered_json all;
  AddCounts(all, tally.AllJobs());
  AddRefills(all, tally.AllRefills(), refills);
  all["skipped"] = tally.AllSkipped();
  all["breaks"] = tally.AllBreaks();
  summary["all"] = std::move(all);
  // This key and the two after it exist just when their breakdown was asked for, unlike the null
  // values used above.
  if (tally.rooms()) {
    summary["user_dirs"] = ordered_json::array();
    for (const auto& [key, counts] : tally.user_dirs()) {
      ordered_json object;
      object["user"] = key.first;
      object["dir"] = key.second;
      AddCounts(object, counts);
      summary["user_dirs"].push_back(std::move(object));
    }
  }
  if (tally.period()) {
    summary["periods"] = ordered_json::array();
    for (const auto& [period, counts] : tally.periods()) {
      ordered_json object;
      object["period"] = period;
      AddCounts(object, counts);
      summary["periods"].push_back(std::move(object));
    }
  }
  if (tally.prices()) {
    // Amounts in the currency's smallest unit, as whole numbers.
    const auto units = [](Amount amount) { return static_cast<long long>(amount); };
    ordered_json bill;
    bill["currency"] = tally.prices()->currency;
    bill["decimals"] = tally.prices()->decimals;
    bill["billed"] = tally.billed() == Billed::Used ? "used" : "printed";
    bill["lines"] = ordered_json::array();
    const BillSums sums = SumsOf(tally);
    for (const auto& [key, line] : sums.lines) {
      ordered_json object;
      object["dir"] = key.first;
      object["user"] = key.second;
      AddCounts(object, line.counts);
      object["printed_units"] = units(line.delivered);
      object["not_printed_units"] = units(line.other);
      object["billed_units"] = units(line.billed);
      bill["lines"].push_back(std::move(object));
    }
    // The total carries just the billed amount; the sums by directory and by user are left to the
    // reader, who can add up the rounded lines.
    bill["billed_units"] = units(sums.all.billed);
    summary["bill"] = std::move(bill);
  }
  return summary;
}

// One line for a person to read. The pairs are used against the job's own figure: "2/3 sheets" is
// sheets_used 2 and sheets 3.
std::string JobText(const std::string& dir, const LogRecord& record, const LoggedJob& job) {
  return Format("%s  %s  %s  %s  %d/%d sheets  %d/%d ink  %s\n",
                UtcText(JobTime(job, record.time)).c_str(), EscapedText(dir).c_str(),
                EscapedText(job.user).c_str(), OutcomeName(job.outcome), job.sheets_used,
                job.sheets, job.ink_used, job.ink, EscapedText(job.file).c_str());
}

// The names match the 16 fields of JobCsv one for one; the two have to change together.
std::string JobCsvHeader() {
  return CsvRow({"dir", "line", "time", "run", "job", "user", "file", "accepted", "started",
                 "ended", "sheets", "ink", "sheets_used", "ink_used", "output", "outcome"});
}

std::string JobCsv(const std::string& dir, long long line, const LogRecord& record,
                   const LoggedJob& job) {
  // A line number of zero or less means that the record has no place in the log, and the cell
  // stays empty. The time column is when the record was written, not JobTime; the end has its own
  // column.
  return CsvRow({dir, line > 0 ? std::to_string(line) : "", UtcText(record.time), record.run,
                 std::to_string(job.number), job.user, job.file, TimeOrEmpty(job.accepted),
                 TimeOrEmpty(job.started), TimeOrEmpty(job.ended), std::to_string(job.sheets),
                 std::to_string(job.ink), std::to_string(job.sheets_used),
                 std::to_string(job.ink_used), job.output, OutcomeName(job.outcome)});
}

// Takes the fields from the log's own form by writing the record out and parsing it again, so a
// field added to LogLine shows up here by itself.
ordered_json JobJson(const std::string& dir, long long line, const LogRecord& record,
                     const LoggedJob& job) {
  // The record's own fields, as the log writes them, after where it is.
  LogRecord shown = record;
  // The job passed in replaces the record's own, so the output shows `job` even where the two
  // differ.
  shown.what = job;
  const ordered_json written =
      ordered_json::parse(LogLine(shown), nullptr, false, /*ignore_comments=*/false);
  ordered_json object;
  object["kind"] = "job";
  object["dir"] = dir;
  object["line"] = line > 0 ? ordered_json(line) : ordered_json(nullptr);
  for (const auto& [name, value] : written.items()) {
    // The kind was set first, ahead of where the record stands, so it is skipped here.
    if (name != "kind") object[name] = value;
  }
  return object;
}

// Picks out audit records: gives the typist of a typed command or a registry change that passes
// the filter, and null for anything else. The pointer leads into `record` and is valid no longer
// than that is.
const Typist* AuditTypist(const LogRecord& record, const Filter& filter) {
  const Typist* typist = nullptr;
  const std::string* name = nullptr;
  if (const auto* command = std::get_if<LoggedCommand>(&record.what)) {
    typist = &command->typist;
  } else if (const auto* change = std::get_if<LoggedRegistry>(&record.what)) {
    typist = &change->typist;
    name = &change->name;
  }
  // The bounds are inclusive, as in Take, but apply to the time the record was written.
  if (typist == nullptr || (filter.since && record.time < *filter.since) ||
      (filter.until && record.time > *filter.until)) {
    return nullptr;
  }
  // A registry change also passes by the name it concerns: when bob is selected, alice registering
  // bob is shown. For a typed command just the typist counts.
  if (!filter.users.empty() && filter.users.count(typist->by) == 0 &&
      (name == nullptr || filter.users.count(*name) == 0)) {
    return nullptr;
  }
  return typist;
}

namespace {

// "stdin", or "alice (uid 1000, console 2)".
std::string TypistText(const Typist& typist) {
  std::string text = EscapedText(typist.by);
  // The brackets appear when at least one of the two is known; with just a console it reads "alice
  // (console 2)".
  if (typist.uid || typist.console) {
    text += " (";
    if (typist.uid) text += "uid " + std::to_string(*typist.uid);
    if (typist.uid && typist.console) text += ", ";
    if (typist.console) text += "console " + std::to_string(*typist.console);
    text += ")";
  }
  return text;
}

// What an audit record says was typed or changed: the line typed, or
// "reg bob: registered".
std::string AuditWhat(const LogRecord& record, bool escaped) {
  // The text listing wants names escaped here. The CSV asks for them raw, since CsvField does its
  // own escaping and would otherwise work on text already changed.
  const auto shown = [escaped](const std::string& text) {
    return escaped ? EscapedText(text) : text;
  };
  if (const auto* command = std::get_if<LoggedCommand>(&record.what)) return shown(command->line);
  // Throws std::bad_variant_access for any other kind of record, so this and TypistOf are meant
  // for records that AuditTypist has accepted.
  const auto& change = std::get<LoggedRegistry>(record.what);
  return std::string(change.reg ? "reg " : "del ") + shown(change.name) + ": " +
         RegistryOutcomeName(change.outcome);
}

// The reference leads into `record`, which has to outlive its use.
const Typist& TypistOf(const LogRecord& record) {
  if (const auto* command = std::get_if<LoggedCommand>(&record.what)) return command->typist;
  return std::get<LoggedRegistry>(record.what).typist;
}

std::string NumberOrEmpty(const std::optional<long long>& n) {
  return n ? std::to_string(*n) : std::string();
}

}  // namespace

// Gives a line such as "<time>  <dir>  alice (uid 1000)  registry reg bob: registered"; a command
// has "typed" and the line itself instead.
std::string AuditText(const std::string& dir, const LogRecord& record) {
  const bool command = std::holds_alternative<LoggedCommand>(record.what);
  return UtcText(record.time) + "  " + EscapedText(dir) + "  " + TypistText(TypistOf(record)) +
         "  " + (command ? "typed " : "registry ") + AuditWhat(record, true) + "\n";
}

std::string AuditCsvHeader() {
  return CsvRow({"dir", "line", "time", "run", "kind", "by", "uid", "console", "what"});
}

// The nine fields follow AuditCsvHeader in order. What is unknown, such as a uid, a console or the
// log line, leaves an empty cell.
std::string AuditCsv(const std::string& dir, long long line, const LogRecord& record) {
  const Typist& typist = TypistOf(record);
  const std::string console = typist.console ? std::to_string(*typist.console) : "";
  return CsvRow({dir, line > 0 ? std::to_string(line) : "", UtcText(record.time), record.run,
                 std::holds_alternative<LoggedCommand>(record.what) ? "command" : "registry",
                 typist.by, NumberOrEmpty(typist.uid), console, AuditWhat(record, false)});
}

ordered_json AuditJson(const std::string& dir, long long line, const LogRecord& record) {
  // The record's own fields, as the log writes them, after where it is.
  const ordered_json written =
      ordered_json::parse(LogLine(record), nullptr, false, /*ignore_comments=*/false);
  ordered_json object;
  // The kind comes from the log's own text, as two kinds of record pass through here. `written` is
  // const, so looking up the key relies on LogLine having written it.
  object["kind"] = written["kind"];
  object["dir"] = dir;
  object["line"] = line > 0 ? ordered_json(line) : ordered_json(nullptr);
  for (const auto& [name, value] : written.items()) {
    if (name != "kind") object[name] = value;
  }
  return object;
}

// Makes one cell in steps whose order matters: whole numbers pass as they are, control bytes are
// escaped, a leading formula sign is defused, and quoting comes last so that it covers what the
// earlier steps added. "=1+1" becomes "'=1+1", and a,"b becomes "a,""b".
std::string CsvField(std::string_view field) {
  // Digits with an optional minus. The empty test comes first because front() needs a character,
  // and a lone "-" is ruled out at the end because all_of is true for the nothing that follows it.
  const bool number = !field.empty() &&
                      std::all_of(field.begin() + (field.front() == '-' ? 1 : 0), field.end(),
                                  [](char c) { return c >= '0' && c <= '9'; }) &&
                      field != "-";
  // Leaves early so that "-5" stays a number and does not get the apostrophe that a leading minus
  // brings below.
  if (number) return std::string(field);
  // Bytes a terminal or a spreadsheet would act on are shown escaped.
  bool control = false;
  // Goes through the field a character at a time and stops at the first hit. A length of zero, for
  // bytes that form no character, counts as a hit too.
  for (std::string_view rest = field; !rest.empty() && !control;) {
    const size_t length = Utf8Length(rest);
    control = length == 0 || IsControl(rest, length);
    rest.remove_prefix(length == 0 ? 1 : length);
  }
  std::string text = control ? EscapedText(field) : std::string(field);
  // Looks at the first character of the original field, so a leading tab still brings the
  // apostrophe after escaping has changed how it is written.
  if (!text.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos) {
    text.insert(0, "'");
  }
  // Quotes are added just where a comma, a quote or a line break would otherwise split or confuse
  // the row.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is written twice.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace korvu
