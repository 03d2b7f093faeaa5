// korvu-report: who printed what, from the job logs of working directories.
//
//   korvu-report [--since DATE] [--until DATE] [--user NAME] [--csv|--json]
//                [--jobs] DIR...
//
// Reads DIR/jobs.log of each DIR a block at a time, with the server's own
// reader of its records, and prints per user and in all the jobs, the sheets
// and ink they used and how many were canceled, failed or interrupted; per
// directory what the refills added and, with no filter, its accounts against
// DIR/paper.txt and DIR/ink.txt. A run that ended without its stop (a kill)
// has its end counted from DIR/status.json as Korvu's next start there will
// write it, while no Korvu serves DIR. A malformed line is reported on standard
// error as DIR/jobs.log:LINE and skipped; a record that breaks the accounts
// is named there the same way. Opens every file read-only, never
// through a link, and never writes anything.

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/command_line.h"
#include "base/figures.h"
#include "base/files.h"
#include "base/server_lock.h"
#include "base/supply_file.h"
#include "common/log_lines.h"
#include "common/text_shown.h"
#include "history.h"
#include "report.h"
#include "rules/job_log_format.h"
#include "rules/status_format.h"
#include "rules/unended_records.h"
#include "sqlite_export.h"

namespace korvu {
namespace {

constexpr char Help[] =
    "Reads the job log (jobs.log, with the parts logrotate moved away beside it)\n"
    "of each DIR, or a log FILE, and prints, per user and in all, the jobs, the\n"
    "sheets and ink they used, and how many were canceled, failed or\n"
    "interrupted; per directory, what the refills added and whether the\n"
    "supplies add up.\n"
    "\n"
    "  --since DATE    only jobs that ended on or after DATE\n"
    "  --until DATE    only jobs that ended on or before DATE\n"
    "                  DATE, in local time: YYYY-MM-DD, YYYY-MM, YYYY-MM-DD HH:MM[:SS],\n"
    "                  today or yesterday; or YYYY-MM-DDTHH:MM:SSZ (UTC)\n"
    "  --month YYYY-MM only jobs that ended in that month\n"
    "  --user NAME     only NAME's jobs (may be given again); refills not counted\n"
    "  --by PERIOD     a table by day, week or month\n"
    "  --rooms         a table of each user's jobs in each DIR\n"
    "  --prices FILE   a bill at the prices of FILE (see korvu-report(1))\n"
    "  --bill POLICY   used (what every job used, the default) or printed\n"
    "  --audit         list who typed each command that changed something\n"
    "  --jobs          list the jobs themselves, before the totals\n"
    "  --csv           the totals as CSV (with --jobs, --audit or --prices: that\n"
    "                  table alone)\n"
    "  --json          one JSON object a line: each job with --jobs, then the totals\n"
    "  --sqlite FILE   write the records to the SQLite database FILE\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when every log was read whole and its records add up, 1 when\n"
    "a line was skipped, a log could not be read or a record breaks the accounts\n"
    "(named on standard error), 2 on a usage error.\n";
constexpr ProgramText Program = {
    "korvu-report", KORVU_VERSION,
    "usage: korvu-report [--since DATE] [--until DATE] [--month YYYY-MM] [--user NAME]\n"
    "                    [--by PERIOD] [--rooms] [--prices FILE [--bill POLICY]]\n"
    "                    [--audit] [--jobs] [--csv|--json] [--sqlite FILE] DIR|FILE...\n",
    Help};

// Exit statuses; a usage error is UsageStatus. A log that could not be read
// whole and one whose records break its accounts both leave the report short
// of the truth.
constexpr int AllRead = 0;
constexpr int SomeProblem = 1;

// The blocks the log is read in.
constexpr size_t LogBlock = size_t{64} << 10;

enum class Form { Text, Csv, Json };

struct Options {
  Filter filter;
  Form form = Form::Text;
  bool jobs = false;
  bool audit = false;
  bool rooms = false;
  std::string sqlite;  // "" for none
  std::optional<Period> by;
  std::optional<PriceList> prices;
  Billed billed = Billed::Used;
  std::vector<std::string> dirs;
};

// The price file `path`, or none with the usage error said.
std::optional<PriceList> ReadPrices(const std::string& path) {
  const UniqueFd file = OpenRegularDescriptor(path);
  ReadText read = ReadAll(file, size_t{1} << 20);
  if (!file.valid() || read.failed) {
    UsageError(Program,
               "--prices: " + EscapedText(path) + " cannot be read: " + std::strerror(errno));
    return std::nullopt;
  }
  std::string problem;
  std::optional<PriceList> prices = ParsePrices(read.text, SystemClock().Now(), problem);
  if (!prices) UsageError(Program, "--prices: " + EscapedText(path) + ":" + EscapedText(problem));
  return prices;
}

enum Option : size_t {
  Since,
  Until,
  User,
  Csv,
  Json,
  Jobs,
  Month,
  By,
  Prices,
  Bill,
  Audit,
  Rooms,
  Sqlite
};
constexpr OptionSpec OptionSpecs[] = {{"since", "a date"},
                                      {"until", "a date"},
                                      {"user", "a name"},
                                      {"csv"},
                                      {"json"},
                                      {"jobs"},
                                      {"month", "a month"},
                                      {"by", "a period"},
                                      {"prices", "a file"},
                                      {"bill", "a policy"},
                                      {"audit"},
                                      {"rooms"},
                                      {"sqlite", "a file"}};

// The options and directories of `line`; on a mistake says what is wrong,
// with the usage, and makes none.
std::optional<Options> TakeOptions(const CommandLine& line) {
  if (line.outcome != CommandLine::Outcome::Run) {
    UsageError(Program, line.mistake);
    return std::nullopt;
  }
  Options options;
  bool csv = false, json = false;
  for (const GivenOption& given : line.options) {
    if (given.option == Since || given.option == Until) {
      const std::optional<WallTime> when = ParseDate(
          given.value, given.option == Since ? DateEnd::Start : DateEnd::End, SystemClock().Now());
      if (!when) {
        UsageError(Program, std::string(given.option == Since ? "--since" : "--until") +
                                ": not a date (YYYY-MM-DD, YYYY-MM, YYYY-MM-DD HH:MM[:SS], today, "
                                "yesterday or YYYY-MM-DDTHH:MM:SSZ): " +
                                EscapedText(given.value));
        return std::nullopt;
      }
      (given.option == Since ? options.filter.since : options.filter.until) = when;
    }
    if (given.option == Month) {
      const std::optional<WallTime> start = ParseDate(given.value, DateEnd::Start, WallTime{});
      if (given.value.size() != 7 || !start) {
        UsageError(Program, "--month: not a month (YYYY-MM): " + EscapedText(given.value));
        return std::nullopt;
      }
      options.filter.since = start;
      options.filter.until = ParseDate(given.value, DateEnd::End, WallTime{});
    }
    if (given.option == By) {
      options.by = ParsePeriod(given.value);
      if (!options.by) {
        UsageError(Program, "--by: day, week or month, not " + EscapedText(given.value));
        return std::nullopt;
      }
    }
    if (given.option == Prices) {
      options.prices = ReadPrices(given.value);
      if (!options.prices) return std::nullopt;
    }
    if (given.option == Bill) {
      if (given.value != "used" && given.value != "printed") {
        UsageError(Program, "--bill: used or printed, not " + EscapedText(given.value));
        return std::nullopt;
      }
      options.billed = given.value == "used" ? Billed::Used : Billed::Printed;
    }
    options.audit = options.audit || given.option == Audit;
    options.rooms = options.rooms || given.option == Rooms;
    if (given.option == Sqlite) {
      if (given.value.empty()) {
        UsageError(Program, "--sqlite: needs a file");
        return std::nullopt;
      }
      options.sqlite = given.value;
    }
    if (given.option == User) {
      if (given.value.empty()) {
        UsageError(Program, "--user: needs a name");
        return std::nullopt;
      }
      options.filter.users.insert(given.value);
    }
    csv = csv || given.option == Csv;
    json = json || given.option == Json;
    options.jobs = options.jobs || given.option == Jobs;
  }
  if (csv && json) {
    UsageError(Program, "--csv and --json: choose one");
    return std::nullopt;
  }
  if (csv && (options.jobs ? 1 : 0) + (options.audit ? 1 : 0) + (options.prices ? 1 : 0) > 1) {
    UsageError(Program, "--csv: one table at a time (--jobs, --audit or --prices)");
    return std::nullopt;
  }
  options.form = csv ? Form::Csv : json ? Form::Json : Form::Text;
  if (options.filter.since && options.filter.until &&
      *options.filter.since > *options.filter.until) {
    UsageError(Program, "--since is later than --until");
    return std::nullopt;
  }
  options.dirs = line.operands;
  if (options.dirs.empty()) {
    UsageError(Program, "no DIR given");
    return std::nullopt;
  }
  for (const std::string& dir : options.dirs) {
    if (dir.empty()) {
      UsageError(Program, "a DIR is empty");
      return std::nullopt;
    }
  }
  return options;
}

// Why DIR/jobs.log did not open as a regular file; `error` is the errno of
// the failed open.
std::string WhyNotOpen(const std::string& dir, int error) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return "no such directory";
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (lstat((dir + "/" + JobLog).c_str(), &st) != 0) {
    return errno == ENOENT ? "there is no jobs.log"
                           : std::string("jobs.log cannot be opened: ") + std::strerror(errno);
  }
  if (S_ISLNK(st.st_mode)) return "jobs.log is a symbolic link, not followed";
  if (!S_ISREG(st.st_mode)) return "jobs.log is not a regular file";
  return std::string("jobs.log cannot be opened: ") + std::strerror(error);
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  // Directory names are bytes; one that is not UTF-8 is shown with
  // replacement marks.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

class Reporter {
 public:
  explicit Reporter(const Options& options) : options_(options), tally_(options.filter) {
    if (options.rooms) tally_.ShowRooms();
    if (options.by) tally_.SetPeriod(*options.by);
    if (options.prices) tally_.SetPrices(*options.prices, options.billed);
  }

