/*
 * Builds the Prometheus text by appending to one string, a family at a time. MetricsText writes
 * the gauges and the state set from each printer's snapshot, then LogCounters adds the counters
 * from each printer's log. The text format wants the samples of a family in one group under its
 * HELP and TYPE lines, so the loop over the printers sits inside each family and not the other way
 * round. Label values pass through MetricLabel before they reach Sample, and UserSeries bounds how
 * many series the users of a log can make. No state is kept between calls.
 */
#include "web_metrics.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/figures.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

// The states of the state set: the board's own texts ("wating" (sic) too),
// "stopped" while no Korvu runs whatever the board says, and "none" before
// there is a board.
constexpr const char* States[] = {StateWaiting,    StateWating, StatePrinting,
                                  StateRecharging, "stopped",   "none"};

// Serving::Stopped is tested first, so a board left at "printing" by a Korvu that has gone is not
// reported as printing. Serving::Unknown falls through to the board's own text.
std::string ShownState(const Printer& printer) {
  const PrinterSnapshot& view = printer.snapshot;
  if (view.serving == Serving::Stopped) return "stopped";
  return view.board ? view.board->state : "none";
}

// Writes the head of a family, which must come before its samples. `help` goes in as it stands, so
// it must hold no line feed or backslash.
void Family(std::string& text, const char* name, const char* help, const char* type = "gauge") {
  text += "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += ' ';
  text += type;
  text += '\n';
}

// `more_labels` is pasted in after the printer label, so it must be empty or begin with a comma
// and have its values escaped already, as Label returns them. With printer "A", `,supply="ink"`
// and the value 3, the line ends in {printer="A",supply="ink"} 3.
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
  // The head is written even when no printer has a value, which leaves a family without samples.
  Family(text, name, help);
  for (const Printer& printer : printers) {
    const std::optional<long long> sample = value(printer);
    // A missing value gives no line at all: a 0 would read as a supply that is out.
    if (sample) Sample(text, name, printer, *sample);
  }
}

// Reads the int field that `field` points to, widened for Sample, or nothing before there is a
// board.
std::optional<long long> FromBoard(const Printer& printer, int Board::*field) {
  const std::optional<Board>& board = printer.snapshot.board;
  if (!board) return std::nullopt;
  return (*board).*field;
}

// The leading comma lets labels be chained after the printer label, and after each other, without
// a check for the first one.
std::string Label(const char* name, const std::string& value) {
  return std::string(",") + name + "=\"" + MetricLabel(value) + "\"";
}

// Adds into the second argument; the first is left as it is.
void Add(const JobTotals& more, JobTotals& totals) {
  for (size_t i = 0; i < totals.jobs.size(); ++i) totals.jobs[i] += more.jobs[i];
  totals.sheets_used += more.sheets_used;
  totals.ink_used += more.ink_used;
}

// Sums the jobs over the outcomes, however they ended.
long long JobsOf(const JobTotals& totals) {
  long long jobs = 0;
  for (const long long n : totals.jobs) jobs += n;
  return jobs;
}

