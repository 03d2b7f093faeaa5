#include "board_screen.h"

#include <algorithm>
#include <climits>

#include "base/figures.h"
#include "common/board_figures.h"
#include "common/headroom.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

// Labels take the first ten columns of a line.
constexpr int LabelWidth = 10;
constexpr int UserWidth = 16;
constexpr int FileWidth = 20;
constexpr int ProgressWidth = 10;
// A full gauge at 80 columns: a hundred ink units a cell.
constexpr int GaugeWidth = 30;
constexpr int TabStop = 8;

// The first `width` columns of `text`.
std::string Cut(const std::string& text, int width) {
  return std::string(CutToColumns(text, width));
}

std::string PadRight(const std::string& text, int width) {
  const int columns = Columns(text);
  return columns >= width ? text : text + std::string(static_cast<size_t>(width - columns), ' ');
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  int columns = 0;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\t') {
      do {
        out += ' ';
      } while (++columns % TabStop != 0);
      ++at;
      continue;
    }
    const std::string_view rest = text.substr(at);
    const size_t length = Utf8Length(rest);
    std::string shown;
    if (length == 0 || IsControl(rest, length)) {
      shown = "?";
    } else if (const char32_t c = CodePoint(rest, length); IsHidden(c)) {
      shown = EscapedCodePoint(c);
    } else {
      shown = rest.substr(0, length);
    }
    columns += Columns(shown);
    out += shown;
    at += std::max<size_t>(length, 1);
  }
  return out;
}

namespace {

std::string Label(const char* label) { return PadRight(label, LabelWidth); }

// The board's state text, or STOPPED when no Korvu serves the directory: a
// killed Korvu leaves "printing" on its board for ever. When the lock cannot
// tell, the board's word stands.
std::string StateLine(const PrinterSnapshot& view) {
  const std::string said = Printable(view.board->state);
  if (view.serving != Serving::Stopped) return Label("State") + said;
  return std::string(StoppedLine) + " (Korvu is not running; the board said " + said + ")";
}

// `filled` of `width` cells as "#", the rest as ".".
std::string Bar(long long amount, long long whole, int width) {
  long long filled = 0;
  if (whole <= 0) {
    filled = amount >= whole ? width : 0;
  } else {
    filled = std::clamp(amount * width / whole, 0LL, static_cast<long long>(width));
  }
  return std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), '.');
}

// "Ink       [####....]  2680 / 3000 units", with OUT at nothing or less and
// LOW below a tenth; a negative amount is shown as the number it is.
std::string Gauge(const char* label, int amount, int capacity, const char* unit, int width) {
  const int bar_width = std::clamp(width - 44, ProgressWidth, GaugeWidth);
  std::string line = Label(label) + "[" + Bar(amount, capacity, bar_width) + "] " +
                     Format("%5d / %d %s", amount, capacity, unit);
  const SupplyMark mark = MarkOf(amount, capacity);
  if (mark != SupplyMark::None) line += std::string("  ") + MarkText(mark);
  return line;
}

// "no Admin A4 (full)" or "up to Admin A4 7": the largest refill accepted.
std::string Refill(const char* command, long long largest) {
  if (largest > 0) return Format("up to Admin %s %lld", command, largest);
  return Format("no Admin %s (%s)", command, largest == 0 ? "full" : "over capacity");
}

// What is left for new jobs once the queue has what it still needs, and the
// refills the capacity still allows. From the record the figures are exact,
// with how far a supply falls short; from the board the ink is a lower bound
// while the board does not tell what the printing job has used.
void AddHeadroom(const PrinterSnapshot& snapshot, std::vector<std::string>& lines) {
  const Headroom room = HeadroomOf(snapshot);
  const std::string slots =
      Format("%d free slot%s", room.free_slots, room.free_slots == 1 ? "" : "s");
  if (snapshot.record) {
    lines.push_back(Label("Headroom") + LeftText(room.paper, "sheets") + ", " +
                    LeftText(room.ink, "ink units") + ", " + slots);
  } else {
    lines.push_back(Label("Headroom") +
                    Format("%lld sheets, %s%lld ink units, ", room.paper,
                           room.ink_exact ? "" : "at least ", room.ink) +
                    slots);
  }
  const bool refilling = snapshot.record && snapshot.record->refill;
  lines.push_back(Label("Refill") + (refilling ? "after this one, " : "") +
                  Refill("A4", room.paper_refill) + ", " + Refill("Ink", room.ink_refill));
}

