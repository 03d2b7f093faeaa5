// What korvu-report says about the job logs of one or more working
// directories: per user and in all, the jobs, the sheets and ink they used
// and how many were canceled, failed or interrupted; per directory, what the
// refills added and, when nothing is filtered out, whether the accounts add
// up. Pure: the records come in one by one (main.cpp reads them, a log may
// be hundreds of MB), the summary and its texts come out.
//
// The accounts of a directory run from its first start record: the paper
// and ink on hand then, plus what changed between two runs (a start that
// found other numbers than the run before left, such as a supply file edited
// by hand), plus what the refills added, less what the jobs used, is what the
// last stop shows and what the supply files hold. A run that ended without a
// stop of its own (a kill) owes the log its last records until Korvu starts
// there again; when no Korvu serves the directory, they are counted from the
// status record it left, as that start will write them.
//
// The accounts hold record by record too, and a record that breaks them is
// named (Break): a run whose own records (its start, plus what its refills
// added, less what its jobs used) do not add up to its own stop, a use below
// zero, and a record written twice, which counts once. A start that differs
// from the stop before it is a change between runs; a run that breaks its own
// accounts is not passed off as one.
//
// Names are anybody's choice, so the text shows user, file and directory
// names through EscapedText; CSV quotes fields as RFC 4180 does; JSON gives
// names as they are, with any byte that is not UTF-8 replaced.
#pragma once

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/server_lock.h"
#include "periods.h"
#include "prices.h"
#include "rules/job_log_format.h"

namespace korvu {

// Which records count. A job counts by when it ended, or, for a job that
// never started, by when its record was written; a refill by when its
// record was written. Both ends are inclusive.
struct Filter {
  std::optional<WallTime> since, until;
  std::set<std::string> users;  // empty: every user's jobs, and the refills

  // True when any record may be left out; the accounts are then not shown.
  bool Any() const { return since || until || !users.empty(); }
};

// The time by which `job`, written at `written`, counts.
WallTime JobTime(const LoggedJob& job, WallTime written);

// The count of some jobs.
struct JobCounts {
  long long jobs = 0;
  long long printed = 0;
  long long canceled = 0;
  long long failed = 0;  // "source missing" and "output failed"
  long long interrupted = 0;
  long long sheets_used = 0;
  long long ink_used = 0;

  // One job, or the next part of one (LoggedJob::resumes) counted so far:
  // its use is added, its outcome replaces the part's before.
  void Add(const LoggedJob& job);
  void Add(const JobCounts& counts);
};

// What the refills added.
struct RefillCounts {
  long long refills = 0;
  long long paper = 0;
  long long ink = 0;

  void Add(const LoggedRefill& refill);
  void Add(const RefillCounts& counts);
};

// One supply's accounts in a directory, from its first start record on.
struct SupplyAccount {
  long long first_start = 0;           // on hand at the first start
  long long between_runs = 0;          // the starts' numbers less what the run before left
  long long added = 0;                 // by the refills
  long long used = 0;                  // by the jobs
  long long unaccounted = 0;           // changes no record of its run explains
  std::optional<long long> last_stop;  // none when the last run has no stop
  std::optional<long long> file;       // what the supply file holds now

  long long Expected() const { return first_start + between_runs + unaccounted + added - used; }
};

// A record that breaks a directory's accounts, and what is wrong with it,
// e.g. "job 3 of run R uses -19 sheets, below zero".
struct Break {
  long long line = 0;  // in DIR/jobs.log; 0 for a record still owed (see Tally::Owe)
  std::string problem;
};

// Numbers taken one by one (a run's jobs, its refills), kept as spans of
// consecutive numbers: a run of a million jobs costs one entry.
class NumberSet {
 public:
  // Adds `n`; false when it was there already.
  bool Insert(int n);

