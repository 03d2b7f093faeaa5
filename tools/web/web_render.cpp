/*
 * Turns the printers' snapshots into two pictures of the same facts: JSON, from PrintersJson down
 * through PrinterJson to text by JsonText, and HTML, from PageHtml through CardsHtml to one
 * CardHtml per printer. Both take their totals from RoomOf and their figures from the status
 * record where there is one, else from the board. The helpers that draw a board dereference it
 * unchecked, so PrinterJson and CardHtml test for it first. In HTML, text from a directory passes
 * through EscapeHtml, mostly by way of NameHtml or TextHtml, which also bound its length; JSON
 * carries it whole. No state is kept between calls.
 */
#include "web_render.h"

#include <algorithm>
#include <ctime>

#include "base/figures.h"
#include "common/board_figures.h"
#include "common/headroom.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

using nlohmann::json;

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The word serves both as a class of the gauge in HTML and as a level in JSON, so a change here
// reaches the style sheet and readers of the JSON. The switch has no default, which lets a
// compiler warn when a mark is added.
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

// Only exactly 1 takes the singular: "1 sheet", but "0 sheets" and "-1 sheets".
std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// `when` as the card shows a time: local, as the board's change.
std::string LocalText(WallTime when) {
  // Fractions of a second are cut off, and the nanoseconds are given as 0.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  return FormatChangeTime(std::timespec{static_cast<std::time_t>(seconds), 0});
}

// An absent time becomes null, so the key stays in place for the reader.
json TimeJson(const std::optional<WallTime>& when) {
  if (!when) return nullptr;
  return UtcText(*when);
}

