/*
 * Peels up to two words off a console line, picks the command's kind from them and leaves the
 * remainder as the operand, whose number is read separately. The results are views into the line,
 * so its buffer must outlive the Command.
 */
#include "console/command.h"

#include "base/text.h"

namespace korvu {
namespace {

struct WordSplit {
  std::string_view word;
  std::optional<std::string_view> rest;
};

// The next word of `text`, or nothing when `text` holds spaces only.
std::optional<WordSplit> NextWord(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  const size_t stop = text.find(' ', start);
  WordSplit split;
  split.word = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
  if (stop != std::string_view::npos && stop + 1 < text.size()) split.rest = text.substr(stop + 1);
  return split;
}

}  // namespace

Command ParseCommand(std::string_view line) {
  Command command;
  const std::optional<WordSplit> first = NextWord(line);
  if (!first) {
    // The kind stays PrintRequest, so a blank line comes back as a request without an operand.
    command.first = "\n";
    return command;
  }
  command.first = first->word;
  // Right for a print request; the cancel and Admin branches below clear it.
  command.operand = first->rest;
  if (IsKeyword(command.first, "cancel")) {
    command.kind = CommandKind::Cancel;
    command.operand.reset();
    return command;
  }
  if (!IsKeyword(command.first, "Admin")) return command;

  // "Admin A4  50" leaves "A4  50" here, then the word "A4" and the operand " 50", whose leading
  // space LeadingInteger skips.
  const std::optional<WordSplit> second =
      first->rest ? NextWord(*first->rest) : std::optional<WordSplit>();
  command.operand.reset();
  if (!second) {
    command.kind = CommandKind::AdminNoWord;
    return command;
  }
  command.second = second->word;
  command.operand = second->rest;
  struct Keyword {
    std::string_view text;
    CommandKind kind;
  };
  static constexpr Keyword keywords[] = {
      {"Reg", CommandKind::AdminReg},   {"Del", CommandKind::AdminDel},
      {"Show", CommandKind::AdminShow}, {"A4", CommandKind::AdminA4},
      {"Ink", CommandKind::AdminInk},
  };
  // Stands unless a keyword in the table matches.
  command.kind = CommandKind::AdminOther;
  for (const Keyword& keyword : keywords) {
    if (IsKeyword(command.second, keyword.text)) command.kind = keyword.kind;
  }
  return command;
}

long long OperandAmount(std::optional<std::string_view> operand) {
  if (!operand) return 0;
  // A missing operand, "abc" and "0" all give 0, so callers cannot tell them apart; "12abc" gives
  // 12.
  return LeadingInteger(*operand).value_or(0);
}

}  // namespace korvu