  int Run() {
    if (!options_.sqlite.empty()) {
      std::string problem;
      sqlite_ = SqliteExport::Open(options_.sqlite, options_.prices, problem);
      if (!sqlite_) {
        std::fprintf(stderr, "korvu-report: %s: %s\n", EscapedText(options_.sqlite).c_str(),
                     EscapedText(problem).c_str());
        return SomeProblem;
      }
    }
    if (options_.form == Form::Csv) {
      if (options_.jobs) Write(JobCsvHeader());
      if (options_.audit) Write(AuditCsvHeader());
    }
    for (const std::string& dir : options_.dirs) ReadDir(dir);
    if (options_.form == Form::Text) {
      Write((listed_ > 0 ? "\n" : "") + SummaryText(tally_));
    } else if (options_.form == Form::Json) {
      Write(JsonLine(SummaryJson(tally_)));
    } else if (!options_.jobs && !options_.audit) {
      Write(options_.prices ? BillCsv(tally_) : SummaryCsv(tally_));
    }
    if (sqlite_ && sqlite_ok_) sqlite_ok_ = sqlite_->Commit();
    if (sqlite_ && !sqlite_ok_) {
      std::fprintf(stderr, "korvu-report: %s: %s\n", EscapedText(options_.sqlite).c_str(),
                   EscapedText(sqlite_->problem()).c_str());
      status_ = SomeProblem;
    }
    if (!written_ || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "korvu-report: cannot write the report: %s\n", std::strerror(errno));
      return SomeProblem;
    }
    return status_;
  }