// The board, with each job's file and ink used when the record tells them.
json BoardJson(const PrinterSnapshot& snapshot) {
  // Needs a board; PrinterJson calls this after checking for one.
  const Board& board = *snapshot.board;
  // An explicit array, so that an empty queue is written as [] and not as null.
  json jobs = json::array();
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    // Null when the record does not tell of this job. File and ink used then become null instead
    // of an empty name or a 0 that would look measured.
    const StatusJob* told = QueuedJob(snapshot, i);
    jobs.push_back({{"slot", i},
                    {"user", job.user},
                    {"file", told ? json(told->file) : json(nullptr)},
                    {"sheets", job.pages},
                    {"ink", job.ink},
                    {"sheets_used", job.printedPages},
                    {"ink_used", told ? json(told->ink_used) : json(nullptr)},
                    {"seconds_left", SecondsLeft(snapshot, i)},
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
          {"seconds_left", SecondsLeftInAll(snapshot)},
          {"message", board.message}};
}

json RefillJson(const StatusRefill& refill) {
  return {{"supply", SupplyName(refill.supply)},
          {"asked", refill.asked},
          {"added", refill.added},
          {"seconds_left", refill.seconds_left}};
}

json RefusalJson(const StatusRefusal& refusal) {
  // The kind decides which other keys exist: a refill has supply and amount, a job has user and
  // file. A reader has to look at it first.
  json out = {{"kind", refusal.refill ? "refill" : "job"}};
  if (refusal.refill) {
    out["supply"] = refusal.supply;
    out["amount"] = refusal.amount;
  } else {
    out["user"] = refusal.user;
    out["file"] = refusal.file;
  }
  out["reason"] = refusal.reason;
  out["time"] = TimeJson(refusal.time);
  return out;
}

// Each ended job with the fields of its job log record.
json EndedJson(const std::vector<LoggedJob>& ended) {
  json list = json::array();
  // Parsing the text of the log record keeps the field names and forms in one place, JobText. That
  // text must be valid JSON, since json::parse throws on anything else.
  for (const LoggedJob& job : ended) list.push_back(json::parse(JobText(job)));
  return list;
}

// From the record the figures are exact and never below 0, with how far a
// supply falls short of what the queue still needs; from the board, as the
// board tells them (the ink a lower bound unless ink_exact).
json HeadroomJson(const Headroom& room, bool exact) {
  // With a record, 30 sheets of room give paper 30 and paper_short 0, while -12 gives paper 0 and
  // paper_short 12. Without one the figure goes out as it is, below 0 too, and the short keys stay
  // null.
  json out = {{"paper", exact ? std::max(0LL, room.paper) : room.paper},
              {"ink", exact ? std::max(0LL, room.ink) : room.ink},
              {"ink_exact", room.ink_exact},
              {"paper_short", nullptr},
              {"ink_short", nullptr},
              {"free_slots", room.free_slots},
              {"paper_refill", room.paper_refill},
              {"ink_refill", room.ink_refill}};
  if (exact) {
    out["paper_short"] = std::max(0LL, -room.paper);
    out["ink_short"] = std::max(0LL, -room.ink);
  }
  return out;
}

// The most of a name (a user's, a file's) a card shows, and of any other text
// from a directory (a state, a problem, a reason, the message), in
// characters: so that one directory's long texts take a bounded share of the
// event that carries every card, far below a stream's unsent bytes.
constexpr size_t NameShownLimit = 128;
constexpr size_t TextShownLimit = 1024;

// A name as the companions show one, so that none can pass for another,
// cut at its bound and safe as HTML.
std::string NameHtml(const std::string& name) {
  // The order matters. Cutting after EscapeHtml could split an entity such as &amp; in two, and
  // the bound would count the characters of entities instead of those shown.
  return EscapeHtml(Shortened(EscapedText(name), NameShownLimit));
}
// Any other text from a directory, cut at its bound and safe as HTML.
std::string TextHtml(const std::string& text) {
  // Skips the EscapedText step of names, so line feeds survive for the message's pre block;
  // EscapeHtml still takes care of markup and hidden characters.
  return EscapeHtml(Shortened(text, TextShownLimit));
}

// True when either supply is low or out, so a printer short of both still counts once in the
// room's summary.
bool ShortOfSupply(const Board& board) {
  return MarkOf(board.ink, InkCapacity) != SupplyMark::None ||
         MarkOf(board.paper, PaperCapacity) != SupplyMark::None;
}

// "<div class="gauge ink low">..." for one supply.
std::string GaugeHtml(const char* label, const char* kind, int amount, int capacity,
                      const char* unit) {
  // `label`, `kind` and `unit` go into the markup unescaped, so they must be fixed texts of the
  // program.
  const SupplyMark mark = MarkOf(amount, capacity);
  std::string html = Format("<div class=\"gauge %s %s\"><span class=\"label\">%s</span>", kind,
                            Level(mark), label);
  // The bar is clamped to 0..capacity while the text beside it shows the real amount. With a
  // capacity of 100 and an amount of 120, the bar is full and the text reads 120 / 100. An optimum
  // at the capacity tells the browser that more is better.
  html += Format("<meter min=\"0\" max=\"%d\" low=\"%d\" optimum=\"%d\" value=\"%d\"></meter>",
                 capacity, capacity / 10, capacity, std::clamp(amount, 0, capacity));
  html += Format("<span class=\"amount\">%d / %d %s</span>", amount, capacity, unit);
  if (mark != SupplyMark::None) html += Format("<b class=\"mark\">%s</b>", MarkText(mark));
  return html + "</div>";
}

// `largest` has three cases: above 0 it is the amount still allowed, 0 means the supply is full,
// and below 0 it already stands over its capacity.
std::string RefillText(const char* command, long long largest) {
  if (largest > 0) return Format("up to <code>Admin %s %lld</code>", command, largest);
  return Format("no <code>Admin %s</code> (%s)", command, largest == 0 ? "full" : "over capacity");
}

// What is left for new jobs and the refills allowed; from the record also
// what is under way: the printing job with its use, the refill with its
// seconds left, the last refusal.
std::string HeadroomHtml(const PrinterSnapshot& snapshot) {
  const Headroom room = HeadroomOf(snapshot);
  // Points into the snapshot, or is null without a record; the rest of the method takes its source
  // from this pointer.
  const StatusRecord* record = snapshot.record ? &*snapshot.record : nullptr;
  std::string html = "<dl class=\"headroom\">";
  html += "<dt>For new jobs</dt><dd>";
  if (record) {
    html += LeftText(room.paper, "sheets") + ", " + LeftText(room.ink, "ink units") + ", ";
  } else {
    html += Plural(room.paper, "sheet", "sheets") + ", ";
    // From the board alone the ink may be a lower bound, and the wording has to say so.
    if (!room.ink_exact) html += "at least ";
    html += Plural(room.ink, "ink unit", "ink units") + ", ";
  }
  html += Plural(room.free_slots, "free slot", "free slots");
  if (!room.ink_exact) {
    html +=
        "<small>the board does not show the ink the printing job has used, so the ink is "
        "the safe bound</small>";
  }
  // With a refill under way the sizes hold for the time after it, hence the words put before them.
  html += "</dd><dt>Refill</dt><dd>" +
          std::string(record && record->refill ? "after this one, " : "") +
          RefillText("A4", room.paper_refill) + ", " + RefillText("Ink", room.ink_refill) + "</dd>";
  // What follows is known from the record alone, so a card drawn from the board ends its list
  // here.
  if (!record) return html + "</dl>";
  for (const StatusJob& job : record->queue) {
    // Shows the first started job of the queue and stops there, so at most one "Printing" entry
    // appears.
    if (!job.started) continue;
    html += "<dt>Printing</dt><dd class=\"printing\"><span class=\"file\">" + NameHtml(job.file) +
            "</span> for " + NameHtml(job.user) +
            Format(": %d of %d sheets, %d of %d ink units used</dd>", job.sheets_used, job.sheets,
                   job.ink_used, job.ink);
    break;
  }
  // The command name and the unit follow from the supply: paper is "Admin A4" in sheets, ink is
  // "Admin Ink" in units.
  if (record->refill) {
    const StatusRefill& refill = *record->refill;
    const bool paper = refill.supply == Supply::Paper;
    html += Format(
        "<dt>Refilling</dt><dd class=\"refilling\">%s, <code>Admin %s %d</code>: %d of %d %s "
        "added, <b>%d s left</b></dd>",
        paper ? "paper" : "ink", paper ? "A4" : "Ink", refill.asked, refill.added, refill.asked,
        paper ? "sheets" : "units", refill.seconds_left);
  }
  if (record->refusal) {
    const StatusRefusal& refusal = *record->refusal;
    // A copy, because the snapshot is const. Its trailing line feeds go, so that the time can
    // follow in the same sentence.
    std::string reason = refusal.reason;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    html += "<dt>Last refusal</dt><dd class=\"refusal\">";
    html += refusal.refill ? "<code>Admin " + TextHtml(refusal.supply) + " " +
                                 TextHtml(refusal.amount) + "</code>"
                           : "<span class=\"file\">" + NameHtml(refusal.file) + "</span> for " +
                                 NameHtml(refusal.user);
    html += ": " + TextHtml(reason);
    if (refusal.time) html += " <small>at " + LocalText(*refusal.time) + "</small>";
    html += "</dd>";
  }
  return html + "</dl>";
}

// The queue with each job's seconds left, a refill under way's among them:
// from the record with each job's file and its sheets printed and ink used of
// what it was measured at, from the board with each job's progress.
std::string QueueHtml(const PrinterSnapshot& snapshot) {
  // Needs a board, which CardHtml has checked by the time it calls this.
  const Board& board = *snapshot.board;
  if (board.jobs.empty()) return "<p class=\"queue-empty\">Queue empty</p>";
  // Picks one of two tables: six columns with the record, seven with the board. The head below and
  // the cells in the loop both depend on it, so a column has to be added or removed in both
  // places.
  const bool files = snapshot.record.has_value();
  std::string html = "<p class=\"queue-title\">Queue: ";
  html += Format("%d of %d slots, %lld s of printing left", board.end, QueueSlots,
                 SecondsLeftInAll(snapshot));
  html += files ? "</p><div class=\"queue-wrap\"><table class=\"queue\"><thead><tr><th>Slot</th>"
                  "<th>User</th><th class=\"file\">File</th><th title=\"printed / "
                  "measured\">Sheets</th><th title=\"used / measured\">Ink</th><th>Left</th>"
                  "</tr></thead><tbody>"
                : "</p><div class=\"queue-wrap\"><table "
                  "class=\"queue\"><thead><tr><th>Slot</th><th>User</th><th>Sheets</th><th>Ink</th>"
                  "<th>Printed</th><th>Progress</th><th>Left</th></tr></thead><tbody>";
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    const bool ended = Ended(board, i);
    html += Format("<tr%s><td>%zu</td><td class=\"user\">", ended ? " class=\"ended\"" : "", i);
    html += NameHtml(job.user);
    if (files) {
      // The record may exist and still not tell of this slot. The row then keeps all its cells,
      // with an empty file and a dash for the ink used.
      const StatusJob* told = QueuedJob(snapshot, i);
      html += "</td><td class=\"file\">";
      if (told) html += NameHtml(told->file);
      html += Format("</td><td>%d / %d</td>", job.printedPages, job.pages);
      html += told ? Format("<td>%d / %d</td>", told->ink_used, job.ink)
                   : Format("<td>&ndash; / %d</td>", job.ink);
    } else {
      // A job of no sheets has nothing left to print: its bar is full.
      const int whole = std::max(job.pages, 1);
      // Clamped so that odd figures on a board cannot push the bar past its ends: 7 printed of 5
      // gives 5 of 5, and -1 gives 0.
      const int done = job.pages <= 0 ? 1 : std::clamp(job.printedPages, 0, job.pages);
      html +=
          Format("</td><td>%d</td><td>%d</td><td>%d</td>", job.pages, job.ink, job.printedPages);
      html += Format("<td><progress max=\"%d\" value=\"%d\"></progress></td>", whole, done);
    }
    // An ended job has no time left to show, so the word takes the place of the seconds.
    html +=
        ended ? std::string("<td>ended</td>") : Format("<td>%lld s</td>", SecondsLeft(snapshot, i));
    html += "</tr>";
  }
  return html + "</tbody></table></div>";
}