 private:
  std::map<int, int> spans_;  // first -> last
};

// What one run's own records say, to check its stop against.
struct RunCheck {
  bool started = false;
  bool stopped = false;
  // At its start, plus what its refills added, less what its jobs used.
  long long paper = 0;
  long long ink = 0;
  NumberSet jobs, refills;
};

// What one directory's log holds.
struct DirSummary {
  std::string dir;        // as the user typed it
  std::string problem;    // why its log could not be read whole; "" when it was
  JobCounts jobs;         // the jobs that count
  RefillCounts refills;   // the refills that count; none with Filter::users
  long long skipped = 0;  // malformed lines
  long long breaks = 0;   // records that break the accounts
  // The accounts; set once a start record is read. Every record counts in
  // them, whatever the filter.
  bool started = false;
  SupplyAccount paper, ink;
  Serving serving = Serving::Unknown;  // whether a Korvu serves the directory now
  // The records its last run owes the log, counted from status.json; 0 when
  // none were owed or they could not be told.
  long long owed = 0;
};

// What the jobs that count cost, at the prices of a price file: printed
// work (delivered) apart from the rest (canceled, failed, interrupted), each
// the exact sum, in ten-thousandths of the smallest unit, of what each job
// used at the prices of its room and time.
struct BillAmounts {
  Amount delivered = 0;
  Amount other = 0;
  JobCounts counts;
};

// What is billed of the work: what every job used, or the printed jobs' alone.
enum class Billed { Used, Printed };

// The whole report, built record by record.
class Tally {
 public:
  explicit Tally(Filter filter) : filter_(std::move(filter)) {}

  // A table of each user's jobs in each directory.
  void ShowRooms() { rooms_ = true; }
  bool rooms() const { return rooms_; }
  // A table over time of the jobs that count, by the local period each
  // counts in (a job that ran across midnight counts on the day it ended).
  void SetPeriod(Period period) { period_ = period; }
  // Prices the jobs that count.
  void SetPrices(PriceList prices, Billed billed) {
    prices_ = std::move(prices);
    billed_ = billed;
  }

  // Starts the next directory: the records taken from now on are its.
  void StartDir(std::string dir);
  // Takes the next record of the current directory, read at `line` of its
  // log (0: one still owed). True when it is a job that counts (one that
  // --jobs lists); never for a record written twice, which counts once.
  bool Take(const LogRecord& record, long long line = 0);
  // The breaks found since the last call, in the order of their records.
  std::vector<Break> TakeBreaks();
  // The records the current directory's last run still owes the log
  // (rules/unended_records.h), given once its log is read.
  void Owe(std::vector<LogRecord> records) { owed_ = std::move(records); }
  const std::vector<LogRecord>& Owed() const { return owed_; }
  // At the end of the current directory's log: takes the owed records it did
  // not hold, and returns the jobs among them that count.
  std::vector<LogRecord> TakeOwed();
  // The records taken from now on come from the next part of the current
  // directory's history (history.h).
  void NextPart() { ++part_; }
  // A malformed line of the current directory.
  void Skip() { ++dirs_.back().skipped; }
  // Why the current directory's log could not be read (whole).
  void SetProblem(std::string problem) { dirs_.back().problem = std::move(problem); }
  // What the current directory's supply files hold and whether Korvu serves
  // it, read after its log.
  void SetNow(std::optional<int> paper, std::optional<int> ink, Serving serving);

  const Filter& filter() const { return filter_; }
  const std::vector<DirSummary>& dirs() const { return dirs_; }
  // Every user's jobs that count, by name.
  const std::map<std::string, JobCounts>& users() const { return users_; }
  // Every user's jobs that count in each directory, by user and directory.
  const std::map<std::pair<std::string, std::string>, JobCounts>& user_dirs() const {
    return user_dirs_;
  }
  // The jobs that count, by the period of SetPeriod; empty without one.
  const std::optional<Period>& period() const { return period_; }
  const std::map<std::string, JobCounts>& periods() const { return periods_; }
  // The bill, by directory and user; empty without SetPrices.
  const std::optional<PriceList>& prices() const { return prices_; }
  Billed billed() const { return billed_; }
  const std::map<std::pair<std::string, std::string>, BillAmounts>& bill() const { return bill_; }
  JobCounts AllJobs() const;
  RefillCounts AllRefills() const;
  long long AllSkipped() const;
  long long AllBreaks() const;

