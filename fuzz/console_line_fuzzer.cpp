// Console input of any bytes: reading bounded lines and splitting them into
// commands must never crash, and the pieces must keep the grammar's rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/figures.h"
#include "console/command.h"
#include "console/line_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Compares addresses, not text: the operand must be a view into the line's own bytes that reaches
// its end, so a copy with equal text fails.
bool IsSuffix(std::string_view whole, std::string_view part) {
  return part.size() <= whole.size() && part.data() + part.size() == whole.data() + whole.size() &&
         part.data() >= whole.data();
}

void CheckLine(const std::string& line) {
  Check(line.size() <= static_cast<size_t>(korvu::MaxLine));
  Check(line.find('\0') == std::string::npos);
  const korvu::Command command = korvu::ParseCommand(line);
  Check(!command.first.empty());
  Check(command.first.find(' ') == std::string_view::npos);
  Check(command.second.find(' ') == std::string_view::npos);
  if (command.operand) {
    Check(!command.operand->empty());
    Check(IsSuffix(line, *command.operand));
  }
  // An empty line or one of spaces alone may give the command "\n"; a line holding any other byte
  // may not.
  if (command.first == "\n") Check(line.find_first_not_of(' ') == std::string::npos);
  // The amount may lie one past the 32-bit range at either end, from -2147483649 to 2147483648;
  // widening first keeps INT32_MIN - 1 from overflowing.
  const long long amount = korvu::OperandAmount(command.operand);
  Check(amount >= static_cast<long long>(INT32_MIN) - 1 &&
        amount <= static_cast<long long>(INT32_MAX) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;  // fmemopen refuses an empty buffer
  std::string line;
  for (;;) {
    const korvu::LineRead read = korvu::ReadConsoleLine(in, line);
    if (read == korvu::LineRead::End) break;
    // Any other result is passed over and reading goes on, so only End leaves the loop.
    if (read == korvu::LineRead::Line) CheckLine(line);
  }
  std::fclose(in);
  return 0;
}