// The jobs that ended, newest first, LastJobsShown at most.
std::string LastJobsHtml(const StatusRecord& record) {
  if (record.ended.empty()) return "";
  std::string html =
      "<div class=\"last\"><h3>Last jobs</h3><div class=\"queue-wrap\"><table class=\"queue "
      "last\"><thead><tr><th>User</th><th class=\"file\">File</th><th>Sheets</th><th>Ink</th>"
      "<th class=\"outcome\">Outcome</th></tr></thead><tbody>";
  // The record may hold more ended jobs than the card shows, so the smaller of the two numbers is
  // taken.
  const size_t shown = std::min(record.ended.size(), LastJobsShown);
  // Walks the end of the list backwards, the newest job being last. With 8 jobs and 5 shown, i
  // takes the values 7, 6, 5, 4 and 3. The decrement sits in the condition so that the unsigned
  // index never wraps inside the body, even when all the jobs are shown.
  for (size_t i = record.ended.size(); i-- > record.ended.size() - shown;) {
    const LoggedJob& job = record.ended[i];
    html += "<tr><td class=\"user\">" + NameHtml(job.user) + "</td><td class=\"file\">" +
            NameHtml(job.file) + "</td>" +
            Format("<td>%d</td><td>%d</td>", job.sheets_used, job.ink_used) +
            "<td class=\"outcome\">" + OutcomeName(job.outcome) + "</td></tr>";
  }
  return html + "</tbody></table></div></div>";
}

