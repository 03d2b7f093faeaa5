// The job log's lines: the names other tools rely on, every record read back
// as it was written, and the lines a reader must refuse, with the reason.
#include "rules/job_log_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rules/job_log_fast.h"
#include "rules/status_format.h"

namespace korvu {
namespace {

using nlohmann::json;

// 2026-12-22 14:01:02 UTC.
const WallTime At{std::chrono::seconds(1797948062)};

// Builds the job the tests below write, read back and spoil; only the outcome varies. The user and
// the file hold spaces, and the number of printed lines is left at its default, which the first
// case below expects as 0.
LoggedJob SomeJob(JobOutcome outcome) {
  LoggedJob job;
  job.number = 3;
  job.user = "bob smith";
  job.file = "my report.txt";
  // Three different times, so that a swapped pair shows: At is 14:01:02, hence a start at 14:01:03
  // and an end at 14:01:06.
  job.accepted = At;
  job.started = At + std::chrono::seconds(1);
  job.ended = At + std::chrono::seconds(4);
  job.sheets = 3;
  job.ink = 70;
  // Less than the 3 sheets and 70 units asked for, so a line that gave the used figures for the
  // asked ones would not match.
  job.sheets_used = 2;
  job.ink_used = 41;
  job.output = "./Print/20261222140103.txt";
  job.outcome = outcome;
  return job;
}

// Checks each record in two ways: its line against JSON written out by hand, which pins names and
// values, then against itself after a trip through ParseLogLine.
TEST(JobLogFormatTest, RecordsCarryTheNamesOtherToolsRelyOn) {
  struct Case {
    LogRecord record;
    const char* json;
  };
  // Every kind a reader knows stands here at least once. Flags come out as words: a refill's last
  // one as "done" or "interrupted", a registry record's as "reg" or "del". The 64-bit fingerprint
  // is a text of 16 hex digits that keeps its leading zeros, and a default Typist is "stdin" with
  // a null console and uid.
  const Case cases[] = {
      {{At, "R", SomeJob(JobOutcome::Printed)},
       R"({"kind": "job", "time": "2026-12-22T14:01:02Z", "run": "R", "job": 3,
           "user": "bob smith", "file": "my report.txt", "accepted": "2026-12-22T14:01:02Z",
           "started": "2026-12-22T14:01:03Z", "ended": "2026-12-22T14:01:06Z", "sheets": 3,
           "ink": 70, "sheets_used": 2, "ink_used": 41, "lines_printed": 0,
           "output": "./Print/20261222140103.txt", "outcome": "printed"})"},
      {{At, "R",
        LoggedAdmission{4, "ann", "a b.txt", 2, 3, 70,
                        FileIdentity{64769, 1234567, 512, 1798838622047378398, 0x00fa6eea52e9e3b5},
                        JobRef{"Q", 9}, 20, 2, 41, "./Print/20261222140103.txt"}},
       R"({"kind": "accepted", "time": "2026-12-22T14:01:02Z", "run": "R", "job": 4,
           "user": "ann", "file": "a b.txt", "slot": 2, "sheets": 3, "ink": 70,
           "source": {"device": 64769, "inode": 1234567, "size": 512,
                      "mtime_ns": 1798838622047378398, "fnv1a": "00fa6eea52e9e3b5"},
           "resumes": {"run": "Q", "job": 9}, "lines_done": 20, "sheets_done": 2,
           "ink_done": 41, "output": "./Print/20261222140103.txt"})"},
      {{At, "R", LoggedUnresumed{JobRef{"Q", 2}, "carol", "old.txt", "source changed"}},
       R"({"kind": "unresumed", "time": "2026-12-22T14:01:02Z", "run": "R",
           "resumes": {"run": "Q", "job": 2}, "user": "carol", "file": "old.txt",
           "reason": "source changed"})"},
      {{At, "R", LoggedRefill{2, Supply::Ink, 250, 100, false}},
       R"({"kind": "refill", "time": "2026-12-22T14:01:02Z", "run": "R", "refill": 2,
           "supply": "ink", "asked": 250, "added": 100, "outcome": "interrupted"})"},
      {{At, "R", LoggedRefill{1, Supply::Paper, 20, 20, true}},
       R"({"kind": "refill", "time": "2026-12-22T14:01:02Z", "run": "R", "refill": 1,
           "supply": "paper", "asked": 20, "added": 20, "outcome": "done"})"},
      {{At, "R", LoggedStart{4711, "0.2.0", 100, 3000}},
       R"({"kind": "start", "time": "2026-12-22T14:01:02Z", "run": "R", "pid": 4711,
           "version": "0.2.0", "paper": 100, "ink": 3000})"},
      {{At, "R", LoggedStop{"first signal", 99, 2998}},
       R"({"kind": "stop", "time": "2026-12-22T14:01:02Z", "run": "R",
           "how": "first signal", "paper": 99, "ink": 2998})"},
      {{At, "R", LoggedUnaccounted{80, 2500, 90, 2510}},
       R"({"kind": "unaccounted", "time": "2026-12-22T14:01:02Z", "run": "R", "paper": 80,
           "ink": 2500, "paper_explained": 90, "ink_explained": 2510})"},
      {{At, "R", LoggedCommand{Typist{}, "Admin A4 20"}},
       R"({"kind": "command", "time": "2026-12-22T14:01:02Z", "run": "R",
           "line": "Admin A4 20", "by": "stdin", "console": null, "uid": null})"},
      {{At, "R", LoggedRegistry{Typist{"alice", 2, 1000}, false, "bob", RegistryOutcome::Deleted}},
       R"({"kind": "registry", "time": "2026-12-22T14:01:02Z", "run": "R", "action": "del",
           "name": "bob", "outcome": "deleted", "by": "alice", "console": 2, "uid": 1000})"},
      {{At, "R", LoggedRegistry{Typist{}, true, "bob", RegistryOutcome::AlreadyRegistered}},
       R"({"kind": "registry", "time": "2026-12-22T14:01:02Z", "run": "R", "action": "reg",
           "name": "bob", "outcome": "already registered", "by": "stdin", "console": null,
           "uid": null})"},
  };
  for (const Case& c : cases) {
    const std::string line = LogLine(c.record);
    ASSERT_TRUE(line.ends_with("}\n")) << line;
    // The first newline found must be the last character, so none stands inside the record and a
    // reader may split the log at newlines.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    // Compared as parsed values, so neither the order of the keys nor the spacing of the expected
    // text matters; a field too many or too few still fails.
    EXPECT_EQ(json::parse(line), json::parse(c.json)) << line;
    // Read back, it writes the same line.
    std::string problem;
    const auto read = ParseLogLine(line, problem);
    // Must end the test on failure, as the next line dereferences the result.
    ASSERT_TRUE(read) << problem;
    // Compares text and not fields: a written value that is lost or altered in reading changes the
    // second line.
    EXPECT_EQ(LogLine(*read), line);
  }
}

