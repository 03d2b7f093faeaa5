// korvu-web's pictures of the printers, from what the live views know of
// their boards: the JSON of the API and the server-sent events, and the HTML
// of the page. Pure functions of their arguments, shared by the program and
// its in-process tests.
//
// Every text that comes from a board or a directory (user names, messages,
// states, problems, names) is escaped where it is drawn: in HTML by
// EscapeHtml, in JSON by the JSON writer. Bytes that are not UTF-8 become
// U+FFFD in both.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_view.h"

namespace korvu {

// One watched working directory and the name it is shown by.
struct Printer {
  std::string name;
  BoardView view;
};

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
// tab and line feed become U+FFFD.
std::string EscapeHtml(std::string_view text);

}  // namespace korvu