// The JSON of whether a Korvu serves the directory: null when that cannot be
// told.
json RunningJson(Serving serving) {
  // Tested before the comparison, which would otherwise turn "cannot be told" into false.
  if (serving == Serving::Unknown) return nullptr;
  return serving == Serving::Running;
}

// Draws one printer as an article. The state, the classes and the notices at the top depend on
// three separate facts: whether Korvu is stopped, whether there is a board, and whether that board
// is stale. Several can hold at once, such as stopped and stale.
std::string CardHtml(const Printer& printer) {
  const PrinterSnapshot& view = printer.snapshot;
  const StatusRecord* record = view.record ? &*view.record : nullptr;
  // A stopped Korvu's board still says what it did last, "printing" too.
  const bool stopped = view.serving == Serving::Stopped;
  // Already escaped here, so it is put into the header below without a second EscapeHtml, which
  // would show its entities as text.
  std::string state = stopped      ? std::string("STOPPED")
                      : view.board ? TextHtml(view.board->state)
                                   : std::string("no board");
  std::string html = "<article class=\"card";
  if (view.stale()) html += " stale";
  if (!view.board) html += " none";
  if (stopped) html += " stopped";
  // EscapeHtml also covers both kinds of quote, so a name cannot end the attribute early.
  html += "\" data-printer=\"" + EscapeHtml(printer.name) + "\"";
  // Without a board there is no source to name, and the attribute is left out.
  if (view.board) html += record ? " data-source=\"record\"" : " data-source=\"board\"";
  html += "><header><h2>" + EscapeHtml(printer.name) + "</h2><span class=\"state\">" + state +
          "</span></header>";
  if (stopped) {
    html += "<p class=\"not-running\"><b>STOPPED:</b> Korvu is not running in <code>" +
            EscapeHtml(view.dir) + "</code>";
    // The header shows STOPPED in place of the board's state, so the state is repeated here to
    // keep it visible.
    if (view.board) html += "; its board said " + TextHtml(view.board->state);
    html += "</p>";
  }
  // Returns early with a complete article; the code below dereferences view.board and relies on
  // this test.
  if (!view.board) {
    return html + "<p class=\"problem\">No board yet: " + TextHtml(view.problem) +
           ".</p><p>The card fills in when Korvu writes " + BoardFile + " in <code>" +
           EscapeHtml(view.dir) + "</code>.</p></article>";
  }
  if (view.stale()) {
    html += "<p class=\"problem\"><b>STALE:</b> " + TextHtml(view.problem) +
            "; the last good board is shown</p>";
  }
  const Board& board = *view.board;
  html += GaugeHtml("Ink", "ink", board.ink, InkCapacity, "units");
  html += GaugeHtml("Paper", "paper", board.paper, PaperCapacity, "sheets");
  html += HeadroomHtml(view);
  html += QueueHtml(view);
  html += "<div class=\"message\"><h3>Message</h3>";
  // A pre block keeps the line feeds of the message, which EscapeHtml lets through.
  html += board.message.empty() ? std::string("<p>(none)</p>")
                                : "<pre>" + TextHtml(board.message) + "</pre>";
  html += "</div>";
  if (record) html += LastJobsHtml(*record);
  html += "<footer>Changed " + EscapeHtml(view.changed) +
          (record ? " &middot; from the status record" : " &middot; from the board") +
          "</footer></article>";
  return html;
}

}  // namespace