// The users of `counts` that have series of their own, in the order of their
// names: the UserSeriesShown with the most sheets used (then jobs, then the
// first name); `other` gets the sum of the rest, a user named "other" among
// them, when there is any.
std::vector<std::pair<std::string, JobTotals>> UserSeries(const LogCounts& counts) {
  std::vector<std::pair<std::string, JobTotals>> series;
  // Starts from what the log already counts outside its named users, so those totals stay in the
  // sum.
  JobTotals other = counts.other_users;
  bool any_other = counts.other_users != JobTotals{};
  std::vector<const std::pair<const std::string, JobTotals>*> ranked;
  for (const auto& user : counts.users) {
    // Folding this user in keeps the label user="other" to one series per printer; a second sample
    // with the same labels would make the output invalid.
    if (user.first == OtherUsers) {
      Add(user.second, other);
      any_other = true;
    } else {
      // Pointers into counts.users save copying names and totals while ranking; they hold because
      // `counts` is not changed here.
      ranked.push_back(&user);
    }
  }
  // The name as last tie-break gives equal users a fixed order, so the choice at the cut does not
  // vary from one call to the next.
  const auto more_use = [](const auto* a, const auto* b) {
    if (a->second.sheets_used != b->second.sheets_used) {
      return a->second.sheets_used > b->second.sheets_used;
    }
    if (JobsOf(a->second) != JobsOf(b->second)) return JobsOf(a->second) > JobsOf(b->second);
    return a->first < b->first;
  };
  const size_t shown = std::min(ranked.size(), UserSeriesShown);
  // Only the first `shown` places need to be in order. With 150 ranked users and UserSeriesShown
  // at 100, the top 100 move to the front and the other 50 follow in no set order, which is enough
  // for a sum.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                    ranked.end(), more_use);
  // Has to run before the resize below, which drops these users from the list.
  for (size_t i = shown; i < ranked.size(); ++i) {
    Add(ranked[i]->second, other);
    any_other = true;
  }
  ranked.resize(shown);
  // Back to the order of names, so that a user's place in the output does not move with each
  // change in rank.
  std::sort(ranked.begin(), ranked.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  series.reserve(ranked.size() + 1);
  for (const auto* user : ranked) series.emplace_back(user->first, user->second);
  // Comes last whatever its name, and is left out when nothing was summed into it.
  if (any_other) series.emplace_back(OtherUsers, other);
  return series;
}

// A counter family of every printer's totals, or of every user's with
// UserLabels::On: `samples` writes the samples of one set of totals, with
// the user's label when there is one. A printer whose log is not counted
// whole yet has none.
template <class Samples>
void Counter(std::string& text, const std::vector<Printer>& printers, UserLabels users,
             const char* name, const char* help, Samples samples) {
  Family(text, name, help, "counter");
  for (const Printer& printer : printers) {
    // Totals of a log still being counted would climb as the reading goes on, and a rate over them
    // would show old jobs as new ones.
    if (!printer.log_whole) continue;
    // One set of totals with an empty label text, so the sample carries the printer label and no
    // user label.
    if (users == UserLabels::Off) {
      samples(printer, printer.log.all, std::string());
      continue;
    }
    // The per-user series take the place of the printer's own total, so a sum over the user label
    // does not count a job twice.
    for (const auto& [user, totals] : UserSeries(printer.log))
      samples(printer, totals, Label("user", user));
  }
}

// The job log's counters, after the gauges.
void LogCounters(std::string& text, const std::vector<Printer>& printers, UserLabels users) {
  constexpr const char* Jobs = "korvu_jobs_total";
  Counter(text, printers, users, Jobs, "Jobs in the job log, by how they ended.",
          [&](const Printer& printer, const JobTotals& totals, const std::string& user) {
            // Pairs totals.jobs[i] with JobOutcomes[i], so both must keep the same order. An
            // outcome with no jobs is written as 0, so its series exists before its first job.
            for (size_t i = 0; i < JobOutcomes.size(); ++i) {
              Sample(text, Jobs, printer, totals.jobs[i],
                     user + Label("outcome", OutcomeName(JobOutcomes[i])));
            }
          });
  constexpr const char* Sheets = "korvu_sheets_used_total";
  Counter(text, printers, users, Sheets, "Sheets the jobs of the job log took from the paper.",
          [&](const Printer& printer, const JobTotals& totals, const std::string& user) {
            Sample(text, Sheets, printer, totals.sheets_used, user);
          });
  constexpr const char* Ink = "korvu_ink_used_total";
  Counter(text, printers, users, Ink, "Ink units the jobs of the job log took.",
          [&](const Printer& printer, const JobTotals& totals, const std::string& user) {
            Sample(text, Ink, printer, totals.ink_used, user);
          });
  // The order matches the indexes of the log's refills and added: 0 is paper, 1 is ink. The two
  // families of added supplies below rely on the same indexes.
  constexpr const char* Supplies[] = {"paper", "ink"};
  Family(text, "korvu_refills_total", "Refills in the job log, done or interrupted, by supply.",
         "counter");
  for (const Printer& printer : printers) {
    if (!printer.log_whole) continue;
    for (size_t i = 0; i < 2; ++i) {
      Sample(text, "korvu_refills_total", printer, printer.log.refills[i],
             Label("supply", Supplies[i]));
    }
  }
  Family(text, "korvu_sheets_added_total", "Sheets the refills of the job log added.", "counter");
  for (const Printer& printer : printers) {
    if (printer.log_whole) Sample(text, "korvu_sheets_added_total", printer, printer.log.added[0]);
  }
  Family(text, "korvu_ink_added_total", "Ink units the refills of the job log added.", "counter");
  for (const Printer& printer : printers) {
    if (printer.log_whole) Sample(text, "korvu_ink_added_total", printer, printer.log.added[1]);
  }
  Family(text, "korvu_job_log_skipped_lines_total",
         "Lines of the job log that are no record, or too long.", "counter");
  for (const Printer& printer : printers) {
    if (printer.log_whole)
      Sample(text, "korvu_job_log_skipped_lines_total", printer, printer.log.skipped);
  }
}

}  // namespace

