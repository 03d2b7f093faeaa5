// The grammar of console lines: words, keywords, operands and amounts.
#include "console/command.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvu {
namespace {

// The two words are expected with the case they were typed in, although keywords match in any
// case.
struct ParseCase {
  const char* name;
  std::string line;
  CommandKind kind;
  std::string first;
  std::string second;
  // Without a value there was nothing after the word's space. It is not the same as an empty
  // operand.
  std::optional<std::string> operand;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SplitsLine) {
  const ParseCase& c = GetParam();
  const Command command = ParseCommand(c.line);
  EXPECT_EQ(command.kind, c.kind) << c.name;
  EXPECT_EQ(command.first, c.first) << c.name;
  EXPECT_EQ(command.second, c.second) << c.name;
  // This must stop the test on a mismatch, or the comparison below could read an operand that
  // isn't there.
  ASSERT_EQ(command.operand.has_value(), c.operand.has_value()) << c.name;
  if (c.operand) {
    EXPECT_EQ(*command.operand, *c.operand) << c.name;
  }
}

const std::optional<std::string> none;

// Spaces before the first word, and between "Admin" and the word after it, are all skipped. Before
// an operand just one space is taken and the rest belongs to it: "alice  a.txt" gives " a.txt",
// and "Admin Reg  bob" gives " bob". A tab doesn't separate words. A line without any word still
// has a first word, "\n", and counts as a print request.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    ::testing::Values(
        ParseCase{"empty line", "", CommandKind::PrintRequest, "\n", "", none},
        ParseCase{"spaces only", "   ", CommandKind::PrintRequest, "\n", "", none},
        ParseCase{"print request", "alice report.txt", CommandKind::PrintRequest, "alice", "",
                  "report.txt"},
        ParseCase{"file name with blanks", "alice my report.txt", CommandKind::PrintRequest,
                  "alice", "", "my report.txt"},
        ParseCase{"two spaces keep one", "alice  a.txt", CommandKind::PrintRequest, "alice", "",
                  " a.txt"},
        ParseCase{"trailing space kept", "alice a.txt ", CommandKind::PrintRequest, "alice", "",
                  "a.txt "},
        ParseCase{"leading spaces skipped", "  alice a.txt", CommandKind::PrintRequest, "alice", "",
                  "a.txt"},
        ParseCase{"user alone", "alice", CommandKind::PrintRequest, "alice", "", none},
        ParseCase{"user and one space", "alice ", CommandKind::PrintRequest, "alice", "", none},
        ParseCase{"tab belongs to the word", "alice\ta.txt", CommandKind::PrintRequest,
                  "alice\ta.txt", "", none},
        ParseCase{"cancel", "cancel", CommandKind::Cancel, "cancel", "", none},
        ParseCase{"CANCEL with words after", "CANCEL now please", CommandKind::Cancel, "CANCEL", "",
                  none},
        ParseCase{"cancelled is a user", "cancelled x", CommandKind::PrintRequest, "cancelled", "",
                  "x"},
        ParseCase{"Admin alone", "Admin", CommandKind::AdminNoWord, "Admin", "", none},
        ParseCase{"Admin and spaces", "admin   ", CommandKind::AdminNoWord, "admin", "", none},
        ParseCase{"Reg", "Admin Reg bob", CommandKind::AdminReg, "Admin", "Reg", "bob"},
        ParseCase{"two spaces before Reg", "Admin  reg bob", CommandKind::AdminReg, "Admin", "reg",
                  "bob"},
        ParseCase{"two spaces before the name", "Admin Reg  bob", CommandKind::AdminReg, "Admin",
                  "Reg", " bob"},
        ParseCase{"Reg without name", "Admin Reg", CommandKind::AdminReg, "Admin", "Reg", none},
        ParseCase{"Del", "ADMIN DEL Bob Smith", CommandKind::AdminDel, "ADMIN", "DEL", "Bob Smith"},
        ParseCase{"Show", "admin show userlist", CommandKind::AdminShow, "admin", "show",
                  "userlist"},
        ParseCase{"A4", "Admin a4 25", CommandKind::AdminA4, "Admin", "a4", "25"},
        ParseCase{"Ink", "Admin INK 250", CommandKind::AdminInk, "Admin", "INK", "250"},
        ParseCase{"unknown second word", "Admin Foo 1", CommandKind::AdminOther, "Admin", "Foo",
                  "1"},
        ParseCase{"keyword must be whole", "Admin Regs x", CommandKind::AdminOther, "Admin", "Regs",
                  "x"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a test's name, so "Admin alone"
      // becomes "Admin_alone". Names must stay different after this, since duplicates are refused.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Blanks before the number are skipped and reading stops at the first character that isn't a
// digit, so "30abc" is 30. A sign must touch its digits: "- 5" is 0, like text without a number.
TEST(OperandAmountTest, ReadsLeadingInteger) {
  struct Case {
    const char* operand;
    // Wider than int, because amounts outside int's range become the value one past its nearer
    // end. A caller can thus tell 2147483647 from anything larger. The casts in the rows widen
    // before adding, which would overflow in int.
    long long amount;
  } cases[] = {
      {"25", 25},
      {"  7", 7},
      {"+3", 3},
      {"-5", -5},
      {"30abc", 30},
      {"abc", 0},
      {"", 0},
      {"1 2", 1},
      {"\t9", 9},
      {"- 5", 0},
      {"2147483647", INT_MAX},
      {"2147483648", static_cast<long long>(INT_MAX) + 1},
      {"99999999999999999999999", static_cast<long long>(INT_MAX) + 1},
      {"-99999999999999999999999", static_cast<long long>(INT_MIN) - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(OperandAmount(c.operand), c.amount) << c.operand;
  // A missing operand counts as 0, the same as an empty one.
  EXPECT_EQ(OperandAmount(std::nullopt), 0);
}

}  // namespace
}  // namespace korvu
