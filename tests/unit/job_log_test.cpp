// The job log's records and its writes: the names other tools rely on, and
// a record that cannot be written (here the log is a directory) kept and
// written, in order, before the next one or at the end.
#include "state/job_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// 2026-12-22 14:01:02 UTC.
const system_clock::time_point At(std::chrono::seconds(1797948062));

TEST(JobLogTest, RecordsCarryTheNamesOtherToolsRelyOn) {
  struct Case {
    JobOutcome outcome;
    const char* text;
  };
  const Case cases[] = {{JobOutcome::Printed, "printed"},
                        {JobOutcome::Canceled, "canceled"},
                        {JobOutcome::SourceMissing, "source missing"},
                        {JobOutcome::OutputFailed, "output failed"},
                        {JobOutcome::Interrupted, "interrupted"}};
  for (const Case& c : cases) {
    JobRecord record{PrintJob{"bob smith", 3, 70, 2, 41, "my report.txt", At}, At,
                     At + std::chrono::seconds(2), "./Print/20261222140102.txt", c.outcome};
    const std::string line = JobLine(record, At);
    ASSERT_TRUE(line.ends_with("}\n")) << line;
    EXPECT_EQ(json::parse(line), json::parse(R"({"kind": "job", "time": "2026-12-22T14:01:02Z",
        "user": "bob smith", "file": "my report.txt", "accepted": "2026-12-22T14:01:02Z",
        "started": "2026-12-22T14:01:02Z", "ended": "2026-12-22T14:01:04Z", "sheets": 3,
        "ink": 70, "sheets_used": 2, "ink_used": 41, "output": "./Print/20261222140102.txt",
        "outcome": ")" + std::string(c.text) +
                                             R"("})"))
        << c.text;
  }
  EXPECT_EQ(json::parse(JobLine(
                JobRecord{PrintJob{"al", 1, 2, 0, 0, "a"}, {}, {}, "", JobOutcome::Interrupted},
                At))["started"],
            nullptr);
  EXPECT_EQ(json::parse(RefillLine(Supply::Ink, 250, 100, false, At)),
            json::parse(R"({"kind": "refill", "time": "2026-12-22T14:01:02Z", "supply": "ink",
                "asked": 250, "added": 100, "outcome": "interrupted"})"));
  EXPECT_EQ(json::parse(StopLine("first signal", 99, 2998, At)),
            json::parse(R"({"kind": "stop", "time": "2026-12-22T14:01:02Z",
                "how": "first signal", "paper": 99, "ink": 2998})"));
  const json start = json::parse(StartLine(100, 3000, At));
  EXPECT_EQ(start["pid"], getpid());
  EXPECT_EQ(start["paper"], 100);
  // A name that is no UTF-8 is written all the same.
  const std::string line = JobLine(
      JobRecord{PrintJob{"\xff\xfe", 1, 1, 1, 1, "a"}, {}, {}, "", JobOutcome::Printed}, At);
  EXPECT_TRUE(json::accept(line)) << line;
}

TEST(JobLogTest, ARecordThatCannotBeWrittenIsKeptAndWrittenFirst) {
  test::ScopedWorkdir dir;
  ForgetKeptRecords();
  ASSERT_EQ(mkdir("jobs.log", 0755), 0);
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"start\"}\n"));
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"refill\"}\n"));
  ASSERT_EQ(rmdir("jobs.log"), 0);
  EXPECT_TRUE(AppendToJobLog("{\"kind\": \"job\"}\n"));
  EXPECT_EQ(test::ReadFile("jobs.log"),
            "{\"kind\": \"start\"}\n{\"kind\": \"refill\"}\n{\"kind\": \"job\"}\n");

  // At the end: tried every 200 ms until it can be written, or given up.
  ASSERT_EQ(unlink("jobs.log"), 0);
  ASSERT_EQ(mkdir("jobs.log", 0755), 0);
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"stop\"}\n"));
  test::ManualClock clock;
  clock.OnSleep([](int n) {
    if (n == 3) {
      EXPECT_EQ(rmdir("jobs.log"), 0);
    }
  });
  EXPECT_EQ(SaveKeptRecords(clock, std::chrono::seconds(60), [] { return false; }), 0u);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
  EXPECT_EQ(test::ReadFile("jobs.log"), "{\"kind\": \"stop\"}\n");
}

}  // namespace
}  // namespace korvu
