#include "web_metrics.h"

#include <optional>

#include "base/figures.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

// The states of the state set: the board's own texts ("wating" (sic) too),
// "stopped" while no Korvu runs whatever the board says, and "none" before
// there is a board.
constexpr const char* States[] = {StateWaiting,    StateWating, StatePrinting,
                                  StateRecharging, "stopped",   "none"};

std::string ShownState(const Printer& printer) {
  if (printer.view.serving == Serving::Stopped) return "stopped";
  return printer.view.board ? printer.view.board->state : "none";
}

void Family(std::string& text, const char* name, const char* help) {
  text += "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += " gauge\n";
}

void Sample(std::string& text, const char* name, const Printer& printer, long long value,
            const std::string& more_labels = {}) {
  text += name;
  text += "{printer=\"" + MetricLabel(printer.name) + "\"" + more_labels + "} ";
  text += std::to_string(value);
  text += '\n';
}

// One gauge family of every printer that has a value for it.
template <class Value>
void Gauge(std::string& text, const std::vector<Printer>& printers, const char* name,
           const char* help, Value value) {
  Family(text, name, help);
  for (const Printer& printer : printers) {
    const std::optional<long long> sample = value(printer);
    if (sample) Sample(text, name, printer, *sample);
  }
}

std::optional<long long> FromBoard(const Printer& printer, int Board::*field) {
  if (!printer.view.board) return std::nullopt;
  return (*printer.view.board).*field;
}

}  // namespace

std::string MetricLabel(std::string_view text) {
  static constexpr char Replacement[] = "\xEF\xBF\xBD";
  std::string out;
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    if (length == 0) {
      out += Replacement;
      text.remove_prefix(1);
      continue;
    }
    if (text[0] == '\\') {
      out += "\\\\";
    } else if (text[0] == '"') {
      out += "\\\"";
    } else if (text[0] == '\n') {
      out += "\\n";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string MetricsText(const std::vector<Printer>& printers) {
  std::string text;
  Gauge(text, printers, "korvu_paper_sheets", "Sheets of paper on hand, as the board shows.",
        [](const Printer& printer) { return FromBoard(printer, &Board::paper); });
  Gauge(text, printers, "korvu_ink_units", "Units of ink on hand, as the board shows.",
        [](const Printer& printer) { return FromBoard(printer, &Board::ink); });
  Gauge(text, printers, "korvu_queue_jobs", "Jobs in the print queue, ended ones included.",
        [](const Printer& printer) -> std::optional<long long> {
          if (!printer.view.board) return std::nullopt;
          return static_cast<long long>(printer.view.board->jobs.size());
        });
  Gauge(text, printers, "korvu_running", "1 while a Korvu serves the directory, else 0.",
        [](const Printer& printer) -> std::optional<long long> {
          if (printer.view.serving == Serving::Unknown) return std::nullopt;
          return printer.view.serving == Serving::Running ? 1 : 0;
        });
  Gauge(text, printers, "korvu_board_stale",
        "1 while the last good board is shown in spite of a later bad read.",
        [](const Printer& printer) -> std::optional<long long> {
          return printer.view.stale() ? 1 : 0;
        });
  Family(text, "korvu_state",
         "1 for the state the printer is in, 0 for the others; stopped while no Korvu runs.");
  for (const Printer& printer : printers) {
    const std::string shown = ShownState(printer);
    bool known = false;
    for (const char* state : States) {
      known = known || shown == state;
      Sample(text, "korvu_state", printer, shown == state ? 1 : 0,
             ",state=\"" + MetricLabel(state) + "\"");
    }
    if (!known) Sample(text, "korvu_state", printer, 1, ",state=\"" + MetricLabel(shown) + "\"");
  }
  // The counters of the job log (jobs printed and refused, sheets, refills)
  // go here, after the gauges, when korvu-web reads the log.
  return text;
}

}  // namespace korvu
