/*
 * Turns log records into lines of JSON and such lines back into records. LogLine puts down the
 * kind, the time and the run, lets the visitor RecordFields add the fields of the record's own
 * kind, and dumps the object as one line. ParseLogLine goes the other way: the quick reader first,
 * then a bounded JSON parse, then the reader chosen by "kind". The readers return false and leave
 * in `problem` a text that names the key at fault. Both directions share the key names, the null
 * conventions and the outcome names, so a change to one side needs the same change to the other.
 */
#include "rules/job_log_format.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "log_json.h"  // the rules' own
#include "rules/job_log_fast.h"

namespace korvu {

namespace log_json {

// A missing time is written as null and its key kept, because ReadTime refuses an object that
// lacks the key.
json TimeOrNull(const std::optional<WallTime>& when) {
  return when ? json(UtcText(*when)) : json(nullptr);
}

// The outcome goes in after the fields of LoggedJobFields because the quick reader expects it
// there, directly before the closing brace. Written anywhere else, it would send every job line to
// the slower JSON reader.
void AddJobFields(json& object, const LoggedJob& job) {
  AddFields(object, job, LoggedJobFields);
  object["outcome"] = OutcomeName(job.outcome);
}

json RefOrNull(const std::optional<JobRef>& ref) {
  if (!ref) return nullptr;
  // The JSON library makes an object, not an array, of a braced list whose elements are all pairs
  // that start with a text.
  return {{"run", ref->run}, {"job", ref->number}};
}

// Reads an optional reference: a missing key and a null both mean none and count as success. `ref`
// is emptied first and set only when both parts have been read, so a failure never leaves half a
// reference or an old one.
bool ReadRef(const json& object, const char* name, std::optional<JobRef>& ref,
             std::string& problem) {
  const auto found = object.find(name);
  ref.reset();
  if (found == object.end() || found->is_null()) return true;
  JobRef read;
  if (!found->is_object() || !ReadText(*found, "run", read.run, problem) ||
      !ReadInt(*found, "job", read.number, problem)) {
    // Replaces the message of ReadText or ReadInt, which would name the inner key "run" or "job"
    // and not the field of the record that holds it.
    problem = std::string("\"") + name + "\" is not a run and a job";
    return false;
  }
  ref = std::move(read);
  return true;
}

// Only a missing key stands for 0. A null or a text under the key still goes to ReadInt and is
// refused.
bool ReadIntOrZero(const json& object, const char* name, int& value, std::string& problem) {
  if (object.find(name) == object.end()) {
    value = 0;
    return true;
  }
  return ReadInt(object, name, value, problem);
}

// The range is checked as long long before the value is narrowed, so 2147483648 is refused and
// does not wrap to a negative int. A number written with a fraction, even 1.0, is a float to the
// library and is refused too. On failure `value` keeps what it had.
bool ReadInt(const json& object, const char* name, int& value, std::string& problem) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer() || found->get<long long>() < INT_MIN ||
      found->get<long long>() > INT_MAX) {
    problem = std::string("\"") + name + "\" is missing or not a whole number";
    return false;
  }
  value = found->get<int>();
  return true;
}

bool ReadText(const json& object, const char* name, std::string& value, std::string& problem) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    problem = std::string("\"") + name + "\" is missing or not a text";
    return false;
  }
  value = found->get<std::string>();
  return true;
}

// A null is a successful read that leaves `value` empty, so a caller that must have a time has to
// test for it afterwards, as ParseLogLine does. A text that ParseUtcText rejects falls through to
// the same message as a missing key.
bool ReadTime(const json& object, const char* name, std::optional<WallTime>& value,
              std::string& problem) {
  const auto found = object.find(name);
  if (found != object.end() && found->is_null()) {
    value.reset();
    return true;
  }
  if (found != object.end() && found->is_string()) {
    value = ParseUtcText(found->get<std::string>());
    if (value) return true;
  }
  problem = std::string("\"") + name + "\" is missing or not a time";
  return false;
}