// Sums the printers for both the JSON and the line above the cards. A printer without a board
// counts in `printers` and nowhere else. A stopped one with a board is not counted as printing,
// but its queue and its supplies still count, and the queue includes ended jobs.
RoomSummary RoomOf(const std::vector<Printer>& printers) {
  RoomSummary room;
  for (const Printer& printer : printers) {
    ++room.printers;
    const PrinterSnapshot& view = printer.snapshot;
    if (!view.board) continue;
    const Board& board = *view.board;
    if (board.state == StatePrinting && view.serving != Serving::Stopped) ++room.printing;
    room.queued += static_cast<int>(board.jobs.size());
    if (ShortOfSupply(board)) ++room.short_of_supply;
  }
  return room;
}

json PrinterJson(const Printer& printer) {
  const PrinterSnapshot& view = printer.snapshot;
  const StatusRecord* record = view.record ? &*view.record : nullptr;
  // Every key is set from the start, with null where nothing is known yet, so a reader finds the
  // same keys for each printer; the steps below fill in what the snapshot has.
  json out = {
      {"name", printer.name}, {"dir", view.dir},       {"running", RunningJson(view.serving)},
      {"source", nullptr},    {"board", nullptr},      {"headroom", nullptr},
      {"refill", nullptr},    {"refusal", nullptr},    {"ended", nullptr},
      {"changed", nullptr},   {"stale", view.stale()}, {"problem", nullptr}};
  if (view.board) {
    out["source"] = record ? "record" : "board";
    out["board"] = BoardJson(view);
    // The flag tells HeadroomJson whether the figures come from the record, which decides about
    // clamping and the short keys.
    out["headroom"] = HeadroomJson(HeadroomOf(view), record != nullptr);
    out["changed"] = view.changed;
  }
  if (record) {
    if (record->refill) out["refill"] = RefillJson(*record->refill);
    if (record->refusal) out["refusal"] = RefusalJson(*record->refusal);
    out["ended"] = EndedJson(record->ended);
  }
  if (!view.problem.empty()) out["problem"] = view.problem;
  return out;
}