TEST(JobLogFormatTest, EveryOutcomeHasItsName) {
  // A new outcome needs its row here: the loop sees only what is listed, and nothing ties the list
  // to the enum.
  const std::pair<JobOutcome, const char*> outcomes[] = {
      {JobOutcome::Printed, "printed"},
      {JobOutcome::Canceled, "canceled"},
      {JobOutcome::SourceMissing, "source missing"},
      {JobOutcome::OutputFailed, "output failed"},
      {JobOutcome::Interrupted, "interrupted"}};
  for (const auto& [outcome, name] : outcomes) {
    const std::string line = LogLine(LogRecord{At, "R", SomeJob(outcome)});
    EXPECT_EQ(json::parse(line)["outcome"], name);
    std::string problem;
    const auto read = ParseLogLine(line, problem);
    ASSERT_TRUE(read) << problem;
    // std::get throws if the line was read back as another kind of record, so this checks the kind
    // as well as the outcome.
    EXPECT_EQ(std::get<LoggedJob>(read->what).outcome, outcome);
  }
}

TEST(JobLogFormatTest, ANameThatIsNoUtf8IsWrittenAllTheSame) {
  LoggedJob job = SomeJob(JobOutcome::Printed);
  job.user = "\xff\xfe";
  const std::string line = LogLine(LogRecord{At, "R", job});
  EXPECT_TRUE(json::accept(line)) << line;
  // Neither 0xFF nor 0xFE can occur in UTF-8. Each becomes one U+FFFD, the bytes EF BF BD, so two
  // bytes are written as six and the name does not read back as it was.
  EXPECT_EQ(json::parse(line)["user"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// All but a few cases start from a good job line and spoil one field, so the reason reported can
// only be about that field.
TEST(JobLogFormatTest, LinesThatAreNoRecordAreRefusedWithTheReason) {
  const std::string job = LogLine(LogRecord{At, "R", SomeJob(JobOutcome::Printed)});
  const auto without = [&job](const char* field) {
    // nlohmann's json keeps its keys sorted by name, so the dumped text leaves LogLine's order, in
    // which "user" comes before "file". It has no newline either.
    json object = json::parse(job);
    object.erase(field);
    return object.dump();
  };
  // Takes any JSON value, so a case can put in a wrong type or null as well as a wrong text.
  const auto with = [&job](const char* field, const json& value) {
    json object = json::parse(job);
    object[field] = value;
    return object.dump();
  };
  // The times fail for different reasons: a blank for the "T", a day February lacks, a null, and
  // the years -900 and 9999, which both fit the four places of a year. Numbers are not converted:
  // "41" in quotes is refused, and so is 1e12, a floating-point value that is also beyond a 32-bit
  // int.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a JSON object"},
      {"{\"kind\": \"job\", ", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {with("kind", "print"),
       "\"kind\" is not one of \"job\", \"refill\", \"start\", \"stop\", \"unaccounted\", "
       "\"accepted\", \"unresumed\", \"command\", \"registry\""},
      {without("run"), "\"run\" is missing or not a text"},
      {with("time", "2026-12-22 14:01:02"), "\"time\" is missing or not a time"},
      {with("time", "2026-02-30T14:01:02Z"), "\"time\" is missing or not a time"},
      {with("time", nullptr), "\"time\" is missing or not a time"},
      {with("time", "-900-12-22T14:01:02Z"), "\"time\" is missing or not a time"},
      {with("time", "9999-12-22T14:01:02Z"), "\"time\" is missing or not a time"},
      {without("sheets_used"), "\"sheets_used\" is missing or not a whole number"},
      {with("ink_used", "41"), "\"ink_used\" is missing or not a whole number"},
      {with("ink_used", 1e12), "\"ink_used\" is missing or not a whole number"},
      {with("outcome", "lost"), "\"outcome\" is not one of a job's"},
      {with("output", 5), "\"output\" is missing or not a text"},
      {R"({"kind": "refill", "time": "2026-12-22T14:01:02Z", "run": "R", "refill": 1,
           "supply": "toner", "asked": 1, "added": 1, "outcome": "done"})",
       "\"supply\" is neither \"paper\" nor \"ink\""},
  };
  for (const auto& [line, reason] : cases) {
    // Fresh for each line, so a reason left by the case before cannot pass for this one's.
    std::string problem;
    EXPECT_FALSE(ParseLogLine(line, problem)) << line;
    EXPECT_EQ(problem, reason) << line;
  }
}

// A record that anybody may write, with thousands of keys or nested deep,
// is refused in one pass before any object is built: a line of 6,600 keys
// or a status record of 25,000 keys takes no longer than its bytes take to
// scan, where building it would cost a search a key.
TEST(JobLogFormatTest, RecordsPastTheirBoundsAreRefusedInTime) {
  const std::string job = LogLine(LogRecord{At, "R", SomeJob(JobOutcome::Printed)});
  // Cuts the text at its last brace, the newline with it, adds the keys and closes it again: with
  // 2 extra, it ends in ,"k0":0,"k1":0}. The leading comma needs an object that already has a
  // field.
  const auto keys = [](std::string text, int extra) {
    text.erase(text.find_last_of('}'));
    for (int i = 0; i < extra; ++i) text += ",\"k" + std::to_string(i) + "\":0";
    return text + "}";
  };
  // Counted from the text, so the cases stay at the bound when a record gains a field. A job's
  // line has 16 keys now: 48 more make the 64 that are read, 49 the 65 that are refused.
  const int job_keys = static_cast<int>(json::parse(job).size());
  const std::string status = StatusText(StatusRecord{});
  const int status_keys = static_cast<int>(json::parse(status).size());
  // A field of `arrays` nested arrays: with the record's object, one deeper.
  const auto nested = [&](int arrays) {
    // The job's line ends in a brace and a newline. keys() with 0 extra drops the newline, so the
    // brace is at job.size() - 2 and the field goes in just before it. With 7 arrays the depth is
    // 8, which is read; with 8 it is 9.
    return keys(job, 0).insert(job.size() - 2,
                               ",\"x\":" + std::string(arrays, '[') + std::string(arrays, ']'));
  };
  // Both readers must give this same reason. The run of 100,000 brackets gets it too, though it is
  // no object at all, so the bounds are checked before the form.
  const char* const Past = "an object of more than 64 keys, or nested deeper than 8";
  struct Case {
    const char* name;
    std::string text;
    bool log;            // a line of the job log, else a status record
    const char* reason;  // nullptr: read
  } cases[] = {
      {"a line of 64 keys", keys(job, 64 - job_keys), true, nullptr},
      {"a line of 65 keys", keys(job, 65 - job_keys), true, Past},
      {"a line of 6,600 keys", keys(job, 6600), true, Past},
      {"a line nested 8 deep", nested(7), true, nullptr},
      {"a line nested 9 deep", nested(8), true, Past},
      {"a line of 100,000 brackets", std::string(100'000, '['), true, Past},
      {"a record of 64 keys", keys(status, 64 - status_keys), false, nullptr},
      {"a record of 25,000 keys", keys(status, 25'000), false, Past},
  };
  for (const Case& c : cases) {
    std::string problem;
    // The texts were built with the table, so only the reading is timed. The steady clock is not
    // moved by a change of the system time.
    const auto start = std::chrono::steady_clock::now();
    const bool read = c.log ? ParseLogLine(c.text, problem).has_value()
                            : ParseStatus(c.text, problem).has_value();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read, c.reason == nullptr) << c.name << ": " << problem;
    if (c.reason) {
      EXPECT_EQ(problem, c.reason) << c.name;
    }
    EXPECT_LT(took, std::chrono::milliseconds(200)) << c.name;
  }
}

}  // namespace
}  // namespace korvu

namespace korvu {
namespace {

// The quick reader takes a job's line only in LogLine's own form: whatever
// it takes, LogLine writes back byte for byte, and every other line is left
// to the JSON reader.
TEST(JobLineQuicklyTest, TakesLogLinesOwnFormAlone) {
  const WallTime at = ParseUtcText("2026-12-22T14:01:02Z").value();
  // All three times are equal, so a case below that changes one must name its key to hit the right
  // one.
  LoggedJob job{
      7, "alice",     "a b.txt", at, at, at, 5, 150, 2, 60, "./Print/x.txt", JobOutcome::Canceled,
      3, std::nullopt};
  const std::string line = LogLine({at, "R/1/ab", job});
  // The quick reader is given the line without its newline, which the comparison further down adds
  // again.
  const std::string plain = line.substr(0, line.size() - 1);
  std::vector<std::string> taken = {plain};
  // Each change is made to a fresh copy of the job: times not set, an empty output, negative
  // counts and both ends of int, and an outcome of two words.
  for (const auto& change : std::vector<std::function<void(LoggedJob&)>>{
           [](LoggedJob& j) {
             j.started.reset();
             j.ended.reset();
             j.accepted.reset();
           },
           [](LoggedJob& j) { j.output.clear(); },
           [](LoggedJob& j) {
             j.sheets_used = -19;
             j.ink = INT_MAX;
             j.ink_used = INT_MIN;
           },
           [](LoggedJob& j) { j.outcome = JobOutcome::SourceMissing; },
       }) {
    LoggedJob changed = job;
    change(changed);
    const std::string text = LogLine({at, "R", changed});
    taken.push_back(text.substr(0, text.size() - 1));
  }
  for (const std::string& text : taken) {
    const std::optional<LogRecord> quick = ParseJobLineQuickly(text);
    ASSERT_TRUE(quick) << text;
    EXPECT_EQ(LogLine(*quick), text + "\n");
  }
  // Changes the first match only. If LogLine no longer writes `from`, find returns npos and
  // replace throws, so a case cannot silently test the unchanged line.
  const auto replaced = [&plain](const std::string& from, const std::string& to) {
    std::string text = plain;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Most are forms LogLine does not write: a leading zero, -0, a blank after the colon, an escaped
  // letter, fields in another order. 2147483648 is one past INT_MAX, which is taken above. A
  // letter outside ASCII and a time before 1970 are declined too. The checks at the end pick cases
  // by index, so new ones belong after the sixth.
  const std::string declined[] = {
      replaced("\"job\":7", "\"job\":07"),
      replaced("\"job\":7", "\"job\":-0"),
      replaced("\"job\":7", "\"job\":2147483648"),
      replaced("\"job\":7", "\"job\": 7"),
      replaced("\"job\":7", "\"job\":7.0"),
      replaced("alice", "al\\u0069ce"),
      replaced("alice", "\xc3\xa9mile"),
      replaced("\"ended\":\"2026-12-22T14:01:02Z\"", "\"ended\":\"2026-02-30T14:01:02Z\""),
      replaced("\"ended\":\"2026-12-22T14:01:02Z\"", "\"ended\":\"1969-12-31T23:59:59Z\""),
      replaced("\"ended\":\"2026-12-22T14:01:02Z\"", "\"ended\":\"2026-12-22T24:00:00Z\""),
      replaced("\"outcome\":\"canceled\"", "\"outcome\":\"jammed\""),
      replaced("\"user\":\"alice\",\"file\":\"a b.txt\"",
               "\"file\":\"a b.txt\",\"user\":\"alice\""),
      plain + " ",
      plain + "}",
      plain.substr(0, plain.size() - 1),
  };
  for (const std::string& text : declined) EXPECT_FALSE(ParseJobLineQuickly(text)) << text;
  // The JSON reader still reads those that are records, as before.
  std::string problem;
  // Index 3 is the line with a blank after the colon, valid JSON all the same.
  EXPECT_TRUE(ParseLogLine(declined[3], problem)) << problem;
  // Index 5 spells the i of alice as an escape, which the JSON reader decodes, so declining a line
  // quickly loses no record.
  EXPECT_EQ(std::get<LoggedJob>(ParseLogLine(declined[5], problem)->what).user, "alice");
}

}  // namespace
}  // namespace korvu
