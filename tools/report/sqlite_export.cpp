/*
 * Writes log records into an SQLite database, one row per record, inside a single transaction.
 * Open starts that transaction, creates missing tables, prepares one statement per kind of record
 * and, when given prices, replaces the stored price list. Add then picks the statement by the
 * record's kind and fills it through a Binder, whose calls must follow the order of the
 * statement's parameters. Nothing lasts until Commit succeeds: destroying the object before that
 * drops every row of the run. A failed call leaves SQLite's message in problem_, or in Open's
 * `problem`.
 */
#include "sqlite_export.h"

#include <sqlite3.h>

#include <cstdint>
#include <variant>

#include "periods.h"

namespace korvu {
namespace {

// The INSERTs for jobs, refills, commands and registry name no columns, so the column order here
// must match their parameters and the calls in Add. IF NOT EXISTS leaves an existing table as it
// is, so a column added here doesn't reach a database made earlier.
constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS runs (
  dir TEXT NOT NULL, run TEXT NOT NULL, started TEXT, pid INTEGER, version TEXT,
  start_paper INTEGER, start_ink INTEGER, stopped TEXT, how TEXT,
  stop_paper INTEGER, stop_ink INTEGER, PRIMARY KEY (dir, run));
CREATE TABLE IF NOT EXISTS jobs (
  dir TEXT NOT NULL, run TEXT NOT NULL, job INTEGER NOT NULL, user TEXT NOT NULL,
  file TEXT NOT NULL, accepted TEXT, started TEXT, ended TEXT, counted TEXT NOT NULL,
  day TEXT NOT NULL, week TEXT NOT NULL, month TEXT NOT NULL,
  sheets INTEGER NOT NULL, ink INTEGER NOT NULL, sheets_used INTEGER NOT NULL,
  ink_used INTEGER NOT NULL, output TEXT, outcome TEXT NOT NULL, cost INTEGER,
  PRIMARY KEY (dir, run, job));
CREATE TABLE IF NOT EXISTS refills (
  dir TEXT NOT NULL, run TEXT NOT NULL, refill INTEGER NOT NULL, time TEXT NOT NULL,
  day TEXT NOT NULL, week TEXT NOT NULL, month TEXT NOT NULL, supply TEXT NOT NULL,
  asked INTEGER NOT NULL, added INTEGER NOT NULL, outcome TEXT NOT NULL,
  PRIMARY KEY (dir, run, refill));
CREATE TABLE IF NOT EXISTS commands (
  dir TEXT NOT NULL, run TEXT NOT NULL, time TEXT NOT NULL, day TEXT NOT NULL,
  week TEXT NOT NULL, month TEXT NOT NULL, by TEXT NOT NULL, uid INTEGER, console INTEGER,
  line TEXT NOT NULL, record TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS registry (
  dir TEXT NOT NULL, run TEXT NOT NULL, time TEXT NOT NULL, day TEXT NOT NULL,
  week TEXT NOT NULL, month TEXT NOT NULL, action TEXT NOT NULL, name TEXT NOT NULL,
  outcome TEXT NOT NULL, by TEXT NOT NULL, uid INTEGER, console INTEGER,
  record TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS prices (
  room TEXT, since TEXT, supply TEXT NOT NULL, price INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS currency (name TEXT NOT NULL, decimals INTEGER NOT NULL);
)";

// A run's row is filled by two records. This one sets the start columns alone, so a stop stored
// earlier survives, and a run without a stop record keeps null in its stop columns.
constexpr const char* StartSql =
    "INSERT INTO runs (dir, run, started, pid, version, start_paper, start_ink) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (dir, run) DO UPDATE SET "
    "started = excluded.started, pid = excluded.pid, version = excluded.version, "
    "start_paper = excluded.start_paper, start_ink = excluded.start_ink";
// The counterpart of StartSql: it makes the row if no start was stored, and otherwise leaves the
// start columns untouched.
constexpr const char* StopSql =
    "INSERT INTO runs (dir, run, stopped, how, stop_paper, stop_ink) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (dir, run) DO UPDATE SET "
    "stopped = excluded.stopped, how = excluded.how, stop_paper = excluded.stop_paper, "
    "stop_ink = excluded.stop_ink";
// A job's record is written once; its cost follows the prices applied last.
constexpr const char* JobSql =
    "INSERT INTO jobs VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
    "?16, ?17, ?18, ?19) ON CONFLICT (dir, run, job) DO UPDATE SET cost = excluded.cost";
// A refill already stored is skipped, and the step still ends in SQLITE_DONE, so reading a log
// again counts as success.
constexpr const char* RefillSql =
    "INSERT OR IGNORE INTO refills VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// The last parameter is the UNIQUE `record` text, which is what makes a second copy of the same
// audit record be ignored.
constexpr const char* CommandSql =
    "INSERT OR IGNORE INTO commands VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* RegistrySql =
    "INSERT OR IGNORE INTO registry VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13)";

// Binds the values of one statement in order, from ?1.
class Binder {
 public:
  // A prepared statement is used again for each record. SQLite refuses new bindings on a statement
  // that was stepped and not reset, so the reset must come first; it doesn't clear old values,
  // hence the second call.
  explicit Binder(sqlite3_stmt* statement) : statement_(statement) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as UtcText's result may die
  // before Step. An empty string is bound as empty text, not as null; callers that want null call
  // Null.
  Binder& Text(const std::string& text) {
    ok_ = ok_ && sqlite3_bind_text(statement_, ++at_, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Binder& Number(long long n) {
    ok_ = ok_ && sqlite3_bind_int64(statement_, ++at_, n) == SQLITE_OK;
    return *this;
  }
  Binder& Null() {
    ok_ = ok_ && sqlite3_bind_null(statement_, ++at_) == SQLITE_OK;
    return *this;
  }
  Binder& Time(const std::optional<WallTime>& when) { return when ? Text(UtcText(*when)) : Null(); }
  Binder& NumberOrNull(const std::optional<long long>& n) { return n ? Number(*n) : Null(); }
  // The local day, week and month of `when`.
  Binder& Periods(WallTime when) {
    return Text(PeriodOf(when, Period::Day))
        .Text(PeriodOf(when, Period::Week))
        .Text(PeriodOf(when, Period::Month));
  }
  // Fills three parameters in a row: by, uid, console.
  Binder& Typed(const Typist& typist) {
    return Text(typist.by)
        .NumberOrNull(typist.uid)
        .NumberOrNull(typist.console ? std::optional<long long>(*typist.console) : std::nullopt);
  }
  // After a failed bind the statement isn't run at all, so no row is written with a value missing.
  bool Step() { return ok_ && sqlite3_step(statement_) == SQLITE_DONE; }

 private:
  sqlite3_stmt* statement_;
  // Raised before each bind, so the first value goes to ?1. For a command: dir, run and time take
  // ?1 to ?3, Periods ?4 to ?6, Typed ?7 to ?9, line ?10 and record ?11.
  int at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<SqliteExport> SqliteExport::Open(const std::string& path,
                                                 const std::optional<PriceList>& prices,
                                                 std::string& problem) {
  std::unique_ptr<SqliteExport> out(new SqliteExport());
  out->prices_ = prices;
  if (sqlite3_open_v2(path.c_str(), &out->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails, and it holds the message; the message
    // is copied before the return destroys `out` and closes the handle.
    problem = out->db_ != nullptr ? sqlite3_errmsg(out->db_) : "out of memory";
    return nullptr;
  }
  // Another writer of the database is waited for a while, not failed at once.
  sqlite3_busy_timeout(out->db_, 5000);
  const struct {
    const char* sql;
    sqlite3_stmt** statement;
  } statements[] = {{StartSql, &out->start_},     {StopSql, &out->stop_},
                    {JobSql, &out->job_},         {RefillSql, &out->refill_},
                    {CommandSql, &out->command_}, {RegistrySql, &out->registry_}};
  // IMMEDIATE takes the write lock here, so waiting for another writer happens now rather than at
  // the first insert. The tables must exist before the statements below are prepared against them.
  bool ok = out->Run("BEGIN IMMEDIATE") && out->Run(Schema);
  for (const auto& s : statements) {
    ok = ok && sqlite3_prepare_v2(out->db_, s.sql, -1, s.statement, nullptr) == SQLITE_OK;
  }
  // The list is replaced whole, in the same transaction as the rows. Without prices both tables
  // keep what they held.
  if (ok && prices) {
    ok = out->Run("DELETE FROM prices") && out->Run("DELETE FROM currency");
    sqlite3_stmt* price = nullptr;
    ok = ok && sqlite3_prepare_v2(out->db_, "INSERT INTO prices VALUES (?1, ?2, ?3, ?4)", -1,
                                  &price, nullptr) == SQLITE_OK;
    for (const PriceRule& rule : prices->rules) {
      if (!ok) break;
      Binder bind(price);
      // A rule with no room is stored with a null room, and one with no start time with a null
      // `since`.
      if (rule.room.empty()) {
        bind.Null();
      } else {
        bind.Text(rule.room);
      }
      ok = bind.Time(rule.from).Text(SupplyName(rule.supply)).Number(rule.price).Step();
    }
    sqlite3_finalize(price);
    sqlite3_stmt* currency = nullptr;
    ok = ok && sqlite3_prepare_v2(out->db_, "INSERT INTO currency VALUES (?1, ?2)", -1, &currency,
                                  nullptr) == SQLITE_OK;
    ok = ok && Binder(currency).Text(prices->currency).Number(prices->decimals).Step();
    sqlite3_finalize(currency);
  }
  if (!ok) {
    problem = sqlite3_errmsg(out->db_);
    return nullptr;
  }
  return out;
}

SqliteExport::~SqliteExport() {
  // Statements go before the connection, since sqlite3_close refuses to close while any is left.
  // Those never prepared are null, which finalize accepts, so a half-finished Open is cleaned up
  // here too.
  for (sqlite3_stmt* statement : {start_, stop_, job_, refill_, command_, registry_}) {
    sqlite3_finalize(statement);
  }
  // A transaction not committed is rolled back by the close.
  sqlite3_close(db_);
}

bool SqliteExport::Run(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
}

bool SqliteExport::Fail() {
  problem_ = sqlite3_errmsg(db_);
  return false;
}

bool SqliteExport::Add(const std::string& dir, const LogRecord& record) {
  bool ok = true;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    // One time decides the day, week, month and prices: a job that started at 23:50 and ended at
    // 00:10 falls on the second day. A job without an end goes by its record's time.
    const WallTime counted = job->ended.value_or(record.time);
    Binder bind(job_);
    bind.Text(dir).Text(record.run).Number(job->number).Text(job->user).Text(job->file);
    bind.Time(job->accepted).Time(job->started).Time(job->ended).Time(counted).Periods(counted);
    bind.Number(job->sheets).Number(job->ink).Number(job->sheets_used).Number(job->ink_used);
    if (job->output.empty()) {
      bind.Null();
    } else {
      bind.Text(job->output);
    }
    bind.Text(OutcomeName(job->outcome));
    // With paper at 500 and ink at 10, a job that used 3 sheets and 20 ink costs 3 * 500 + 20 * 10
    // = 1700.
    const Amount cost =
        prices_ ? Amount{job->sheets_used} * prices_->PriceOf(Supply::Paper, dir, counted) +
                      Amount{job->ink_used} * prices_->PriceOf(Supply::Ink, dir, counted)
                : 0;
    // A cost past what SQLite holds (only a hostile record's) is left null.
    if (prices_ && cost >= INT64_MIN && cost <= INT64_MAX) {
      bind.Number(static_cast<long long>(cost));
    } else {
      bind.Null();
    }
    ok = bind.Step();
  } else if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    ok = Binder(refill_)
             .Text(dir)
             .Text(record.run)
             .Number(refill->number)
             .Time(record.time)
             .Periods(record.time)
             .Text(SupplyName(refill->supply))
             .Number(refill->asked)
             .Number(refill->added)
             .Text(refill->done ? "done" : "interrupted")
             .Step();
  } else if (const auto* start = std::get_if<LoggedStart>(&record.what)) {
    ok = Binder(start_)
             .Text(dir)
             .Text(record.run)
             .Time(record.time)
             .Number(start->pid)
             .Text(start->version)
             .Number(start->paper)
             .Number(start->ink)
             .Step();
  } else if (const auto* stop = std::get_if<LoggedStop>(&record.what)) {
    ok = Binder(stop_)
             .Text(dir)
             .Text(record.run)
             .Time(record.time)
             .Text(stop->how)
             .Number(stop->paper)
             .Number(stop->ink)
             .Step();
  } else if (const auto* command = std::get_if<LoggedCommand>(&record.what)) {
    // The key puts the directory before the record's log line, so equal lines from two directories
    // remain two rows.
    ok = Binder(command_)
             .Text(dir)
             .Text(record.run)
             .Time(record.time)
             .Periods(record.time)
             .Typed(command->typist)
             .Text(command->line)
             .Text(std::string(dir) + "\n" + LogLine(record))
             .Step();
  } else if (const auto* change = std::get_if<LoggedRegistry>(&record.what)) {
    ok = Binder(registry_)
             .Text(dir)
             .Text(record.run)
             .Time(record.time)
             .Periods(record.time)
             .Text(change->reg ? "reg" : "del")
             .Text(change->name)
             .Text(RegistryOutcomeName(change->outcome))
             .Typed(change->typist)
             .Text(std::string(dir) + "\n" + LogLine(record))
             .Step();
  }
  // A record that matches no branch leaves `ok` true and writes nothing.
  return ok || Fail();
}

// Ends the transaction that Open began, so it belongs after the last Add.
bool SqliteExport::Commit() { return Run("COMMIT"); }

}  // namespace korvu