// Null reads as the empty text, the counterpart of writing an empty output as null. The key itself
// must be there.
bool ReadTextOrNull(const json& object, const char* name, std::string& value,
                    std::string& problem) {
  const auto found = object.find(name);
  if (found == object.end() || !(found->is_null() || found->is_string())) {
    problem = std::string("\"") + name + "\" is missing or not a text";
    return false;
  }
  value = found->is_string() ? found->get<std::string>() : "";
  return true;
}

bool ReadLong(const json& object, const char* name, long long& value, std::string& problem) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) {
    problem = std::string("\"") + name + "\" is missing or not a whole number";
    return false;
  }
  value = found->get<long long>();
  return true;
}

// May leave `job` partly filled when it returns false, so the caller must not use it then.
bool ReadJobFields(const json& object, LoggedJob& job, std::string& problem) {
  std::string outcome;
  if (!ReadFields(object, job, LoggedJobFields, problem) ||
      !ReadText(object, "outcome", outcome, problem)) {
    return false;
  }
  const std::optional<JobOutcome> known = OutcomeOf(outcome);
  if (!known) {
    problem = "\"outcome\" is not one of a job's";
    return false;
  }
  job.outcome = *known;
  return true;
}

namespace {

// The first pass of ParseBounded: the JSON grammar with the keys of each open
// object and the depth counted, refused past their bounds. Builds nothing.
class BoundsCheck : public nlohmann::json_sax<json> {
 public:
  // Returning true tells the parser to go on. Plain values count towards neither bound.
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*elements*/) override { return Open(true); }
  // Counts the key before comparing, so an object may hold exactly RecordKeyLimit keys and the
  // next one ends the parse. A repeated key counts each time, since the parser reports every key
  // it meets. A key comes only inside an open object, so keys_ is not empty here.
  bool key(string_t& /*key*/) override { return Within(++keys_.back() <= RecordKeyLimit); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*elements*/) override { return Open(false); }
  bool end_array() override { return Close(); }
  // Ends the parse without raising past_bounds_, which is how ParseBounded tells broken JSON from
  // JSON that is too large.
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }
  bool past_bounds() const { return past_bounds_; }

 private:
  bool Open(bool object) {
    // One entry is pushed for each open object or array, so the size of keys_ is the nesting
    // depth. The push comes before the test: a depth of RecordDepthLimit passes and one more is
    // refused.
    keys_.push_back(object ? 0 : RecordKeyLimit);
    return Within(keys_.size() <= RecordDepthLimit);
  }
  bool Within(bool within) {
    // The flag stays raised once set. The false returned stops the parser, and the flag then tells
    // ParseBounded the reason.
    past_bounds_ = past_bounds_ || !within;
    return within;
  }
  bool Close() {
    keys_.pop_back();
    return true;
  }

  // The keys so far of each open object or array, innermost last (an array
  // takes no key: it stands at the bound, which a key would pass).
  std::vector<size_t> keys_;
  bool past_bounds_ = false;
};

}  // namespace

// Parses in two passes, so that a line past the bounds is turned down before any JSON value is
// built from it. On failure it sets `problem` and returns a discarded value, which the caller must
// test for. A text such as [1] passes here; that the result is an object is for the caller to
// check.
json ParseBounded(std::string_view text, std::string& problem) {
  BoundsCheck check;
  if (!json::sax_parse(text, &check)) {
    problem = check.past_bounds()
                  ? "an object of more than " + std::to_string(RecordKeyLimit) +
                        " keys, or nested deeper than " + std::to_string(RecordDepthLimit)
                  : "not a JSON object";
    return json(json::value_t::discarded);
  }
  // The last argument turns exceptions off: a failure would give a discarded value here as well.
  return json::parse(text, nullptr, false);
}

