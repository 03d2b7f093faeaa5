/*
 * Works out the log records that a run still owes when its last status shows no stop: one for each
 * queued job and for the refill under way, and one for the stop itself. Records already written
 * are matched by key and left out. The supplies on hand now are compared with those in the status,
 * and what the written records do not explain is put down to the work still open before its
 * records are built.
 */
#include "rules/unended_records.h"

#include <map>
#include <optional>
#include <string>

namespace korvu {
namespace {

LoggedJob Interrupted(const StatusJob& job, const StatusRecord& left) {
  LoggedJob logged;
  logged.number = job.number;
  logged.user = job.user;
  logged.file = job.file;
  logged.accepted = job.accepted;
  logged.started = job.started;
  // A job that never started gets no end; a started one ends at the time of the last status.
  if (job.started) logged.ended = left.time;
  logged.sheets = job.sheets;
  logged.ink = job.ink;
  logged.sheets_used = job.sheets_used;
  logged.ink_used = job.ink_used;
  logged.output = job.output;
  logged.outcome = JobOutcome::Interrupted;
  return logged;
}

}  // namespace

// The variant's index keeps job 3 and refill 3 apart, and a stop has number 0. The run is not in
// the key, so records must be filtered by run beforehand.
RecordKey KeyOf(const LogRecord& record) {
  int number = 0;
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) number = job->number;
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) number = refill->number;
  return RecordKey{record.what.index(), number};
}

std::set<RecordKey> OwedKeys(const StatusRecord& left) {
  // KeyOf looks only at the kind and number, so otherwise blank records are enough here.
  std::set<RecordKey> keys = {KeyOf(LogRecord{{}, left.run, LoggedStop{}})};
  for (const StatusJob& job : left.queue) {
    LoggedJob key;
    key.number = job.number;
    keys.insert(KeyOf(LogRecord{{}, left.run, key}));
  }
  if (left.refill) {
    LoggedRefill key;
    key.number = left.refill->number;
    keys.insert(KeyOf(LogRecord{{}, left.run, key}));
  }
  return keys;
}

std::vector<LogRecord> UnendedRecords(const StatusRecord& left, int paper, int ink, WallTime now,
                                      const std::vector<LogRecord>& written) {
  if (left.stopped || left.run.empty()) return {};
  std::map<RecordKey, const LogRecord*> found;
  for (const LogRecord& record : written) {
    // Of two records with the same key, the later one counts.
    if (record.run == left.run) found[KeyOf(record)] = &record;
  }
  const auto logged = [&found](const RecordKey& key) -> const LogRecord* {
    const auto at = found.find(key);
    return at == found.end() ? nullptr : at->second;
  };

  // What the files gained or lost since the record, less what the records
  // written since say of it: the work under way that has no record yet.
  long long paper_change = static_cast<long long>(paper) - left.paper;
  long long ink_change = static_cast<long long>(ink) - left.ink;
  std::vector<LoggedJob> jobs;
  for (const StatusJob& job : left.queue) {
    const LoggedJob owed = Interrupted(job, left);
    if (const LogRecord* record = logged(KeyOf(LogRecord{now, left.run, owed}))) {
      const auto& done = std::get<LoggedJob>(record->what);
      // Use lowers the supply, so logged use is added back. From 50 sheets to 47 is -3; a job at 2
      // sheets in the status and 5 in its record adds 3, leaving 0 unexplained.
      paper_change += done.sheets_used - job.sheets_used;
      ink_change += done.ink_used - job.ink_used;
    } else {
      jobs.push_back(owed);
    }
  }
  std::optional<LoggedRefill> refill;
  if (left.refill) {
    const LoggedRefill owed{left.refill->number, left.refill->supply, left.refill->asked,
                            left.refill->added, false};
    if (const LogRecord* record = logged(KeyOf(LogRecord{now, left.run, owed}))) {
      // A refill raises the supply, so here the logged gain is taken off.
      const int more = std::get<LoggedRefill>(record->what).added - owed.added;
      (owed.supply == Supply::Paper ? paper_change : ink_change) -= more;
    } else {
      refill = owed;
    }
  }
  for (const auto& [supply, change] :
       {std::pair{Supply::Paper, paper_change}, std::pair{Supply::Ink, ink_change}}) {
    if (change == 0) continue;
    // An open refill of this supply takes the whole difference, ahead of any open job.
    if (refill && refill->supply == supply) {
      refill->added += static_cast<int>(change);
    } else if (!jobs.empty()) {
      // Only the job at the head of the queue is charged, and jobs print
      // in their order.
      int& used = supply == Supply::Paper ? jobs.front().sheets_used : jobs.front().ink_used;
      // Subtracted because the change is negative for use: -3 turns 2 sheets used into 5.
      used -= static_cast<int>(change);
    }
  }
  // Decided only now, when the amount added is final.
  if (refill) refill->done = refill->added == refill->asked;

  std::vector<LogRecord> records;
  records.reserve(jobs.size() + 2);
  for (LoggedJob& job : jobs) records.push_back(LogRecord{now, left.run, std::move(job)});
  if (refill) records.push_back(LogRecord{now, left.run, *refill});
  const LogRecord stop{now, left.run, LoggedStop{"interrupted", paper, ink}};
  if (!logged(KeyOf(stop))) records.push_back(stop);
  return records;
}

}  // namespace korvu
