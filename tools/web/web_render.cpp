#include "web_render.h"

#include <algorithm>

#include "base/figures.h"
#include "common/board_figures.h"
#include "common/headroom.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

using nlohmann::json;

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

const char* Level(SupplyMark mark) {
  switch (mark) {
    case SupplyMark::Low:
      return "low";
    case SupplyMark::Out:
      return "out";
    case SupplyMark::None:
      break;
  }
  return "ok";
}

std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

json BoardJson(const Board& board) {
  json jobs = json::array();
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    jobs.push_back({{"slot", i},
                    {"user", job.user},
                    {"sheets", job.pages},
                    {"ink", job.ink},
                    {"printed", job.printedPages},
                    {"seconds_left", Ended(board, i) ? 0LL : SecondsLeft(job)},
                    {"ended", Ended(board, i)}});
  }
  return {{"state", board.state},
          {"ink", board.ink},
          {"ink_level", Level(MarkOf(board.ink, InkCapacity))},
          {"paper", board.paper},
          {"paper_level", Level(MarkOf(board.paper, PaperCapacity))},
          {"top", board.top},
          {"end", board.end},
          {"jobs", std::move(jobs)},
          {"seconds_left", SecondsLeftInAll(board)},
          {"message", board.message}};
}

json HeadroomJson(const Headroom& room) {
  return {{"paper", room.paper},
          {"ink", room.ink},
          {"ink_exact", room.ink_exact},
          {"free_slots", room.free_slots},
          {"paper_refill", room.paper_refill},
          {"ink_refill", room.ink_refill}};
}

bool ShortOfSupply(const Board& board) {
  return MarkOf(board.ink, InkCapacity) != SupplyMark::None ||
         MarkOf(board.paper, PaperCapacity) != SupplyMark::None;
}

// "<div class="gauge ink low">..." for one supply.
std::string GaugeHtml(const char* label, const char* kind, int amount, int capacity,
                      const char* unit) {
  const SupplyMark mark = MarkOf(amount, capacity);
  std::string html = Format("<div class=\"gauge %s %s\"><span class=\"label\">%s</span>", kind,
                            Level(mark), label);
  html += Format("<meter min=\"0\" max=\"%d\" low=\"%d\" optimum=\"%d\" value=\"%d\"></meter>",
                 capacity, capacity / 10, capacity, std::clamp(amount, 0, capacity));
  html += Format("<span class=\"amount\">%d / %d %s</span>", amount, capacity, unit);
  if (mark != SupplyMark::None) html += Format("<b class=\"mark\">%s</b>", MarkText(mark));
  return html + "</div>";
}

std::string RefillText(const char* command, long long largest) {
  if (largest > 0) return Format("up to <code>Admin %s %lld</code>", command, largest);
  return Format("no <code>Admin %s</code> (%s)", command, largest == 0 ? "full" : "over capacity");
}

std::string HeadroomHtml(const Board& board) {
  const Headroom room = HeadroomOf(board);
  std::string html = "<dl class=\"headroom\">";
  html += "<dt>For new jobs</dt><dd>" + Plural(room.paper, "sheet", "sheets") + ", ";
  if (!room.ink_exact) html += "at least ";
  html += Plural(room.ink, "ink unit", "ink units") + ", " +
          Plural(room.free_slots, "free slot", "free slots");
  if (!room.ink_exact) {
    html +=
        "<small>the board does not show the ink the printing job has used, so the ink is "
        "the safe bound</small>";
  }
  html += "</dd><dt>Refill</dt><dd>" + RefillText("A4", room.paper_refill) + ", " +
          RefillText("Ink", room.ink_refill) + "</dd></dl>";
  return html;
}

std::string QueueHtml(const Board& board) {
  if (board.jobs.empty()) return "<p class=\"queue-empty\">Queue empty</p>";
  std::string html = "<p class=\"queue-title\">Queue: ";
  html += Format("%d of %d slots, %lld s of printing left", board.end, QueueSlots,
                 SecondsLeftInAll(board));
  html +=
      "</p><div class=\"queue-wrap\"><table "
      "class=\"queue\"><thead><tr><th>Slot</th><th>User</th><th>Sheets</th><th>Ink</th>"
      "<th>Printed</th><th>Progress</th><th>Left</th></tr></thead><tbody>";
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    const bool ended = Ended(board, i);
    // A job of no sheets has nothing left to print: its bar is full.
    const int whole = std::max(job.pages, 1);
    const int done = job.pages <= 0 ? 1 : std::clamp(job.printedPages, 0, job.pages);
    html += Format("<tr%s><td>%zu</td><td class=\"user\">", ended ? " class=\"ended\"" : "", i);
    html += EscapeHtml(job.user);
    html += Format("</td><td>%d</td><td>%d</td><td>%d</td>", job.pages, job.ink, job.printedPages);
    html += Format("<td><progress max=\"%d\" value=\"%d\"></progress></td>", whole, done);
    html += ended ? std::string("<td>ended</td>") : Format("<td>%lld s</td>", SecondsLeft(job));
    html += "</tr>";
  }
  return html + "</tbody></table></div>";
}

// The JSON of whether a Korvu serves the directory: null when that cannot be
// told.
json RunningJson(Serving serving) {
  if (serving == Serving::Unknown) return nullptr;
  return serving == Serving::Running;
}

