// korvu-web's pictures of the printers, from what the live views know of
// their directories: the JSON of the API and the server-sent events, and the
// HTML of the page. Pure functions of their arguments, shared by the program
// and its in-process tests.
//
// A printer is drawn from its snapshot (printer_snapshot.h, which korvu-board
// and korvu-measure read too). One from the status record shows the file
// names, the use so far, the exact headroom, the refill under way, the last
// refusal and the jobs that ended; one from the board shows the board alone.
// Both say which ("source").
//
// Every text that comes from a board or a directory (user names, messages,
// states, problems, names) is escaped where it is drawn: in HTML by
// EscapeHtml, in JSON by the JSON writer. Bytes that are not UTF-8 become
// U+FFFD in both. On the page a user's or a file's name is shown as the
// companions show names (EscapedText), so that none passes for another, and
// every such text is cut at a bound with a mark "…", so that one directory's
// long names take a bounded share of the event that carries every card; the
// JSON keeps each text whole.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/printer_snapshot.h"
#include "job_log_counts.h"

namespace korvu {

// One watched working directory and the name it is shown by.
struct Printer {
  std::string name;
  PrinterSnapshot snapshot;
  LogCounts log;           // of its jobs.log, for /metrics
  bool log_whole = false;  // whether `log` counts the whole log yet
};

// The most of the jobs that ended a card lists, newest first; the JSON has
// every one the record holds.
inline constexpr size_t LastJobsShown = 5;

// The line above the cards.
struct RoomSummary {
  int printers = 0;
  int printing = 0;         // printers whose board says "printing", unless stopped
  int queued = 0;           // jobs listed on every board, ended ones included
  int short_of_supply = 0;  // printers low or out of ink or paper
};
RoomSummary RoomOf(const std::vector<Printer>& printers);

// A printer as /api/printers/NAME shows it; the shape is in README.
nlohmann::json PrinterJson(const Printer& printer);
// Every printer, with the room summary and the capacities: /api/printers.
nlohmann::json PrintersJson(const std::vector<Printer>& printers);
// `json` as text, with any byte that is not UTF-8 replaced.
std::string JsonText(const nlohmann::json& json);

// The room line and one card a printer: the part of the page the live
// updates replace.
std::string CardsHtml(const std::vector<Printer>& printers);
// The whole page around CardsHtml.
std::string PageHtml(const std::vector<Printer>& printers);

// `text` safe as HTML text and inside a quoted attribute: & < > " ' become
// references, bytes that are not UTF-8 and control characters other than
// tab and line feed become U+FFFD, and a hidden character (a bidirectional
// control, a zero-width one: IsHidden) is shown escaped as "\u202e".
std::string EscapeHtml(std::string_view text);

}  // namespace korvu