json PrintersJson(const std::vector<Printer>& printers) {
  const RoomSummary room = RoomOf(printers);
  json list = json::array();
  for (const Printer& printer : printers) list.push_back(PrinterJson(printer));
  // The capacities go along with the figures, so a reader can scale them without constants of its
  // own.
  return {{"capacity", {{"ink", InkCapacity}, {"paper", PaperCapacity}, {"slots", QueueSlots}}},
          {"room",
           {{"printers", room.printers},
            {"printing", room.printing},
            {"queued", room.queued},
            {"short_of_supply", room.short_of_supply}}},
          {"printers", std::move(list)}};
}

std::string JsonText(const json& json) {
  // The indent of -1 gives compact text on one line, as line feeds inside strings are written as
  // \n. The replace handler puts U+FFFD for bytes that are not UTF-8; the default handler would
  // throw, and one odd name in a directory would cost the whole answer.
  return json.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string CardsHtml(const std::vector<Printer>& printers) {
  const RoomSummary room = RoomOf(printers);
  std::string html = "<p class=\"room\">";
  // The string from Plural is a temporary, but it lives to the end of this full expression, so its
  // c_str() is valid while Format runs.
  html += Format("<span>%d of %s printing</span>", room.printing,
                 Plural(room.printers, "printer", "printers").c_str());
  html += "<span>" + Plural(room.queued, "job", "jobs") + " queued</span>";
  // The class is empty when the count is 0, so the styling for a shortage applies from 1 printer
  // up.
  html += "<span class=\"" + std::string(room.short_of_supply > 0 ? "short" : "") + "\">" +
          Plural(room.short_of_supply, "printer", "printers") +
          " low or out of a supply</span></p><div class=\"cards\">";
  for (const Printer& printer : printers) html += CardHtml(printer);
  return html + "</div>";
}

// The cards are already in the page, so it shows the printers without a script too, and the
// noscript refresh then loads it again every 2 seconds. Script and style are linked and not
// inline, because the Content-Security-Policy allows nothing else.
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

// Makes text fit for both element content and quoted attributes by replacing & < > and both
// quotes: a<b becomes a&lt;b. It must be applied once per text, since a second pass would turn
// &lt; into &amp;lt;.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    const char c = text[0];
    // Tested before anything looks at `c`. Dropping a single byte guarantees progress and lets the
    // next valid character be found.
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
    } else if (const char32_t hidden = CodePoint(text, length); IsHidden(hidden)) {
      // A hidden character is spelled out so that a reader can see it. The spelling is added
      // without further escaping, so EscapedCodePoint must not return characters that are special
      // in HTML.
      out += EscapedCodePoint(hidden);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace korvu