// An indent of -1 writes everything on one line, and line feeds inside texts are escaped, so a
// record cannot spread over several lines. Text beyond ASCII is kept as UTF-8. Bytes that are not
// valid UTF-8 become the replacement character where the library would otherwise throw, so such a
// text does not read back as it was.
std::string Dump(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace log_json

// The job's fields alone, without the kind, time and run that LogLine puts before them.
std::string JobText(const LoggedJob& job) {
  log_json::json object = log_json::json::object();
  log_json::AddJobFields(object, job);
  return log_json::Dump(object);
}

namespace {

using log_json::json;

// The visitor that LogLine applies to record.what; std::visit needs an overload for every type the
// record can hold. Each overload sets "kind" to the text that ParseLogLine compares with, so a new
// kind needs an overload here and a branch there.
struct RecordFields {
  json& object;
  void operator()(const LoggedJob& job) const {
    object["kind"] = "job";
    log_json::AddJobFields(object, job);
  }
  void operator()(const LoggedRefill& refill) const {
    object["kind"] = "refill";
    object["refill"] = refill.number;
    object["supply"] = SupplyName(refill.supply);
    object["asked"] = refill.asked;
    object["added"] = refill.added;
    object["outcome"] = refill.done ? "done" : "interrupted";
  }
  void operator()(const LoggedStart& start) const {
    object["kind"] = "start";
    object["pid"] = start.pid;
    object["version"] = start.version;
    object["paper"] = start.paper;
    object["ink"] = start.ink;
  }
  void operator()(const LoggedStop& stop) const {
    object["kind"] = "stop";
    object["how"] = stop.how;
    object["paper"] = stop.paper;
    object["ink"] = stop.ink;
  }
  void operator()(const LoggedUnaccounted& unaccounted) const {
    object["kind"] = "unaccounted";
    object["paper"] = unaccounted.paper;
    object["ink"] = unaccounted.ink;
    object["paper_explained"] = unaccounted.paper_explained;
    object["ink_explained"] = unaccounted.ink_explained;
  }
  void operator()(const LoggedAdmission& admission) const {
    object["kind"] = "accepted";
    object["job"] = admission.number;
    object["user"] = admission.user;
    object["file"] = admission.file;
    object["slot"] = admission.slot;
    object["sheets"] = admission.sheets;
    object["ink"] = admission.ink;
    // Sixteen hex digits and the NUL. The padding with zeros matters, since ReadSource takes no
    // other length: a checksum of 255 is written as 00000000000000ff.
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(admission.source.checksum));
    object["source"] = {{"device", admission.source.device},
                        {"inode", admission.source.inode},
                        {"size", admission.source.size},
                        {"mtime_ns", admission.source.mtime_ns},
                        {"fnv1a", checksum}};
    object["resumes"] = log_json::RefOrNull(admission.resumes);
    object["lines_done"] = admission.lines_done;
    object["sheets_done"] = admission.sheets_done;
    object["ink_done"] = admission.ink_done;
    // An empty output is written as null, which ReadTextOrNull turns back into the empty text.
    object["output"] = admission.output.empty() ? json(nullptr) : json(admission.output);
  }
  void operator()(const LoggedUnresumed& unresumed) const {
    object["kind"] = "unresumed";
    object["resumes"] = log_json::RefOrNull(unresumed.left);
    object["user"] = unresumed.user;
    object["file"] = unresumed.file;
    object["reason"] = unresumed.reason;
  }
  void operator()(const LoggedCommand& command) const {
    object["kind"] = "command";
    object["line"] = command.line;
    AddTypist(command.typist);
  }
  void operator()(const LoggedRegistry& change) const {
    object["kind"] = "registry";
    object["action"] = change.reg ? "reg" : "del";
    object["name"] = change.name;
    object["outcome"] = RegistryOutcomeName(change.outcome);
    AddTypist(change.typist);
  }
  // Shared by the command and registry records. An absent console or uid is written as null, not
  // left out, because ReadNumberOrNull refuses a missing key.
  void AddTypist(const Typist& typist) const {
    object["by"] = typist.by;
    object["console"] = typist.console ? json(*typist.console) : json(nullptr);
    object["uid"] = typist.uid ? json(*typist.uid) : json(nullptr);
  }
};

// Here the reference is required, while ReadRef accepts a missing or null one. It is therefore
// read into an optional first and tested afterwards.
bool ReadUnresumed(const json& object, LoggedUnresumed& unresumed, std::string& problem) {
  std::optional<JobRef> left;
  if (!log_json::ReadRef(object, "resumes", left, problem) ||
      !log_json::ReadText(object, "user", unresumed.user, problem) ||
      !log_json::ReadText(object, "file", unresumed.file, problem) ||
      !log_json::ReadText(object, "reason", unresumed.reason, problem)) {
    return false;
  }
  if (!left) {
    problem = "\"resumes\" is missing";
    return false;
  }
  unresumed.left = *std::move(left);
  return true;
}

bool ReadSource(const json& object, FileIdentity& source, std::string& problem) {
  const auto found = object.find("source");
  // Set in advance so that every early return below carries the same message; it is cleared once
  // the whole identity has been read.
  problem = "\"source\" is missing or not a file's identity";
  if (found == object.end() || !found->is_object()) return false;
  const json& given = *found;
  const auto number = [&given](const char* name) {
    const auto at = given.find(name);
    // Gives a pointer into `given`, or null when the key is missing or its value is not a whole
    // number, so the fields can be tested together before any is used.
    return at != given.end() && at->is_number_integer() ? &*at : nullptr;
  };
  const json* device = number("device");
  const json* inode = number("inode");
  const json* size = number("size");
  const json* mtime = number("mtime_ns");
  const auto checksum = given.find("fnv1a");
  if (!device || !inode || !size || !mtime || checksum == given.end() || !checksum->is_string()) {
    return false;
  }
  const std::string hex = checksum->get<std::string>();
  char* end = nullptr;
  source.checksum = std::strtoull(hex.c_str(), &end, 16);
  // The text must be 16 characters long and strtoull must have consumed them all. "ff" fails by
  // its length; "00000000000000zz" has the length, but the conversion stops after 14 digits.
  if (hex.size() != 16 || end != hex.c_str() + hex.size()) return false;
  source.device = device->get<uint64_t>();
  source.inode = inode->get<uint64_t>();
  source.size = size->get<int64_t>();
  source.mtime_ns = mtime->get<int64_t>();
  problem.clear();
  return true;
}

// The chain stops at the first field that fails, so `problem` speaks of that field, and the fields
// after it are left as they were.
bool ReadAdmission(const json& object, LoggedAdmission& admission, std::string& problem) {
  return log_json::ReadInt(object, "job", admission.number, problem) &&
         log_json::ReadText(object, "user", admission.user, problem) &&
         log_json::ReadText(object, "file", admission.file, problem) &&
         log_json::ReadInt(object, "slot", admission.slot, problem) &&
         log_json::ReadInt(object, "sheets", admission.sheets, problem) &&
         log_json::ReadInt(object, "ink", admission.ink, problem) &&
         ReadSource(object, admission.source, problem) &&
         log_json::ReadRef(object, "resumes", admission.resumes, problem) &&
         log_json::ReadInt(object, "lines_done", admission.lines_done, problem) &&
         log_json::ReadInt(object, "sheets_done", admission.sheets_done, problem) &&
         log_json::ReadInt(object, "ink_done", admission.ink_done, problem) &&
         log_json::ReadTextOrNull(object, "output", admission.output, problem);
}

// A whole number or null.
template <class Number>
bool ReadNumberOrNull(const json& object, const char* name, std::optional<Number>& value,
                      std::string& problem) {
  const auto found = object.find(name);
  if (found != object.end() && found->is_null()) {
    value.reset();
    return true;
  }
  Number n{};
  bool read = false;
  // Decided at compile time, because ReadInt and ReadLong take references to different types and
  // only one of the calls would compile for a given Number.
  if constexpr (std::is_same_v<Number, int>) {
    read = log_json::ReadInt(object, name, n, problem);
  } else {
    read = log_json::ReadLong(object, name, n, problem);
  }
  // A failed read leaves `value` as it was; it is not emptied.
  if (read) value = n;
  return read;
}

bool ReadTypist(const json& object, Typist& typist, std::string& problem) {
  return log_json::ReadText(object, "by", typist.by, problem) &&
         ReadNumberOrNull(object, "console", typist.console, problem) &&
         ReadNumberOrNull(object, "uid", typist.uid, problem);
}

bool ReadCommand(const json& object, LoggedCommand& command, std::string& problem) {
  return log_json::ReadText(object, "line", command.line, problem) &&
         ReadTypist(object, command.typist, problem);
}

bool ReadRegistry(const json& object, LoggedRegistry& change, std::string& problem) {
  std::string action, outcome;
  if (!log_json::ReadText(object, "action", action, problem) ||
      !log_json::ReadText(object, "name", change.name, problem) ||
      !log_json::ReadText(object, "outcome", outcome, problem) ||
      !ReadTypist(object, change.typist, problem)) {
    return false;
  }
  // Checked before the comparison below, which would take any other text for "del".
  if (action != "reg" && action != "del") {
    problem = "\"action\" is neither \"reg\" nor \"del\"";
    return false;
  }
  change.reg = action == "reg";
  // Finds the outcome by comparing with the names RegistryOutcomeName writes, so each name is
  // spelled in one place. An enumerator missing from this list could be written to the log but not
  // read back.
  for (const RegistryOutcome known :
       {RegistryOutcome::Registered, RegistryOutcome::Deleted, RegistryOutcome::AlreadyRegistered,
        RegistryOutcome::NotRegistered, RegistryOutcome::Failed}) {
    if (outcome == RegistryOutcomeName(known)) {
      change.outcome = known;
      return true;
    }
  }
  problem = "\"outcome\" is not one of a registry change's";
  return false;
}

bool ReadRefill(const json& object, LoggedRefill& refill, std::string& problem) {
  std::string supply, outcome;
  if (!log_json::ReadInt(object, "refill", refill.number, problem) ||
      !log_json::ReadText(object, "supply", supply, problem) ||
      !log_json::ReadInt(object, "asked", refill.asked, problem) ||
      !log_json::ReadInt(object, "added", refill.added, problem) ||
      !log_json::ReadText(object, "outcome", outcome, problem)) {
    return false;
  }
  // Both texts are checked before they are mapped: below, any supply other than "paper" would
  // become ink, and any outcome other than "done" would become an interrupted refill.
  if (supply != "paper" && supply != "ink") {
    problem = "\"supply\" is neither \"paper\" nor \"ink\"";
    return false;
  }
  if (outcome != "done" && outcome != "interrupted") {
    problem = "\"outcome\" is not one of a refill's";
    return false;
  }
  refill.supply = supply == "paper" ? Supply::Paper : Supply::Ink;
  refill.done = outcome == "done";
  return true;
}

bool ReadStart(const json& object, LoggedStart& start, std::string& problem) {
  return log_json::ReadLong(object, "pid", start.pid, problem) &&
         log_json::ReadText(object, "version", start.version, problem) &&
         log_json::ReadInt(object, "paper", start.paper, problem) &&
         log_json::ReadInt(object, "ink", start.ink, problem);
}

bool ReadStop(const json& object, LoggedStop& stop, std::string& problem) {
  return log_json::ReadText(object, "how", stop.how, problem) &&
         log_json::ReadInt(object, "paper", stop.paper, problem) &&
         log_json::ReadInt(object, "ink", stop.ink, problem);
}

bool ReadUnaccounted(const json& object, LoggedUnaccounted& unaccounted, std::string& problem) {
  return log_json::ReadInt(object, "paper", unaccounted.paper, problem) &&
         log_json::ReadInt(object, "ink", unaccounted.ink, problem) &&
         log_json::ReadInt(object, "paper_explained", unaccounted.paper_explained, problem) &&
         log_json::ReadInt(object, "ink_explained", unaccounted.ink_explained, problem);
}

// Reads the fields of a record of kind `Kind` with `read` into `record`.
template <class Kind, class Read>
bool ReadKind(const json& object, Read read, LogRecord& record, std::string& problem) {
  Kind what;
  const bool read_whole = read(object, what, problem);
  // Stored even after a failed read, so `record` is fit for use only when the result is true;
  // ParseLogLine drops it otherwise.
  record.what = std::move(what);
  return read_whole;
}

}  // namespace