 private:
  void Write(const std::string& text) {
    written_ = written_ && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  }

  void Problem(const std::string& dir, const std::string& problem) {
    std::fprintf(stderr, "korvu-report: %s: %s\n", EscapedText(dir).c_str(), problem.c_str());
    tally_.SetProblem(problem);
    status_ = SomeProblem;
  }

  // One line of the history of `dir`, at `number` of its part `shown`.
  void Line(const std::string& dir, const std::string& shown, long long number,
            std::string_view text, bool too_long) {
    std::string problem;
    std::optional<LogRecord> record;
    if (too_long) {
      problem = "longer than " + std::to_string(LogLineLimit) + " bytes";
    } else {
      record = ParseLogLine(text, problem);
    }
    if (!record) {
      std::fprintf(stderr, "%s:%lld: %s\n", EscapedText(shown).c_str(), number, problem.c_str());
      tally_.Skip();
      status_ = SomeProblem;
      return;
    }
    // What the last run still wrote of the work its status record shows.
    if (left_log_) {
      left_log_->Take(*record);
      last_ = *record;
    }
    Export(dir, *record);
    const bool counted = tally_.Take(*record, number);
    TellBreaks(shown);
    if (counted) List(dir, number, *record);
    if (options_.audit && AuditTypist(*record, options_.filter) != nullptr) {
      ListAudit(dir, number, *record);
    }
  }

  // Names on standard error the records that break the accounts, as
  // FILE:LINE of the log part `shown` they were read from, or as `shown`
  // alone (DIR/status.json) for those still owed, which are counted from it.
  void TellBreaks(const std::string& shown) {
    for (const Break& broken : tally_.TakeBreaks()) {
      if (broken.line > 0) {
        std::fprintf(stderr, "%s:%lld: %s\n", EscapedText(shown).c_str(), broken.line,
                     broken.problem.c_str());
      } else {
        std::fprintf(stderr, "%s: %s\n", EscapedText(shown).c_str(), broken.problem.c_str());
      }
      status_ = SomeProblem;
    }
  }

