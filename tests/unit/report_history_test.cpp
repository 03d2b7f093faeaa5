// The order of a room's history among the names of its directory: which
// names are parts, oldest first, and the gaps between numbered parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history.h"

namespace korvu {
namespace {

// Hands each case's names to HistoryOrder in a scrambled order and checks both results: the parts
// it returns and the gap messages it puts in `gaps`. Parts are flattened into one string, so a
// wrong order, a lost part or a wrong gzip flag all show up in a single comparison.
TEST(ReportHistoryTest, PartsOldestFirstAndTheirGaps) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    // The ".gz" is left off here, so "jobs.log.10.gz" is expected as "jobs.log.10+".
    std::string parts;  // oldest first, "+" after a compressed one
    std::vector<std::string> gaps;
  } cases[] = {
      {"the log alone", {"paper.txt", "jobs.log", "status.json"}, "jobs.log", {}},
      {"numbered, the tenth before the ninth",
       {"jobs.log.1", "jobs.log", "jobs.log.10.gz", "jobs.log.9.gz", "jobs.log.2", "jobs.log.3",
        "jobs.log.4", "jobs.log.5", "jobs.log.6", "jobs.log.7", "jobs.log.8"},
       "jobs.log.10+ jobs.log.9+ jobs.log.8 jobs.log.7 jobs.log.6 jobs.log.5 jobs.log.4 "
       "jobs.log.3 jobs.log.2 jobs.log.1 jobs.log",
       {}},
      {"dated, in the order of their dates",
       {"jobs.log-20270101.gz", "jobs.log", "jobs.log-20261201"},
       "jobs.log-20261201 jobs.log-20270101+ jobs.log",
       {}},
      {"rotated, no new log yet", {"jobs.log.1"}, "jobs.log.1", {}},
      {"a missing middle part and a missing newest one",
       {"jobs.log.3.gz", "jobs.log"},
       "jobs.log.3+ jobs.log",
       {"jobs.log.1 to jobs.log.2 are missing: the history has a gap"}},
      {"a part far past the others is one gap",
       {"jobs.log.9999999999", "jobs.log.1"},
       "jobs.log.9999999999 jobs.log.1",
       {"jobs.log.2 to jobs.log.9999999998 are missing: the history has a gap"}},
      {"names that are no part",
       {"jobs.log.0", "jobs.log.01", "jobs.log.1x", "jobs.log.", "jobs.log-", "jobs.log-x1",
        "jobs.log.gz", "jobs.logs", "old-jobs.log.1", "jobs.log.12345678901"},
       "",
       {}},
  };
  for (const Case& c : cases) {
    // New for each case, so that messages from one case cannot show up in the next.
    std::vector<std::string> gaps;
    std::string parts;
    for (const LogPart& part : HistoryOrder(c.names, gaps)) {
      // A compressed name loses its last three characters, ".gz": "jobs.log.10.gz" has 14, of
      // which 11 stay, and "+" follows.
      parts += (parts.empty() ? "" : " ") +
               part.name.substr(0, part.name.size() - (part.gzip ? 3 : 0)) + (part.gzip ? "+" : "");
    }
    // EXPECT lets the remaining cases run after a failure, and the case's name tells which one
    // failed.
    EXPECT_EQ(parts, c.parts) << c.name;
    EXPECT_EQ(gaps, c.gaps) << c.name;
  }
}

}  // namespace
}  // namespace korvu
