// korvu-report --sqlite FILE: the records of the logs read, written to an
// SQLite database that later runs bring up to date. Each record is one row,
// found again by its directory, run and number (a job's, a refill's) or by
// all its fields (an audit record's), so that a run over the same logs, or
// over a log that has grown or been rotated since, adds what is new and
// changes nothing else. The schema (README and korvu-report(1) show it):
//
//   runs(dir, run, started, pid, version, start_paper, start_ink,
//        stopped, how, stop_paper, stop_ink)            key (dir, run)
//   jobs(dir, run, job, user, file, accepted, started, ended, counted,
//        day, week, month, sheets, ink, sheets_used, ink_used, output,
//        outcome, cost)                                 key (dir, run, job)
//   refills(dir, run, refill, time, day, week, month, supply, asked,
//           added, outcome)                             key (dir, run, refill)
//   commands(dir, run, time, day, week, month, by, uid, console, line,
//            record)
//   registry(dir, run, time, day, week, month, action, name, outcome, by,
//            uid, console, record)                      key record (its line)
//   prices(room, since, supply, price)                  as last applied
//   currency(name, decimals)                            as last applied
//
// Times are UTC in the log's form; day, week and month are the local
// periods of the report (a job's by when it counts, its "counted" time).
// A job's cost is what it used at the prices of --prices, in ten-thousandths
// of the currency's smallest unit (null without --prices): a bill line is
// (SUM(cost) + 5000) / 10000 smallest units, as korvu-report rounds it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "prices.h"
#include "rules/job_log_format.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvu {

class SqliteExport {
 public:
  // Opens (creating it when missing) the database `path` and starts one
  // transaction; none with `problem` said when it cannot.
  static std::unique_ptr<SqliteExport> Open(const std::string& path,
                                            const std::optional<PriceList>& prices,
                                            std::string& problem);
  ~SqliteExport();
  SqliteExport(const SqliteExport&) = delete;
  SqliteExport& operator=(const SqliteExport&) = delete;

  // Writes `record` of the directory `dir`; false with problem() set when
  // the database refuses it.
  bool Add(const std::string& dir, const LogRecord& record);
  // Commits what was added; false with problem() set when it cannot.
  bool Commit();
  const std::string& problem() const { return problem_; }

 private:
  SqliteExport() = default;
  bool Run(const char* sql);
  bool Fail();

  sqlite3* db_ = nullptr;
  std::optional<PriceList> prices_;
  std::string problem_;
  // The prepared statements, one per kind of record.
  sqlite3_stmt* start_ = nullptr;
  sqlite3_stmt* stop_ = nullptr;
  sqlite3_stmt* job_ = nullptr;
  sqlite3_stmt* refill_ = nullptr;
  sqlite3_stmt* command_ = nullptr;
  sqlite3_stmt* registry_ = nullptr;
};

}  // namespace korvu