// `shown` in a column of `width`: padded, or cut with a "~" at its end.
std::string Column(const std::string& shown, int width) {
  if (Columns(shown) <= width) return PadRight(shown, width);
  return PadRight(Cut(shown, width - 1) + "~", width);
}

std::string JobUser(const std::string& user) { return Column(Printable(user), UserWidth); }
// A file name as the companions show one, so that none can pass for another.
std::string FileName(const std::string& file) { return EscapedText(file); }
std::string JobFile(const std::string& file) { return Column(FileName(file), FileWidth); }

// The job that prints, with what it has used, the refusal the message tells
// of, and the refill under way with its seconds left; nothing of each when
// there is none.
void AddUnderWay(const StatusRecord& record, std::vector<std::string>& lines) {
  for (const StatusJob& job : record.queue) {
    if (!job.started) continue;
    lines.push_back(Label("Printing") + FileName(job.file) + " for " + Printable(job.user) +
                    Format(": %d of %d sheets, %d of %d ink units used", job.sheets_used,
                           job.sheets, job.ink_used, job.ink));
    break;
  }
  // The last refusal, while the message is still the one it left.
  if (record.refusal && !record.refusal->reason.empty() &&
      record.message.starts_with(record.refusal->reason)) {
    const StatusRefusal& refusal = *record.refusal;
    std::string reason = refusal.reason;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    const std::string what =
        refusal.refill ? "Admin " + Printable(refusal.supply) + " " + Printable(refusal.amount)
                       : FileName(refusal.file) + " for " + Printable(refusal.user);
    lines.push_back(Label("Refused") + what + ": " + Printable(reason));
  }
  if (!record.refill) return;
  const StatusRefill& refill = *record.refill;
  const bool paper = refill.supply == Supply::Paper;
  lines.push_back(Label("Refilling") + Format("%s, Admin %s %d: %d of %d %s added, %d s left",
                                              paper ? "paper" : "ink", paper ? "A4" : "Ink",
                                              refill.asked, refill.added, refill.asked,
                                              paper ? "sheets" : "units", refill.seconds_left));
}

// The jobs that ended, newest first, under a heading that names the columns.
std::vector<std::string> LastJobs(const StatusRecord& record) {
  std::vector<std::string> lines;
  if (record.ended.empty()) return lines;
  lines.push_back("");
  lines.push_back(Label("Last jobs") + PadRight("User", UserWidth) + "  " +
                  PadRight("File", FileWidth) + "  Sheets     Ink  Outcome");
  for (size_t i = record.ended.size(); i-- > 0;) {
    const LoggedJob& job = record.ended[i];
    lines.push_back(
        std::string(LabelWidth, ' ') + JobUser(job.user) + "  " + JobFile(job.file) +
        Format("  %6d  %6d  %s", job.sheets_used, job.ink_used, OutcomeName(job.outcome)));
  }
  return lines;
}

