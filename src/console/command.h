// The grammar of a console line, as pure functions of its text.
//
// Only the space separates words; a tab belongs to the word it stands in. A
// word is found by skipping spaces and runs to the next space or the end of
// the line. What follows the single space that ended a word, unchanged, is
// the rest: the operand of an Admin command or the file name of a print
// request. It may hold spaces and begins with one when two stood before it;
// there is none when the word ended the line or nothing follows that space.
#pragma once

#include <optional>
#include <string_view>

namespace korvu {

// What a line asks for, by its keywords (compared ignoring case).
enum class CommandKind {
  Cancel,       // first word "cancel"
  AdminNoWord,  // "Admin" and nothing more
  AdminReg,
  AdminDel,
  AdminShow,
  AdminA4,
  AdminInk,
  AdminOther,    // "Admin" and an unknown second word
  PrintRequest,  // any other first word: a user name
};

struct Command {
  CommandKind kind = CommandKind::PrintRequest;
  std::string_view first;                   // "\n" for a line without words
  std::string_view second;                  // Admin commands only
  std::optional<std::string_view> operand;  // the operand or the file name
};

Command ParseCommand(std::string_view line);

// The amount of an Admin A4 or Ink operand: the leading decimal integer, 0
// when there are no leading digits. Values beyond int stay out of any range.
long long OperandAmount(std::optional<std::string_view> operand);

}  // namespace korvu
