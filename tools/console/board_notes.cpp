#include "board_notes.h"

#include <string_view>

#include "common/text_shown.h"

namespace korvu {

std::string BoardNote(const PrinterSnapshot& view, NotedBoard& noted) {
  if (!view.board) return "";
  const std::string& message = view.board->message;
  // A refusal is told apart from the last by any of its fields: its time
  // has whole seconds only.
  std::string refusal, reason;
  if (view.record && view.record->refusal) {
    const StatusRefusal& r = *view.record->refusal;
    refusal = r.user + '\0' + r.file + '\0' + r.supply + '\0' + r.amount + '\0' + r.reason + '\0' +
              (r.time ? UtcText(*r.time) : "");
    reason = r.reason;
  }
  const bool first = !noted.message.has_value();
  const bool changed = noted.message != message;
  const bool refused = !refusal.empty() && refusal != noted.refusal;
  noted.message = message;
  if (!refusal.empty()) noted.refusal = refusal;
  // The board an attached console finds is the operator's before it came.
  if (first || (!changed && !refused)) return "";
  std::string note;
  std::string_view rest = message;
  // A message ends in a line feed of its own, or holds several lines.
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  bool first_line = true;
  do {
    const size_t line_feed = rest.find('\n');
    note += "board: " + EscapedText(rest.substr(0, line_feed));
    if (first_line && refused && !reason.empty() && message.find(reason) == std::string::npos) {
      note += " (" + EscapedText(reason) + ")";
    }
    note += "\n";
    first_line = false;
    rest = line_feed == std::string_view::npos ? std::string_view() : rest.substr(line_feed + 1);
  } while (!rest.empty());
  return note;
}

}  // namespace korvu