std::string CardHtml(const Printer& printer) {
  const BoardView& view = printer.view;
  // A stopped Korvu's board still says what it did last, "printing" too.
  const bool stopped = view.serving == Serving::Stopped;
  std::string state = stopped      ? std::string("STOPPED")
                      : view.board ? EscapeHtml(view.board->state)
                                   : std::string("no board");
  std::string html = "<article class=\"card";
  if (view.stale()) html += " stale";
  if (!view.board) html += " none";
  if (stopped) html += " stopped";
  html += "\" data-printer=\"" + EscapeHtml(printer.name) + "\"><header><h2>" +
          EscapeHtml(printer.name) + "</h2><span class=\"state\">" + state + "</span></header>";
  if (stopped) {
    html += "<p class=\"not-running\"><b>STOPPED:</b> Korvu is not running in <code>" +
            EscapeHtml(view.dir) + "</code>";
    if (view.board) html += "; its board said " + EscapeHtml(view.board->state);
    html += "</p>";
  }
  if (!view.board) {
    return html + "<p class=\"problem\">No board yet: " + EscapeHtml(view.problem) +
           ".</p><p>The card fills in when Korvu writes " + BoardFile + " in <code>" +
           EscapeHtml(view.dir) + "</code>.</p></article>";
  }
  if (view.stale()) {
    html += "<p class=\"problem\"><b>STALE:</b> " + EscapeHtml(view.problem) +
            "; the last good board is shown</p>";
  }
  const Board& board = *view.board;
  html += GaugeHtml("Ink", "ink", board.ink, InkCapacity, "units");
  html += GaugeHtml("Paper", "paper", board.paper, PaperCapacity, "sheets");
  html += HeadroomHtml(board);
  html += QueueHtml(board);
  html += "<div class=\"message\"><h3>Message</h3>";
  html += board.message.empty() ? std::string("<p>(none)</p>")
                                : "<pre>" + EscapeHtml(board.message) + "</pre>";
  html += "</div><footer>Changed " + EscapeHtml(view.changed) + "</footer></article>";
  return html;
}

}  // namespace

RoomSummary RoomOf(const std::vector<Printer>& printers) {
  RoomSummary room;
  for (const Printer& printer : printers) {
    ++room.printers;
    if (!printer.view.board) continue;
    const Board& board = *printer.view.board;
    if (board.state == StatePrinting && printer.view.serving != Serving::Stopped) ++room.printing;
    room.queued += static_cast<int>(board.jobs.size());
    if (ShortOfSupply(board)) ++room.short_of_supply;
  }
  return room;
}

json PrinterJson(const Printer& printer) {
  const BoardView& view = printer.view;
  json out = {
      {"name", printer.name},  {"dir", view.dir},     {"running", RunningJson(view.serving)},
      {"board", nullptr},      {"headroom", nullptr}, {"changed", nullptr},
      {"stale", view.stale()}, {"problem", nullptr}};
  if (view.board) {
    out["board"] = BoardJson(*view.board);
    out["headroom"] = HeadroomJson(HeadroomOf(*view.board));
    out["changed"] = view.changed;
  }
  if (!view.problem.empty()) out["problem"] = view.problem;
  return out;
}

json PrintersJson(const std::vector<Printer>& printers) {
  const RoomSummary room = RoomOf(printers);
  json list = json::array();
  for (const Printer& printer : printers) list.push_back(PrinterJson(printer));
  return {{"capacity", {{"ink", InkCapacity}, {"paper", PaperCapacity}, {"slots", QueueSlots}}},
          {"room",
           {{"printers", room.printers},
            {"printing", room.printing},
            {"queued", room.queued},
            {"short_of_supply", room.short_of_supply}}},
          {"printers", std::move(list)}};
}

std::string JsonText(const json& json) {
  return json.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string CardsHtml(const std::vector<Printer>& printers) {
  const RoomSummary room = RoomOf(printers);
  std::string html = "<p class=\"room\">";
  html += Format("<span>%d of %s printing</span>", room.printing,
                 Plural(room.printers, "printer", "printers").c_str());
  html += "<span>" + Plural(room.queued, "job", "jobs") + " queued</span>";
  html += "<span class=\"" + std::string(room.short_of_supply > 0 ? "short" : "") + "\">" +
          Plural(room.short_of_supply, "printer", "printers") +
          " low or out of a supply</span></p><div class=\"cards\">";
  for (const Printer& printer : printers) html += CardHtml(printer);
  return html + "</div>";
}

std::string PageHtml(const std::vector<Printer>& printers) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Korvu printers</title>"
         "<noscript><meta http-equiv=\"refresh\" content=\"2\"></noscript>"
         "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">"
         "<link rel=\"stylesheet\" href=\"/style.css\">"
         "<script src=\"/app.js\" defer></script></head>"
         "<body><header class=\"top\"><h1>Korvu printers</h1>"
         "<span id=\"live\" class=\"live\">"
         "<noscript>refreshed every 2 s</noscript></span></header>"
         "<main id=\"printers\">" +
         CardsHtml(printers) + "</main></body></html>\n";
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    const char c = text[0];
    if (length == 0) {
      out += Replacement;
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default: {
          const bool control =
              (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
          if (control) {
            out += Replacement;
          } else {
            out += c;
          }
        }
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace korvu