  // The status record the last run of `dir` left, when no Korvu serves it
  // and the run may owe the log records: those its next start would write.
  static std::optional<StatusRecord> LeftStatus(const std::string& dir, Serving serving,
                                                std::optional<int> paper, std::optional<int> ink) {
    if (serving != Serving::Stopped || !paper || !ink) return std::nullopt;
    std::string problem;
    std::optional<StatusRecord> left = ParseStatus(
        ReadAll(OpenRegularDescriptor(dir + "/" + StatusFile), StatusReadLimit).text, problem);
    if (!left || !left->time || left->stopped) return std::nullopt;
    return left;
  }

  // Writes `record` to the database of --sqlite; after a failure, nothing.
  void Export(const std::string& dir, const LogRecord& record) {
    if (sqlite_ && sqlite_ok_) sqlite_ok_ = sqlite_->Add(dir, record);
  }

  void ListAudit(const std::string& dir, long long line, const LogRecord& record) {
    ++listed_;
    switch (options_.form) {
      case Form::Text:
        Write(AuditText(dir, record));
        break;
      case Form::Csv:
        Write(AuditCsv(dir, line, record));
        break;
      case Form::Json:
        Write(JsonLine(AuditJson(dir, line, record)));
        break;
    }
  }

  void List(const std::string& dir, long long line, const LogRecord& record) {
    if (!options_.jobs) return;
    const LoggedJob& job = std::get<LoggedJob>(record.what);
    ++listed_;
    switch (options_.form) {
      case Form::Text:
        Write(JobText(dir, record, job));
        break;
      case Form::Csv:
        Write(JobCsv(dir, line, record, job));
        break;
      case Form::Json:
        Write(JsonLine(JobJson(dir, line, record, job)));
        break;
    }
  }

  void ReadDir(const std::string& dir) {
    tally_.StartDir(dir);
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // A log named on its own: no supply files and no status record to
      // check it against.
      tally_.SetNow(std::nullopt, std::nullopt, Serving::Unknown);
      ReadParts(dir, {LogPart{dir, dir.ends_with(".gz")}}, "");
      TellBreaks(dir);
      return;
    }
    // The supply files and the status record first: a Korvu that starts
    // while the log is read writes what its run owed, which the log then
    // holds and the tally drops from what is owed.
    const Serving serving = ServerOf(dir).serving;
    const std::optional<int> paper = ReadSupply((dir + "/" + AmountOfPaper).c_str());
    const std::optional<int> ink = ReadSupply((dir + "/" + AmountOfInk).c_str());
    tally_.SetNow(paper, ink, serving);
    left_ = LeftStatus(dir, serving, paper, ink);
    left_log_.reset();
    last_.reset();
    if (left_) left_log_.emplace(left_->run, left_);
    std::vector<std::string> gaps;
    const std::vector<LogPart> parts = HistoryOrder(NamesIn(dir), gaps);
    for (const std::string& gap : gaps) Problem(dir, gap);
    // Without jobs.log (just rotated), the parts moved away are the whole
    // history there is.
    if (parts.empty()) Problem(dir, WhyNotOpen(dir, ENOENT));
    ReadParts(dir, parts, dir + "/");
    if (left_ && UnendedRun(left_, last_) == left_->run) {
      // They count as of the run's last status record, when it was last seen.
      tally_.Owe(UnendedRecords(left_, *left_log_, *paper, *ink, *left_->time));
    }
    // The records still owed, as the next start will write them: the
    // database takes each once, whichever comes first.
    if (left_log_) {
      for (const LogRecord& record : tally_.Owed()) Export(dir, record);
    }
    const std::vector<LogRecord> owed = tally_.TakeOwed();
    TellBreaks(dir + "/" + StatusFile);
    for (const LogRecord& record : owed) List(dir, 0, record);
  }