 private:
  // Checks `record` against its run's own records; false when it was
  // written before.
  bool Check(const LogRecord& record, long long line);
  void Broken(long long line, std::string problem);

  Filter filter_;
  bool rooms_ = false;
  std::optional<Period> period_;
  std::optional<PriceList> prices_;
  Billed billed_ = Billed::Used;
  std::vector<DirSummary> dirs_;
  std::map<std::string, JobCounts> users_;
  std::map<std::pair<std::string, std::string>, JobCounts> user_dirs_;
  std::map<std::string, JobCounts> periods_;
  std::map<std::pair<std::string, std::string>, BillAmounts> bill_;
  std::vector<LogRecord> owed_;  // the current directory's
  // The current directory's runs, by name, and its breaks not yet taken.
  std::map<std::string, RunCheck> runs_;
  std::vector<Break> breaks_;
  // The current directory's last jobs and refills, and the part of its
  // history each came from. Because Korvu's start settles a killed run from
  // its status record and the log it finds, a start after a rotation writes
  // again the killed run's last records that the rotated part holds: the same
  // record, written later. Such a copy in a later part is read once, without
  // a break; at most RecentRecords are kept, as the status record shows no
  // more ended jobs than that.
  struct Recent {
    LogRecord record;
    int part = 0;
  };
  std::deque<Recent> recent_;
  int part_ = 0;
  // True when `record` is such a copy.
  bool SettledAgain(const LogRecord& record) const;
};

// The three renderings of the totals. The text ends with the accounts of
// each directory when no filter is given; it shows the users' jobs in each
// directory, the table over time and the bill when asked for. The CSV of a bill is the bill's lines
// (BillCsv).
std::string SummaryText(const Tally& tally);
std::string SummaryCsv(const Tally& tally);
std::string BillCsv(const Tally& tally);
nlohmann::ordered_json SummaryJson(const Tally& tally);

// A job that counts, as --jobs lists it, of the record `record` at line
// `line` of DIR/jobs.log; line 0 for one still owed, which is in no line
// (null in JSON, empty in CSV). The text shows the time it counts by, the
// directory, the user, the outcome, the sheets and ink used of those
// measured, and the file.
std::string JobText(const std::string& dir, const LogRecord& record, const LoggedJob& job);
std::string JobCsvHeader();
std::string JobCsv(const std::string& dir, long long line, const LogRecord& record,
                   const LoggedJob& job);
nlohmann::ordered_json JobJson(const std::string& dir, long long line, const LogRecord& record,
                               const LoggedJob& job);

// An audit record (a command or a registry change) that --audit lists: one
// of the time filter's, and with --user one that a selected user typed or
// that names one. Null for any other record.
const Typist* AuditTypist(const LogRecord& record, const Filter& filter);
// The audit record `record` of DIR, at `line` of its log: the time it was
// written, the directory, the typist, and what was typed or changed.
std::string AuditText(const std::string& dir, const LogRecord& record);
std::string AuditCsvHeader();
std::string AuditCsv(const std::string& dir, long long line, const LogRecord& record);
nlohmann::ordered_json AuditJson(const std::string& dir, long long line, const LogRecord& record);

// `field` as a CSV field (RFC 4180): in double quotes (each quote doubled)
// when it holds a comma, a quote, a CR or a LF. A field that a spreadsheet
// would take as a formula (beginning with '=', '+', '-', '@', a tab or a CR)
// is given a leading "'", and the other control characters are escaped as
// EscapedText shows them; a number of the report's own is given as it is.
std::string CsvField(std::string_view field);

}  // namespace korvu
