// The supply file format and its concurrent writers.
#include "base/supply_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "state/state.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

TEST(SupplyFileTest, Reads) {
  ScopedWorkdir dir;
  struct Case {
    const char* name;
    const char* content;  // no paper.txt when null
    std::optional<int> value;
  } cases[] = {
      {"plain", "100", 100},
      {"negative", "-5", -5},
      {"after blank lines and spaces", "\n\n   42\n", 42},
      {"text after the number", "17 sheets", 17},
      {"empty", "", std::nullopt},
      {"no number", "lots", std::nullopt},
      {"beyond int", "99999999999", std::nullopt},
      {"missing", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.content != nullptr) {
      WriteFile("paper.txt", c.content);
    } else {
      ASSERT_EQ(unlink("paper.txt"), 0);
    }
    EXPECT_EQ(ReadSupply(AmountOfPaper), c.value) << c.name;
  }
}

TEST(SupplyFileTest, WritesTheNewestNumber) {
  ScopedWorkdir dir;
  now_display.ink.store(3000);
  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        now_display.ink.fetch_sub(1);
        EXPECT_TRUE(WriteSupply(Supply::Ink));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(ReadFile("ink.txt"), "2800");
}

// A write that fails leaves the supply unsaved; a later write, or the end's
// tries, put the number the board shows into the file. Here "paper.txt" is a
// directory, which the atomic writer refuses, until it is removed.
TEST(SupplyFileTest, UnsavedSupplyIsWrittenByTheNextWriteOrAtTheEnd) {
  struct Case {
    const char* name;
    bool later_write;   // the engine or a refill writes the file again
    int room_at_sleep;  // the directory goes at this sleep; 0: never
    bool stop;          // the operator's second signal has come
    std::vector<std::string> unsaved;
    size_t sleeps;
  };
  const Case cases[] = {
      {"a later write carries it", true, 0, false, {}, 0},
      {"room again after a second", false, 5, false, {}, 5},
      {"no room for 60 seconds", false, 0, false, {"paper.txt"}, 300},
      {"stopped: one try only", false, 0, true, {"paper.txt"}, 0},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    test::ManualClock clock;
    ASSERT_EQ(mkdir("paper.txt", 0755), 0);
    WriteFile("ink.txt", "3000");
    now_display.paper.store(57);
    now_display.ink.store(3000);
    EXPECT_FALSE(WriteSupply(Supply::Paper)) << c.name;
    EXPECT_TRUE(SupplyUnsaved(Supply::Paper)) << c.name;
    EXPECT_FALSE(SupplyUnsaved(Supply::Ink)) << c.name;
    if (c.later_write) {
      ASSERT_EQ(rmdir("paper.txt"), 0);
      now_display.paper.fetch_sub(1);
      EXPECT_TRUE(WriteSupply(Supply::Paper)) << c.name;
      now_display.paper.fetch_add(1);  // shown on the board, not written yet
    }
    clock.OnSleep([&](int n) {
      if (n == c.room_at_sleep) {
        EXPECT_EQ(rmdir("paper.txt"), 0);
      }
    });
    std::vector<std::string> unsaved;
    for (const Supply supply :
         SaveUnsavedSupplies(clock, std::chrono::seconds(60), [&] { return c.stop; })) {
      unsaved.push_back(FileOf(supply));
    }
    EXPECT_EQ(unsaved, c.unsaved) << c.name;
    EXPECT_EQ(clock.Sleeps().size(), c.sleeps) << c.name;
    if (c.unsaved.empty()) {
      EXPECT_EQ(ReadFile("paper.txt"), c.later_write ? "56" : "57") << c.name;
    } else {
      ASSERT_EQ(rmdir("paper.txt"), 0);
      EXPECT_TRUE(WriteSupply(Supply::Paper)) << c.name;
    }
    EXPECT_FALSE(SupplyUnsaved(Supply::Paper)) << c.name;
    EXPECT_EQ(ReadFile("ink.txt"), "3000") << c.name << ": a saved supply is not rewritten";
  }
}

}  // namespace
}  // namespace korvu
