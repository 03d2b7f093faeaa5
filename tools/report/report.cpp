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

// True when `text` has `shape`, where '9' stands for any digit and every
// other character for itself. The calendar is ParseUtcText's to check; this
// keeps out what its scanning would let through (signs, blanks).
bool HasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

bool Failed(JobOutcome outcome) {
  return outcome == JobOutcome::SourceMissing || outcome == JobOutcome::OutputFailed;
}

// "1 sheet", "2 sheets".
std::string Counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

// The width of `text` on a terminal, counted in characters: every byte but a
// UTF-8 continuation byte. EscapedText leaves only well-formed UTF-8.
size_t Width(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string PadRight(const std::string& text, size_t width) {
  const size_t shown = Width(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

constexpr const char* CountHeads[] = {"Jobs",        "Printed", "Canceled", "Failed",
                                      "Interrupted", "Sheets",  "Ink"};

std::vector<long long> CountValues(const JobCounts& c) {
  return {c.jobs, c.printed, c.canceled, c.failed, c.interrupted, c.sheets_used, c.ink_used};
}

// One row of the users' table: the name padded to `width`, then each cell
// right-aligned in its column of `columns` characters.
std::string TableRow(const std::string& name, size_t width, const std::vector<size_t>& columns,
                     const std::vector<std::string>& cells) {
  std::string row = PadRight(name, width);
  for (size_t i = 0; i < cells.size(); ++i) {
    row += Format("  %*s", static_cast<int>(columns[i]), cells[i].c_str());
  }
  return row + "\n";
}

std::string CountsText(const JobCounts& counts) {
  return Counted(counts.jobs, "job", "jobs") + " (" +
         Counted(counts.sheets_used, "sheet", "sheets") + ", " +
         Counted(counts.ink_used, "ink unit", "ink units") + " used)";
}

std::string RefillsText(const RefillCounts& counts) {
  return Counted(counts.refills, "refill", "refills") + " (" +
         Counted(counts.paper, "sheet", "sheets") + ", " +
         Counted(counts.ink, "ink unit", "ink units") + " added)";
}

std::string AccountText(const char* label, const SupplyAccount& account, const char* file) {
  std::string text = Format("  %-8s %lld at the first start", label, account.first_start);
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
  if (!accounts) return text;
  if (!dir.started) {
    // A log that could not be read has said why already.
    return dir.problem.empty() ? text + "  no start record: the supplies cannot be checked\n"
                               : text;
  }
  text += AccountText("paper:", dir.paper, AmountOfPaper);
  text += AccountText("ink:", dir.ink, AmountOfInk);
  if (dir.owed > 0) {
    text +=
        "  the last run ended without a stop record (killed?): its end is counted from\n"
        "  status.json, as Korvu's next start there will record it\n";
  } else if (!dir.paper.last_stop) {
    text += NoStopText(dir.serving);
  }
  return text;
}

std::string FilterText(const Filter& filter) {
  std::string text = "Jobs";
  if (!filter.users.empty()) {
    text += " of";
    const char* separator = " ";
    for (const std::string& user : filter.users) {
      text += separator + EscapedText(user);
      separator = ", ";
    }
  }
  if (filter.since) text += " from " + UtcText(*filter.since);
  if (filter.until) text += " until " + UtcText(*filter.until);
  if (!filter.users.empty()) text += " (refills not counted)";
  return text + "\n\n";
}

// "3 sheets", "3 sheets and 20 ink units": `paper` when `paper_shown`, `ink`
// when `ink_shown`.
std::string SuppliesText(bool paper_shown, long long paper, bool ink_shown, long long ink) {
  std::string text;
  if (paper_shown) text = Counted(paper, "sheet", "sheets");
  if (paper_shown && ink_shown) text += " and ";
  if (ink_shown) text += Counted(ink, "ink unit", "ink units");
  return text;
}

// "job 3 of run R": the record that `record` is, for a break's text.
std::string RecordName(const LogRecord& record) {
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

ordered_json TimeOrNull(const std::optional<WallTime>& when) {
  return when ? ordered_json(UtcText(*when)) : ordered_json(nullptr);
}

ordered_json NumberOrNull(const std::optional<long long>& n) {
  return n ? ordered_json(*n) : ordered_json(nullptr);
}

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

ordered_json ServingJson(Serving serving) {
  if (serving == Serving::Unknown) return nullptr;
  return serving == Serving::Running;
}

std::vector<std::string> CountCells(const JobCounts& counts) {
  std::vector<std::string> cells;
  for (const long long n : CountValues(counts)) cells.push_back(std::to_string(n));
  return cells;
}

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

std::optional<WallTime> ParseDate(std::string_view date, DateEnd end) {
  if (HasShape(date, "9999-99-99")) {
    return ParseUtcText(std::string(date) + (end == DateEnd::Start ? "T00:00:00Z" : "T23:59:59Z"));
  }
  if (HasShape(date, "9999-99-99T99:99:99Z")) return ParseUtcText(date);
  return std::nullopt;
}

WallTime JobTime(const LoggedJob& job, WallTime written) { return job.ended.value_or(written); }

void JobCounts::Add(const LoggedJob& job) {
  // A part that goes on with a job a killed run left is that job: the part
  // before was counted, as interrupted, and this part's outcome is the job's.
  if (!job.resumes) {
    ++jobs;
  } else if (interrupted > 0) {
    --interrupted;
  }
  printed += job.outcome == JobOutcome::Printed;
  canceled += job.outcome == JobOutcome::Canceled;
  failed += Failed(job.outcome);
  interrupted += job.outcome == JobOutcome::Interrupted;
  sheets_used += job.sheets_used;
  ink_used += job.ink_used;
}

void JobCounts::Add(const JobCounts& counts) {
  jobs += counts.jobs;
  printed += counts.printed;
  canceled += counts.canceled;
  failed += counts.failed;
  interrupted += counts.interrupted;
  sheets_used += counts.sheets_used;
  ink_used += counts.ink_used;
}

void RefillCounts::Add(const LoggedRefill& refill) {
  ++refills;
  (refill.supply == Supply::Paper ? paper : ink) += refill.added;
}

void RefillCounts::Add(const RefillCounts& counts) {
  refills += counts.refills;
  paper += counts.paper;
  ink += counts.ink;
}

bool NumberSet::Insert(int n) {
  auto next = spans_.upper_bound(n);  // the first span that begins after n
  if (next != spans_.begin()) {
    const auto before = std::prev(next);
    if (before->second >= n) return false;
    if (before->second + 1 == n) {
      before->second = n;
      if (next != spans_.end() && next->first - 1 == n) {
        before->second = next->second;
        spans_.erase(next);
      }
      return true;
    }
  }
  if (next != spans_.end() && next->first - 1 == n) {
    const int last = next->second;
    spans_.erase(next);
    spans_.emplace(n, last);
    return true;
  }
  spans_.emplace(n, n);
  return true;
}

void Tally::StartDir(std::string dir) {
  dirs_.emplace_back();
  dirs_.back().dir = std::move(dir);
  runs_.clear();
}

std::vector<Break> Tally::TakeBreaks() {
  std::vector<Break> breaks = std::move(breaks_);
  breaks_.clear();
  return breaks;
}

void Tally::Broken(long long line, std::string problem) {
  ++dirs_.back().breaks;
  breaks_.push_back(Break{line, std::move(problem)});
}

bool Tally::Check(const LogRecord& record, long long line) {
  RunCheck& run = runs_[record.run];
  const auto twice = [&] {
    Broken(line, RecordName(record) + " is written twice; counted once");
    return false;
  };
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    if (!run.jobs.Insert(job->number)) return twice();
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
    run.ink += lost->ink - lost->ink_explained;
  } else if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
    if (run.started) return twice();
    run.started = true;
    run.paper = start->paper;
    run.ink = start->ink;
  } else if (const auto* stop = std::get_if<LoggedStop>(&record.what)) {
    if (run.stopped) return twice();
    run.stopped = true;
    const bool paper = stop->paper != run.paper;
    const bool ink = stop->ink != run.ink;
    if (run.started && (paper || ink)) {
      Broken(line, "run " + EscapedText(record.run) + " stops at " +
                       SuppliesText(paper, stop->paper, ink, stop->ink) +
                       ", where its own records add up to " +
                       SuppliesText(paper, run.paper, ink, run.ink));
    }
    // A stopped run's numbers are not needed again.
    run.jobs = NumberSet();
    run.refills = NumberSet();
  }
  return true;
}

std::vector<LogRecord> Tally::TakeOwed() {
  std::vector<LogRecord> owed = std::move(owed_);
  owed_.clear();
  dirs_.back().owed = static_cast<long long>(owed.size());
  std::vector<LogRecord> counted;
  for (const LogRecord& record : owed) {
    if (Take(record)) counted.push_back(record);
  }
  return counted;
}

bool Tally::Take(const LogRecord& record, long long line) {
  if (!Check(record, line)) return false;
  DirSummary& dir = dirs_.back();
  const auto in_time = [this](WallTime when) {
    return (!filter_.since || when >= *filter_.since) && (!filter_.until || when <= *filter_.until);
  };
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    if (dir.started) {
      dir.paper.used += job->sheets_used;
      dir.ink.used += job->ink_used;
    }
    if (!in_time(JobTime(*job, record.time)) ||
        (!filter_.users.empty() && filter_.users.count(job->user) == 0)) {
      return false;
    }
    dir.jobs.Add(*job);
    users_[job->user].Add(*job);
    return true;
  }
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    if (dir.started) (refill->supply == Supply::Paper ? dir.paper : dir.ink).added += refill->added;
    if (filter_.users.empty() && in_time(record.time)) dir.refills.Add(*refill);
    return false;
  }
  if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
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
      dir.ink.between_runs += start->ink - dir.ink.last_stop.value_or(dir.ink.Expected());
    }
    dir.paper.last_stop.reset();
    dir.ink.last_stop.reset();
    return false;
  }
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