// The order of kind, time and run is the one the quick reader matches literally. Changing it here
// alone would make that reader decline every job line.
std::string LogLine(const LogRecord& record) {
  json object = json::object();
  object["kind"] = nullptr;  // first on the line; set by RecordFields
  object["time"] = UtcText(record.time);
  object["run"] = record.run;
  std::visit(RecordFields{object}, record.what);
  return log_json::Dump(object) + "\n";
}

// Takes the line with or without its line feed and removes at most one. `problem` means something
// only when nothing is returned.
std::optional<LogRecord> ParseLogLine(std::string_view line, std::string& problem) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // None from the quick reader is not an error, only a line that is not a job in LogLine's exact
  // form, so no problem is set and the full parse decides.
  if (std::optional<LogRecord> job = ParseJobLineQuickly(line)) return job;
  const json object = log_json::ParseBounded(line, problem);
  if (object.is_discarded()) return std::nullopt;
  if (!object.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  LogRecord record;
  std::string kind, time;
  std::optional<WallTime> when;
  if (!log_json::ReadText(object, "kind", kind, problem) ||
      !log_json::ReadTime(object, "time", when, problem) ||
      !log_json::ReadText(object, "run", record.run, problem)) {
    return std::nullopt;
  }
  // ReadTime lets a null pass because some times may be absent, but a record's own time may not.
  if (!when) {
    problem = "\"time\" is missing or not a time";
    return std::nullopt;
  }
  record.time = *when;
  // Stays false for an unknown kind, so that case leaves through the same return as a failed read.
  bool read = false;
  if (kind == "job") {
    read = ReadKind<LoggedJob>(object, log_json::ReadJobFields, record, problem);
  } else if (kind == "refill") {
    read = ReadKind<LoggedRefill>(object, ReadRefill, record, problem);
  } else if (kind == "start") {
    read = ReadKind<LoggedStart>(object, ReadStart, record, problem);
  } else if (kind == "stop") {
    read = ReadKind<LoggedStop>(object, ReadStop, record, problem);
  } else if (kind == "unaccounted") {
    read = ReadKind<LoggedUnaccounted>(object, ReadUnaccounted, record, problem);
  } else if (kind == "accepted") {
    read = ReadKind<LoggedAdmission>(object, ReadAdmission, record, problem);
  } else if (kind == "unresumed") {
    read = ReadKind<LoggedUnresumed>(object, ReadUnresumed, record, problem);
  } else if (kind == "command") {
    read = ReadKind<LoggedCommand>(object, ReadCommand, record, problem);
  } else if (kind == "registry") {
    read = ReadKind<LoggedRegistry>(object, ReadRegistry, record, problem);
  } else {
    problem =
        "\"kind\" is not one of \"job\", \"refill\", \"start\", \"stop\", \"unaccounted\", "
        "\"accepted\", \"unresumed\", \"command\", \"registry\"";
  }
  if (!read) return std::nullopt;
  return record;
}