std::string MetricLabel(std::string_view text) {
  static constexpr char Replacement[] = "\xEF\xBF\xBD";
  std::string out;
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    // One byte is dropped for each replacement, so the loop moves on whatever the input and picks
    // up again at the next valid character.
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

std::string MetricsText(const std::vector<Printer>& printers, UserLabels users) {
  std::string text;
  Gauge(text, printers, "korvu_paper_sheets", "Sheets of paper on hand, as the board shows.",
        [](const Printer& printer) { return FromBoard(printer, &Board::paper); });
  Gauge(text, printers, "korvu_ink_units", "Units of ink on hand, as the board shows.",
        [](const Printer& printer) { return FromBoard(printer, &Board::ink); });
  // Takes the size of the board's job list rather than an int field, hence no FromBoard.
  Gauge(text, printers, "korvu_queue_jobs", "Jobs in the print queue, ended ones included.",
        [](const Printer& printer) -> std::optional<long long> {
          const std::optional<Board>& board = printer.snapshot.board;
          if (!board) return std::nullopt;
          return static_cast<long long>(board->jobs.size());
        });
  // Always present, so that an alert on 0 fires when korvu.lock cannot
  // tell as well: korvu_read_failed then says why the printer is unseen.
  Gauge(text, printers, "korvu_running",
        "1 while a Korvu is seen to serve the directory, else 0 (korvu.lock unread too).",
        [](const Printer& printer) -> std::optional<long long> {
          // Serving::Unknown counts as 0 here; korvu_read_failed below is 1 in that case and tells
          // the two apart.
          return printer.snapshot.serving == Serving::Running ? 1 : 0;
        });
  Gauge(text, printers, "korvu_read_failed",
        "1 while the latest read of the board or of korvu.lock failed.",
        [](const Printer& printer) -> std::optional<long long> {
          const PrinterSnapshot& view = printer.snapshot;
          // The || binds tighter than the ?:, so either cause alone gives 1.
          return !view.problem.empty() || view.serving == Serving::Unknown ? 1 : 0;
        });
  Gauge(text, printers, "korvu_board_stale",
        "1 while the last good board is shown in spite of a later bad read.",
        [](const Printer& printer) -> std::optional<long long> {
          return printer.snapshot.stale() ? 1 : 0;
        });
  Family(text, "korvu_state",
         "1 for the state the printer is in, 0 for the others; stopped while no Korvu runs.");
  for (const Printer& printer : printers) {
    const std::string shown = ShownState(printer);
    // Stays false when the board holds a text that is not in States. Its six samples are then all
    // 0, and the line after the loop adds a seventh with that text and the value 1, so the printer
    // still has a state set to 1.
    bool known = false;
    for (const char* state : States) {
      known = known || shown == state;
      Sample(text, "korvu_state", printer, shown == state ? 1 : 0,
             ",state=\"" + MetricLabel(state) + "\"");
    }
    if (!known) Sample(text, "korvu_state", printer, 1, ",state=\"" + MetricLabel(shown) + "\"");
  }
  LogCounters(text, printers, users);
  return text;
}

}  // namespace korvu