// The queue with each job's seconds left, a refill under way's among them.
// From the record, each job's file; from the board, each job's progress.
void AddQueue(const PrinterSnapshot& snapshot, std::vector<std::string>& lines) {
  const Board& board = *snapshot.board;
  if (board.jobs.empty()) {
    lines.push_back(Label("Queue") + "empty");
    return;
  }
  const bool files = snapshot.record.has_value();
  lines.push_back(Label("Queue") + Format("%d of %d slots, %lld s of printing left", board.end,
                                          QueueSlots, SecondsLeftInAll(snapshot)));
  lines.push_back(files ? "Slot  " + PadRight("User", UserWidth) + "  " +
                              PadRight("File", FileWidth) + "  Sheets     Ink  Printed    Left"
                        : "Slot  " + PadRight("User", UserWidth) + "  Sheets     Ink  Printed  " +
                              PadRight("Progress", ProgressWidth + 2) + "    Left");
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    const std::string left =
        Ended(board, i) ? std::string("   ended") : Format("%6lld s", SecondsLeft(snapshot, i));
    std::string row = Format("%4zu  ", i) + JobUser(job.user);
    if (files) {
      const StatusJob* told = QueuedJob(snapshot, i);
      row += "  " + JobFile(told ? told->file : std::string());
    }
    row += Format("  %6d  %6d  %7d", job.pages, job.ink, job.printedPages);
    if (!files) row += "  [" + Bar(job.printedPages, job.pages, ProgressWidth) + "]";
    row += left;
    lines.push_back(std::move(row));
  }
}

// The message's lines, each wrapped at `width`; a final line feed ends the
// last line rather than starting another.
std::vector<std::string> MessageLines(const std::string& message, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < message.size()) {
    size_t feed = message.find('\n', start);
    if (feed == std::string::npos) feed = message.size();
    std::string line = Printable(message.substr(start, feed - start));
    do {
      std::string piece = Cut(line, width);
      // A wide character wider than the screen goes on a line of its own.
      if (piece.empty()) piece = line.substr(0, std::max<size_t>(Utf8Length(line), 1));
      lines.push_back(piece);
      line.erase(0, piece.size());
    } while (!line.empty());
    start = feed + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> RenderBoard(const PrinterSnapshot& view, int width, int height) {
  const StatusRecord* record = view.record ? &*view.record : nullptr;
  width = std::max(width, 1);
  height = height <= 0 ? INT_MAX : height;
  std::vector<std::string> lines;
  lines.push_back("Korvu board of " + Printable(view.dir));
  std::vector<std::string> message;
  std::vector<std::string> last;  // the jobs that ended, shown as many as fit
  if (!view.board) {
    lines.push_back("");
    lines.push_back("No board yet: " + Printable(view.problem) + ".");
    lines.push_back(std::string("The screen fills in when Korvu writes ") + BoardFile + ".");
  } else {
    const Board& board = *view.board;
    lines.push_back(view.problem.empty() ? std::string()
                                         : std::string(StaleMark) + " " + Printable(view.problem) +
                                               "; the last good board is shown");
    lines.push_back(StateLine(view));
    lines.push_back(Gauge("Ink", board.ink, InkCapacity, "units", width));
    lines.push_back(Gauge("Paper", board.paper, PaperCapacity, "sheets", width));
    AddHeadroom(view, lines);
    lines.push_back(Label("Changed") + view.changed);
    if (record) AddUnderWay(*record, lines);
    lines.push_back("");
    AddQueue(view, lines);
    if (record) last = LastJobs(*record);
    lines.push_back("");
    if (board.message.empty()) {
      lines.push_back(Label("Message") + "(none)");
    } else {
      lines.push_back("Message");
      message = MessageLines(board.message, width);
    }
  }
  for (std::string& line : lines) line = Cut(line, width);
  for (std::string& line : last) line = Cut(line, width);

  const size_t rows = static_cast<size_t>(height);
  if (lines.size() >= rows) {
    lines.resize(rows);
    return lines;
  }
  size_t room = rows - lines.size();
  if (message.size() > room) {
    const size_t shown = room - 1;
    const size_t hidden = message.size() - shown;
    message.resize(shown);
    message.push_back(Cut(Format("... %zu more line%s", hidden, hidden == 1 ? "" : "s"), width));
  }
  lines.insert(lines.end(), message.begin(), message.end());
  room -= message.size();
  // The last jobs take the rows the message leaves, the newest first: a
  // blank line, the heading and at least one job, or nothing.
  constexpr size_t LastJobsAtLeast = 3;
  if (room >= LastJobsAtLeast) {
    last.resize(std::min(last.size(), room));
    lines.insert(lines.end(), last.begin(), last.end());
  }
  return lines;
}

}  // namespace korvu
