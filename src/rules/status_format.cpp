/*
 * Turns a status record into one line of JSON and reads such a line back. StatusText builds the
 * lists of queued and ended jobs first, then sets the keys of the whole object in order.
 * ParseStatus takes the reverse path in stages: bounds and syntax, version, single fields, lists
 * and last the optional counts, giving up at the first failure with `problem` set. Queued jobs go
 * through one field table both ways, while the refill and the refusal have a hand-written writer
 * and reader that must be changed together.
 */
#include "rules/status_format.h"

#include "log_json.h"  // the rules' own

namespace korvu {
namespace {

using log_json::json;
using log_json::ReadInt;
using log_json::ReadText;
using log_json::ReadTime;
using log_json::TimeOrNull;

json JobJson(const StatusJob& job) {
  json object = json::object();
  // ReadJob uses the same table, so a field added to StatusJobFields is both written and read.
  log_json::AddFields(object, job, StatusJobFields);
  return object;
}

json RefillJson(const std::optional<StatusRefill>& refill) {
  // Null stands for no refill, and ReadOptional turns it back into an empty optional.
  if (!refill) return nullptr;
  return {{"refill", refill->number},
          {"supply", SupplyName(refill->supply)},
          {"asked", refill->asked},
          {"added", refill->added},
          {"seconds_left", refill->seconds_left},
          {"started", TimeOrNull(refill->started)}};
}

json RefusalJson(const std::optional<StatusRefusal>& refusal) {
  if (!refusal) return nullptr;
  // "kind" tells the reader which pair of keys follows: "supply" and "amount", or "user" and
  // "file".
  json object = {{"kind", refusal->refill ? "refill" : "job"}};
  if (refusal->refill) {
    object["supply"] = refusal->supply;
    object["amount"] = refusal->amount;
  } else {
    object["user"] = refusal->user;
    object["file"] = refusal->file;
  }
  object["reason"] = refusal->reason;
  object["time"] = TimeOrNull(refusal->time);
  return object;
}

bool ReadJob(const json& object, StatusJob& job, std::string& problem) {
  // A value that is no object fails without touching `problem`; ParseStatus supplies the words
  // when it finds it empty.
  return object.is_object() && log_json::ReadFields(object, job, StatusJobFields, problem);
}

bool ReadRefill(const json& object, StatusRefill& refill, std::string& problem) {
  std::string supply;
  // The chain stops at the first field that fails, so `problem` names that one. The object test
  // must come first, as the field readers look keys up by name.
  if (!object.is_object() || !ReadInt(object, "refill", refill.number, problem) ||
      !ReadText(object, "supply", supply, problem) ||
      !ReadInt(object, "asked", refill.asked, problem) ||
      !ReadInt(object, "added", refill.added, problem) ||
      !ReadInt(object, "seconds_left", refill.seconds_left, problem) ||
      !ReadTime(object, "started", refill.started, problem)) {
    return false;
  }
  // Checked before the conversion below, which would take any text but "paper" for ink.
  if (supply != "paper" && supply != "ink") {
    problem = "the refill's \"supply\" is neither \"paper\" nor \"ink\"";
    return false;
  }
  refill.supply = supply == "paper" ? Supply::Paper : Supply::Ink;
  // Readers do arithmetic on these figures (what is still to come, the room
  // left after it), so a record whose refill no console could have asked is
  // no record: asked within the refill's range, added within 0 and asked.
  const int capacity = refill.supply == Supply::Paper ? PaperCapacity : InkCapacity;
  // The limit depends on the supply: 150 units of ink pass, but 150 sheets do not, as the paper
  // capacity is 100.
  if (refill.asked < 1 || refill.asked > capacity) {
    problem = "the refill's \"asked\" is not within 1 and " + std::to_string(capacity);
    return false;
  }
  // As "asked" is already bounded, this keeps asked minus added between 0 and the capacity.
  if (refill.added < 0 || refill.added > refill.asked) {
    problem = "the refill's \"added\" is not within 0 and \"asked\"";
    return false;
  }
  if (refill.seconds_left < 0) {
    problem = "the refill's \"seconds_left\" is below 0";
    return false;
  }
  return true;
}

bool ReadRefusal(const json& object, StatusRefusal& refusal, std::string& problem) {
  std::string kind;
  if (!object.is_object() || !ReadText(object, "kind", kind, problem) ||
      !ReadText(object, "reason", refusal.reason, problem) ||
      !ReadTime(object, "time", refusal.time, problem)) {
    return false;
  }
  // Any kind but "refill" is read as the refusal of a job, and must then have "user" and "file".
  refusal.refill = kind == "refill";
  if (refusal.refill) {
    return ReadText(object, "supply", refusal.supply, problem) &&
           ReadText(object, "amount", refusal.amount, problem);
  }
  return ReadText(object, "user", refusal.user, problem) &&
         ReadText(object, "file", refusal.file, problem);
}

// Reads the optional object `name` (null or absent: none) with `read`.
template <class Value, class Read>
bool ReadOptional(const json& object, const char* name, std::optional<Value>& value, Read read,
                  std::string& problem) {
  const auto found = object.find(name);
  // Cleared before anything can return, so an earlier value does not outlive a null, an absent key
  // or a failed read.
  value.reset();
  if (found == object.end() || found->is_null()) return true;
  // Filled apart from `value`, so a read that fails halfway leaves no half-filled record behind.
  Value read_value;
  if (!read(*found, read_value, problem)) {
    if (problem.empty()) problem = std::string("\"") + name + "\" is not an object";
    return false;
  }
  value = std::move(read_value);
  return true;
}

}  // namespace

std::string_view PlainState(std::string_view state_text) {
  // StateWaiting and StateWating differ by one letter but are two states; swapping them would show
  // a waiting printer as canceled.
  if (state_text == StateWaiting) return "waiting";
  if (state_text == StateWating) return "canceled";
  if (state_text == StatePrinting) return "printing";
  if (state_text == StateRecharging) return "recharging";
  // An unknown text is no error: the status is still written, with an empty "state" beside the
  // full "state_text".
  return "";
}

std::string StatusText(const StatusRecord& record) {
  json queue = json::array();
  for (const StatusJob& job : record.queue) queue.push_back(JobJson(job));
  json ended = json::array();
  for (const LoggedJob& job : record.ended) {
    // Every ended job gets the run of the whole record, since a LoggedJob holds no run name of its
    // own.
    json object = {{"kind", "job"}, {"run", record.run}};
    log_json::AddJobFields(object, job);
    ended.push_back(std::move(object));
  }
  // An ordered_json object keeps its keys as they were inserted, so the order of these statements
  // is the order in the text.
  json object = json::object();
  object["version"] = record.version;
  object["korvu"] = record.korvu;
  object["pid"] = record.pid;
  object["run"] = record.run;
  object["started"] = TimeOrNull(record.started);
  object["time"] = TimeOrNull(record.time);
  object["stopped"] = TimeOrNull(record.stopped);
  // Derived from state_text for other readers; ParseStatus reads only "state_text" back, and
  // likewise ignores the two capacities.
  object["state"] = std::string(PlainState(record.state_text));
  object["state_text"] = record.state_text;
  object["paper"] = record.paper;
  object["paper_cap"] = PaperCapacity;
  object["ink"] = record.ink;
  object["ink_cap"] = InkCapacity;
  object["queue"] = std::move(queue);
  object["refill"] = RefillJson(record.refill);
  object["message"] = record.message;
  object["refusal"] = RefusalJson(record.refusal);
  object["ended"] = std::move(ended);
  object["jobs_numbered"] = record.jobs_numbered;
  object["refills_numbered"] = record.refills_numbered;
  return log_json::Dump(object) + "\n";
}

std::optional<StatusRecord> ParseStatus(std::string_view text, std::string& problem) {
  const json object = log_json::ParseBounded(text, problem);
  if (object.is_discarded()) return std::nullopt;
  if (!object.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  StatusRecord record;
  if (!ReadInt(object, "version", record.version, problem)) return std::nullopt;
  // Tested ahead of the other fields, so a record of a later format is reported by its version and
  // not as a field missing or mistyped. Older versions from 1 up are accepted.
  if (record.version < 1 || record.version > StatusFormatVersion) {
    problem = "version " + std::to_string(record.version) + " is not one this reader knows";
    return std::nullopt;
  }
  if (!log_json::ReadLong(object, "pid", record.pid, problem)) return std::nullopt;
  // Only looked up here; both are compared with end() below before they are used.
  const auto queue = object.find("queue");
  const auto ended = object.find("ended");
  if (!ReadText(object, "korvu", record.korvu, problem) ||
      !ReadText(object, "run", record.run, problem) ||
      !ReadTime(object, "started", record.started, problem) ||
      !ReadTime(object, "time", record.time, problem) ||
      !ReadTime(object, "stopped", record.stopped, problem) ||
      !ReadText(object, "state_text", record.state_text, problem) ||
      !ReadInt(object, "paper", record.paper, problem) ||
      !ReadInt(object, "ink", record.ink, problem) ||
      !ReadText(object, "message", record.message, problem) ||
      !ReadOptional(object, "refill", record.refill, ReadRefill, problem) ||
      !ReadOptional(object, "refusal", record.refusal, ReadRefusal, problem)) {
    return std::nullopt;
  }
  // The length is tested before any job is read. An empty list passes.
  if (queue == object.end() || !queue->is_array() || queue->size() > size_t{QueueSlots}) {
    problem = "\"queue\" is missing or not a list of at most five jobs";
    return std::nullopt;
  }
  for (const json& entry : *queue) {
    StatusJob job;
    if (!ReadJob(entry, job, problem)) {
      // The new text is built in full from the old `problem` before it replaces it, so the field
      // named by the reader is kept after the prefix.
      problem = "a queued job: " + (problem.empty() ? "not an object" : problem);
      return std::nullopt;
    }
    record.queue.push_back(std::move(job));
  }
  if (ended == object.end() || !ended->is_array()) {
    problem = "\"ended\" is missing or not a list";
    return std::nullopt;
  }
  // The "kind" and "run" that StatusText puts in each entry are not read back; the run is the
  // record's own.
  for (const json& entry : *ended) {
    LoggedJob job;
    if (!entry.is_object() || !log_json::ReadJobFields(entry, job, problem)) {
      problem = "an ended job: " + (problem.empty() ? "not an object" : problem);
      return std::nullopt;
    }
    record.ended.push_back(std::move(job));
  }
  // A record of an earlier Korvu has no counts; it says -1 then.
  for (const auto& [name, count] : {std::pair{"jobs_numbered", &record.jobs_numbered},
                                    std::pair{"refills_numbered", &record.refills_numbered}}) {
    // Only an absent key is excused: one that is present but holds no whole number still refuses
    // the record.
    if (object.contains(name) && !ReadInt(object, name, *count, problem)) return std::nullopt;
  }
  return record;
}

}  // namespace korvu
