// The status record's text: the names other tools rely on, a record read back
// as it was written, and the texts a reader must refuse.
#include "rules/status_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace korvu {
namespace {

using nlohmann::json;

// 2026-12-22 14:01:02 UTC.
const WallTime At{std::chrono::seconds(1797948062)};

// The record all three tests build on, with a job that prints, one that waits, a refill, a refusal
// and an ended job. The JSON expected in the first test and the limits tried in the last one
// repeat its figures, so they change together.
StatusRecord Printing() {
  StatusRecord record;
  record.korvu = "0.2.0";
  record.pid = 4711;
  record.run = "2026-12-22T14:00:00Z/4711";
  // 62 seconds before 14:01:02 is 14:00:00, the time in the run's name.
  record.started = At - std::chrono::seconds(62);
  record.time = At;
  record.state_text = "printing";
  record.paper = 98;
  record.ink = 2900;
  StatusJob head;
  head.number = 1;
  head.user = "bob";
  head.file = "report.txt";
  head.sheets = 3;
  head.ink = 70;
  head.sheets_used = 2;
  head.ink_used = 41;
  head.accepted = At;
  head.started = At;
  head.output = "./Print/20261222140102.txt";
  StatusJob next;
  next.slot = 1;
  next.number = 2;
  next.user = "al";
  next.file = "a b.txt";
  next.sheets = 1;
  next.ink = 5;
  next.accepted = At;
  record.queue = {head, next};
  record.refill = StatusRefill{1, Supply::Ink, 250, 100, 2, At};
  record.message = "Recharging is done";
  StatusRefusal refusal;
  refusal.user = "cy";
  refusal.file = "big.txt";
  refusal.reason = "Not enough paper";
  refusal.time = At;
  record.refusal = refusal;
  LoggedJob ended;
  ended.number = 0;
  ended.user = "dee";
  ended.file = "x";
  ended.outcome = JobOutcome::Canceled;
  record.ended = {ended};
  return record;
}

TEST(StatusFormatTest, TheRecordCarriesTheNamesOtherToolsRelyOn) {
  const json text = json::parse(StatusText(Printing()));
  EXPECT_EQ(text["version"], 1);
  EXPECT_EQ(text["pid"], 4711);
  EXPECT_EQ(text["state"], "printing");
  EXPECT_EQ(text["paper_cap"], 100);
  EXPECT_EQ(text["ink_cap"], 3000);
  ASSERT_EQ(text["queue"].size(), 2u);
  // Whole objects are compared, so a key renamed, added or left out fails, while the order of keys
  // does not matter. Printing() sets no slot, lines_printed or resumes for this job: 0, 0 and null
  // are what an untouched one gives.
  EXPECT_EQ(text["queue"][0], json::parse(R"({"slot": 0, "job": 1, "user": "bob",
      "file": "report.txt", "sheets": 3, "ink": 70, "sheets_used": 2, "ink_used": 41,
      "accepted": "2026-12-22T14:01:02Z", "started": "2026-12-22T14:01:02Z",
      "output": "./Print/20261222140102.txt", "lines_printed": 0, "resumes": null})"));
  // A waiting job must still carry the key, as null: `text` is const, and operator[] on a const
  // json may not be used for an absent key.
  EXPECT_EQ(text["queue"][1]["started"], nullptr);
  EXPECT_EQ(text["refill"], json::parse(R"({"refill": 1, "supply": "ink", "asked": 250,
      "added": 100, "seconds_left": 2, "started": "2026-12-22T14:01:02Z"})"));
  EXPECT_EQ(text["refusal"], json::parse(R"({"kind": "job", "user": "cy", "file": "big.txt",
      "reason": "Not enough paper", "time": "2026-12-22T14:01:02Z"})"));
  EXPECT_EQ(text["ended"][0]["kind"], "job");
  EXPECT_EQ(text["ended"][0]["outcome"], "canceled");
}

TEST(StatusFormatTest, ARecordReadsBackAsItWasWritten) {
  StatusRecord idle;
  idle.state_text = "wating";
  StatusRecord refused = Printing();
  // Dereferencing is allowed only because Printing() filled the refusal. A refused refill keeps
  // its supply and amount as texts, so even "A4", which names no supply, has to survive the round
  // trip.
  refused.refusal->refill = true;
  refused.refusal->supply = "A4";
  refused.refusal->amount = "500";
  for (const StatusRecord& record : {Printing(), idle, refused}) {
    const std::string text = StatusText(record);
    std::string problem;
    const auto read = ParseStatus(text, problem);
    ASSERT_TRUE(read) << problem;
    // The texts are compared, not the records: what is read must be written again byte for byte.
    EXPECT_EQ(StatusText(*read), text);
  }
  EXPECT_EQ(json::parse(StatusText(idle))["state"], "canceled");
}

TEST(StatusFormatTest, TextsThatAreNoRecordAreRefused) {
  const json good = json::parse(StatusText(Printing()));
  // Each call changes one value in a fresh copy of the good record, so changes never add up and
  // the reason found belongs to that value. A misspelt pointer would add a key instead of
  // replacing one.
  const auto with = [&good](const std::string& pointer, const json& value) {
    json object = good;
    object[json::json_pointer(pointer)] = value;
    return object.dump();
  };
  // The refill keeps asked 250 and added 100 unless a case changes them. So 251 is one too many
  // added, and with asked 0 the added 100 breaks its own rule too, which means "asked" must be
  // judged first. The lowest int taken from 250 would give 2147483898, beyond an int.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a JSON object"},
      {with("/version", 2), "version 2 is not one this reader knows"},
      {with("/pid", "4711"), "\"pid\" is missing or not a whole number"},
      {with("/queue", json::array({1, 2, 3, 4, 5, 6})),
       "\"queue\" is missing or not a list of at most five jobs"},
      {with("/queue/0/file", 1), "a queued job: \"file\" is missing or not a text"},
      {with("/refill/supply", "toner"), "the refill's \"supply\" is neither \"paper\" nor \"ink\""},
      // The refill's figures within what a console can ask, before any
      // reader subtracts one from the other.
      {with("/refill/asked", 3001), "the refill's \"asked\" is not within 1 and 3000"},
      {with("/refill/asked", 0), "the refill's \"asked\" is not within 1 and 3000"},
      {with("/refill/added", -2147483648LL),
       "the refill's \"added\" is not within 0 and \"asked\""},
      {with("/refill/added", 251), "the refill's \"added\" is not within 0 and \"asked\""},
      {with("/refill/seconds_left", -1), "the refill's \"seconds_left\" is below 0"},
      {with("/ended/0/outcome", "lost"), "an ended job: \"outcome\" is not one of a job's"},
  };
  for (const auto& [text, reason] : cases) {
    std::string problem;
    EXPECT_FALSE(ParseStatus(text, problem)) << text;
    EXPECT_EQ(problem, reason);
  }
}

}  // namespace
}  // namespace korvu
