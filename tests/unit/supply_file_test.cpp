// The supply file format and its concurrent writers.
#include "state/supply_file.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "state/state.h"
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
    const char* content;
    std::optional<int> value;
  } cases[] = {
      {"plain", "100", 100},
      {"negative", "-5", -5},
      {"after blank lines and spaces", "\n\n   42\n", 42},
      {"text after the number", "17 sheets", 17},
      {"empty", "", std::nullopt},
      {"no number", "lots", std::nullopt},
      {"beyond int", "99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    WriteFile("paper.txt", c.content);
    EXPECT_EQ(ReadSupply(AmountOfPaper), c.value) << c.name;
  }
  EXPECT_EQ(ReadSupply("missing.txt"), std::nullopt);
}

TEST(SupplyFileTest, WritesTheNewestNumber) {
  ScopedWorkdir dir;
  std::atomic<int> on_hand{3000};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        on_hand.fetch_sub(1);
        EXPECT_TRUE(WriteSupply(AmountOfInk, on_hand));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(ReadFile("ink.txt"), "2800");
}

}  // namespace
}  // namespace korvu