// Interrupted is returned after the switch, so the function has a result even for a value outside
// the enumeration. Without a default label, compilers can warn about an enumerator that has no
// case. These texts are the log's format: renaming one makes older lines unreadable.
const char* OutcomeName(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Printed:
      return "printed";
    case JobOutcome::Canceled:
      return "canceled";
    case JobOutcome::SourceMissing:
      return "source missing";
    case JobOutcome::OutputFailed:
      return "output failed";
    case JobOutcome::Interrupted:
      break;
  }
  return "interrupted";
}

// The inverse of OutcomeName, found by trying each known outcome, so "source missing" gives
// SourceMissing. The match is exact, including case. A new outcome must join this list, or lines
// that hold it are refused by both readers.
std::optional<JobOutcome> OutcomeOf(std::string_view name) {
  for (const JobOutcome known :
       {JobOutcome::Printed, JobOutcome::Canceled, JobOutcome::SourceMissing,
        JobOutcome::OutputFailed, JobOutcome::Interrupted}) {
    if (name == OutcomeName(known)) return known;
  }
  return std::nullopt;
}

const char* RegistryOutcomeName(RegistryOutcome outcome) {
  switch (outcome) {
    case RegistryOutcome::Registered:
      return "registered";
    case RegistryOutcome::Deleted:
      return "deleted";
    case RegistryOutcome::AlreadyRegistered:
      return "already registered";
    case RegistryOutcome::NotRegistered:
      return "not registered";
    case RegistryOutcome::Failed:
      break;
  }
  return "failed";
}

