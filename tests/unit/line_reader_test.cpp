// Bounded reading of console lines.
#include "console/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace korvu {
namespace {

// One call's outcome together with the text it left in the caller's string. Comparing both means a
// TooLong or End result must also leave the string empty to match the tables below.
struct Read {
  LineRead result;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Passes the same string to each call, so text left over from an earlier line would show up in a
// later entry. The End result is recorded before the loop stops, which is why each expected list
// closes with it. The stream reads the bytes of `input` in place, so `input` has to outlive it.
std::vector<Read> ReadAll(const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  std::vector<Read> reads;
  std::string line;
  for (LineRead r = ReadConsoleLine(in, line);; r = ReadConsoleLine(in, line)) {
    reads.push_back({r, line});
    if (r == LineRead::End) break;
  }
  std::fclose(in);
  return reads;
}

TEST(LineReaderTest, SplitsAndBoundsLines) {
  // The two sides of the bound, the line feed not counted: 264 characters still come back whole,
  // 265 give TooLong.
  const std::string max(264, 'a');
  const std::string over(265, 'b');
  struct Case {
    const char* name;
    std::string input;
    std::vector<Read> reads;
  } cases[] = {
      {"nothing", "", {{LineRead::End, ""}}},
      {"one line", "cancel\n", {{LineRead::Line, "cancel"}, {LineRead::End, ""}}},
      {"empty line", "\n", {{LineRead::Line, ""}, {LineRead::End, ""}}},
      {"last line without line feed",
       "a\nb",
       {{LineRead::Line, "a"}, {LineRead::Line, "b"}, {LineRead::End, ""}}},
      {"264 characters", max + "\n", {{LineRead::Line, max}, {LineRead::End, ""}}},
      {"265 characters dropped whole",
       over + "\nnext\n",
       {{LineRead::TooLong, ""}, {LineRead::Line, "next"}, {LineRead::End, ""}}},
      {"long line at the end of input",
       std::string(1000, 'c'),
       {{LineRead::TooLong, ""}, {LineRead::End, ""}}},
      {"NUL ends the text",
       std::string("ab\0cd\n", 6),
       {{LineRead::Line, "ab"}, {LineRead::End, ""}}},
      {"carriage return kept", "a\r\n", {{LineRead::Line, "a\r"}, {LineRead::End, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.input), c.reads) << c.name;
}

}  // namespace
}  // namespace korvu