  // The names in the directory `dir`; none when it cannot be listed (the
  // open of jobs.log then says why).
  static std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  // Reads the parts of a history, named `prefix` + their name, as one log:
  // a last line a part holds without its line feed (cut by a rotation) goes
  // on in the next part, and is read once, where it began.
  void ReadParts(const std::string& dir, const std::vector<LogPart>& parts,
                 const std::string& prefix) {
    struct Carried {
      std::string shown;
      long long number = 0;
      std::string text;
      bool too_long = false;
    };
    std::optional<Carried> carried;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string shown = prefix + parts[i].name;
      const bool last_part = i + 1 == parts.size();
      if (i > 0) tally_.NextPart();
      bool at_end = false;
      bool ended_mid_line = false;
      LineSplitter lines(LogLineLimit, [&](long long number, std::string_view text, bool too_long) {
        if (carried) {
          Carried whole = std::move(*carried);
          carried.reset();
          whole.too_long =
              whole.too_long || too_long || whole.text.size() + text.size() > LogLineLimit;
          whole.text.append(text);
          Line(dir, whole.shown, whole.number, whole.too_long ? "" : whole.text, whole.too_long);
          return;
        }
        if (at_end && ended_mid_line && !last_part) {
          carried = Carried{shown, number, std::string(text), too_long};
          return;
        }
        Line(dir, shown, number, text, too_long);
      });
      const std::optional<char> last_byte = ReadPart(dir, shown, parts[i].gzip, lines);
      if (!last_byte && !carried) continue;  // could not be read; said so
      at_end = true;
      ended_mid_line = last_byte && *last_byte != '\n';
      lines.Finish();
    }
    if (carried) Line(dir, carried->shown, carried->number, carried->text, carried->too_long);
  }

  // Feeds `lines` the part `shown` of the history, and returns its last byte
  // ('\n' for an empty part); none when it could not be read (said so).
  std::optional<char> ReadPart(const std::string& dir, const std::string& shown, bool gzip,
                               LineSplitter& lines) {
    UniqueFd log = OpenRegularDescriptor(shown);
    if (!log.valid()) {
      const int error = errno;
      if (shown != dir + "/" + JobLog) {
        Problem(dir, EscapedText(shown) + " cannot be opened: " + std::strerror(error));
      } else if (error != ENOENT) {  // else moved away just now
        Problem(dir, WhyNotOpen(dir, error));
      }
      return std::nullopt;
    }
    return gzip ? ReadCompressed(dir, shown, std::move(log), lines)
                : ReadPlain(dir, shown, log, lines);
  }

  std::optional<char> ReadPlain(const std::string& dir, const std::string& shown,
                                const UniqueFd& log, LineSplitter& lines) {
    // Read to the end as it is when each block is read, past its holes.
    std::vector<char> block(LogBlock);
    for (off_t offset = 0;;) {
      struct stat st {};
      const bool stat_failed = fstat(log.get(), &st) != 0;
      const LogFed fed = stat_failed
                             ? LogFed{offset, 0, true}
                             : FeedLog(log.get(), offset, st.st_size, LogBlock, block, lines);
      if (fed.failed) {
        // A line that the error cut short is not the log's: left out.
        Problem(dir, EscapedText(shown) + " cannot be read: " + std::strerror(errno));
        return std::nullopt;
      }
      if (fed.offset == offset) {
        char last = '\n';
        if (offset > 0 && pread(log.get(), &last, 1, offset - 1) != 1) last = '\n';
        return last;
      }
      offset = fed.offset;
    }
  }

  std::optional<char> ReadCompressed(const std::string& dir, const std::string& shown, UniqueFd log,
                                     LineSplitter& lines) {
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzdopen(log.get(), "rb"), gzclose);
    if (!file) {
      Problem(dir, EscapedText(shown) + " cannot be read: " + std::strerror(errno));
      return std::nullopt;
    }
    static_cast<void>(log.Release());  // gzclose closes it
    std::vector<char> block(LogBlock);
    char last = '\n';
    for (;;) {
      const int got = gzread(file.get(), block.data(), static_cast<unsigned>(block.size()));
      if (got < 0) {
        int error = 0;
        const char* why = gzerror(file.get(), &error);
        Problem(dir, EscapedText(shown) +
                         " cannot be read: " + (error == Z_ERRNO ? std::strerror(errno) : why));
        return std::nullopt;
      }
      if (got == 0) break;
      lines.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
      last = block[static_cast<size_t>(got) - 1];
    }
    return last;
  }

  const Options& options_;
  Tally tally_;
  std::unique_ptr<SqliteExport> sqlite_;
  bool sqlite_ok_ = true;
  int status_ = AllRead;
  bool written_ = true;
  long long listed_ = 0;  // jobs listed by --jobs
  // The current directory's last run when it ended unseen, and the records of
  // it the log holds that bear on what it owes, and the log's last record.
  std::optional<StatusRecord> left_;
  std::optional<RunInLog> left_log_;
  std::optional<LogRecord> last_;
};

int Run(const Options& options) { return Reporter(options).Run(); }

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}