const char* SupplyName(Supply supply) { return supply == Supply::Paper ? "paper" : "ink"; }

// Writes whole seconds in UTC, 20 characters for a year of four digits: the epoch gives
// 1970-01-01T00:00:00Z. The fraction of a second is lost, so a time read back can differ from the
// one logged. gmtime_r fills the caller's own struct, where gmtime would use a shared one.
std::string UtcText(WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Reads the form UtcText writes. The length is checked first, and the seventh conversion, the
// single character at the end, must be the Z.
std::optional<WallTime> ParseUtcText(std::string_view text) {
  if (text.size() != 20) return std::nullopt;
  std::tm utc{};
  char end = 0;
  // sscanf needs a text that ends in NUL, which a string_view does not promise.
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &end) != 7 ||
      end != 'Z') {
    return std::nullopt;
  }
  // The wall clock's time points hold about 292 years each side of 1970.
  if (utc.tm_year < 1970 || utc.tm_year > 2200) return std::nullopt;
  // A tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // Kept because timegm rewrites its argument. For 2023-02-30 it turns the fields into 2 March,
  // which no longer match this copy, and the text is refused.
  const std::tm given = utc;
  // The result -1 also stands for the last second of 1969, but the year test above has excluded
  // that, so here it can only mean failure.
  const std::time_t t = timegm(&utc);
  // timegm normalizes a day or an hour out of range; such a text is no time.
  if (t == -1 || utc.tm_mday != given.tm_mday || utc.tm_hour != given.tm_hour ||
      utc.tm_min != given.tm_min || utc.tm_sec != given.tm_sec || utc.tm_mon != given.tm_mon) {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(t);
}

// Goes through Dump so that the text, quotes and escapes included, is the same as the run field in
// a line from LogLine: a run named a/1/b gives "run":"a/1/b", with no blank after the colon.
std::string RunFieldText(std::string_view run) {
  return "\"run\":" + log_json::Dump(log_json::json(std::string(run)));
}

// Joins start, pid and id with slashes, as in 1970-01-01T00:00:00Z/42/x. The start has whole
// seconds only, so runs begun within the same second are told apart by the pid and the id.
std::string RunName(WallTime started, long long pid, std::string_view id) {
  return UtcText(started) + "/" + std::to_string(pid) + "/" + std::string(id);
}

}  // namespace korvu
