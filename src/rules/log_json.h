// The JSON of a job log record, shared by the job log's lines and the status
// record's ended jobs. Included by the rules' own sources only.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "rules/job_log_format.h"

namespace korvu::log_json {

using json = nlohmann::ordered_json;

// The most keys an object of a record may hold, and the deepest its values
// may nest. A record of the server's holds fewer than 20 keys an object at a
// depth of 3. Because an ordered_json object finds a key by a linear search,
// an object of thousands of keys (a line of the job log or a status record
// that anybody may write) would cost a read seconds; past these bounds a
// text is no record, found so in one pass before any object is built.
constexpr size_t RecordKeyLimit = 64;
constexpr size_t RecordDepthLimit = 8;

// `text` as JSON; a discarded value, with `problem` saying why, when it is
// none or goes past RecordKeyLimit or RecordDepthLimit. Takes time linear in
// the text.
json ParseBounded(std::string_view text, std::string& problem);

// A time as text, or null.
json TimeOrNull(const std::optional<WallTime>& when);

// The fields of a job after "kind", "time" and "run".
void AddJobFields(json& object, const LoggedJob& job);

// Reads the fields of a job; false with `problem` set when one is missing or
// of the wrong type.
bool ReadJobFields(const json& object, LoggedJob& job, std::string& problem);

// Field readers: false with `problem` naming the field when it is missing or
// of another type. An optional time is null or a time text.
bool ReadInt(const json& object, const char* name, int& value, std::string& problem);
bool ReadText(const json& object, const char* name, std::string& value, std::string& problem);
bool ReadTime(const json& object, const char* name, std::optional<WallTime>& value,
              std::string& problem);
// A text or null (read as ""), and a whole number of any size.
bool ReadTextOrNull(const json& object, const char* name, std::string& value, std::string& problem);
bool ReadLong(const json& object, const char* name, long long& value, std::string& problem);

// Writes the fields of `record` that `fields` name into `object`, in order.
template <class Record, size_t N>
void AddFields(json& object, const Record& record, const RecordField<Record> (&fields)[N]) {
  for (const RecordField<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::optional<WallTime>>) {
            object[field.name] = TimeOrNull(value);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            object[field.name] =
                field.null_when_empty && value.empty() ? json(nullptr) : json(value);
          } else {
            object[field.name] = value;
          }
        },
        field.member);
  }
}

// Reads the fields that `fields` name from `object` into `record`, in
// order; false with `problem` naming the first that is missing or of the
// wrong type.
template <class Record, size_t N>
bool ReadFields(const json& object, Record& record, const RecordField<Record> (&fields)[N],
                std::string& problem) {
  for (const RecordField<Record>& field : fields) {
    const bool read = std::visit(
        [&](auto member) {
          auto& value = record.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::optional<WallTime>>) {
            return ReadTime(object, field.name, value, problem);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            return field.null_when_empty ? ReadTextOrNull(object, field.name, value, problem)
                                         : ReadText(object, field.name, value, problem);
          } else {
            return ReadInt(object, field.name, value, problem);
          }
        },
        field.member);
    if (!read) return false;
  }
  return true;
}

// One line of `object`: a byte that is no UTF-8 is written as U+FFFD.
std::string Dump(const json& object);

}  // namespace korvu::log_json