void Tally::SetNow(std::optional<int> paper, std::optional<int> ink, Serving serving) {
  DirSummary& dir = dirs_.back();
  dir.paper.file = paper;
  dir.ink.file = ink;
  dir.serving = serving;
}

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

std::string SummaryText(const Tally& tally) {
  std::string text;
  if (tally.filter().Any()) text += FilterText(tally.filter());
  // "in all" holds a blank, so no user can be named so.
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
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
    for (size_t i = 0; i < cells.size(); ++i) columns[i] = std::max(columns[i], cells[i].size());
  }
  for (const auto& [name, cells] : rows) text += TableRow(name, width, columns, cells);

  const bool refills = tally.filter().users.empty();
  const bool accounts = !tally.filter().Any();
  for (const DirSummary& dir : tally.dirs()) text += "\n" + DirText(dir, refills, accounts);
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

std::string SummaryCsv(const Tally& tally) {
  const bool refills = tally.filter().users.empty();
  std::string csv =
      CsvRow({"scope", "name", "jobs", "printed", "canceled", "failed", "interrupted",
              "sheets_used", "ink_used", "refills", "paper_added", "ink_added", "skipped"});
  const auto row = [&](const char* scope, const std::string& name, const JobCounts& counts,
                       const RefillCounts* refill_counts, const long long* skipped) {
    std::vector<std::string> fields = {scope, name};
    for (const std::string& cell : CountCells(counts)) fields.push_back(cell);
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
  const RefillCounts all_refills = tally.AllRefills();
  const long long all_skipped = tally.AllSkipped();
  row("all", "", tally.AllJobs(), &all_refills, &all_skipped);
  return csv;
}

ordered_json SummaryJson(const Tally& tally) {
  const Filter& filter = tally.filter();
  const bool refills = filter.users.empty();
  ordered_json summary;
  summary["kind"] = "totals";
  summary["since"] = TimeOrNull(filter.since);
  summary["until"] = TimeOrNull(filter.until);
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
  return summary;
}

std::string JobText(const std::string& dir, const LogRecord& record, const LoggedJob& job) {
  return Format("%s  %s  %s  %s  %d/%d sheets  %d/%d ink  %s\n",
                UtcText(JobTime(job, record.time)).c_str(), EscapedText(dir).c_str(),
                EscapedText(job.user).c_str(), OutcomeName(job.outcome), job.sheets_used,
                job.sheets, job.ink_used, job.ink, EscapedText(job.file).c_str());
}

std::string JobCsvHeader() {
  return CsvRow({"dir", "line", "time", "run", "job", "user", "file", "accepted", "started",
                 "ended", "sheets", "ink", "sheets_used", "ink_used", "output", "outcome"});
}

std::string JobCsv(const std::string& dir, long long line, const LogRecord& record,
                   const LoggedJob& job) {
  return CsvRow({dir, line > 0 ? std::to_string(line) : "", UtcText(record.time), record.run,
                 std::to_string(job.number), job.user, job.file, TimeOrEmpty(job.accepted),
                 TimeOrEmpty(job.started), TimeOrEmpty(job.ended), std::to_string(job.sheets),
                 std::to_string(job.ink), std::to_string(job.sheets_used),
                 std::to_string(job.ink_used), job.output, OutcomeName(job.outcome)});
}

ordered_json JobJson(const std::string& dir, long long line, const LogRecord& record,
                     const LoggedJob& job) {
  // The record's own fields, as the log writes them, after where it is.
  LogRecord shown = record;
  shown.what = job;
  const ordered_json written =
      ordered_json::parse(LogLine(shown), nullptr, false, /*ignore_comments=*/false);
  ordered_json object;
  object["kind"] = "job";
  object["dir"] = dir;
  object["line"] = line > 0 ? ordered_json(line) : ordered_json(nullptr);
  for (const auto& [name, value] : written.items()) {
    if (name != "kind") object[name] = value;
  }
  return object;
}

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace korvu
