/*
 * Works out how one measured file stands against the queue and the supplies on hand, and words the
 * result as text or JSON. AdmissionOf takes the verdict from the admission rule and adds the
 * shortfall; main stores its answer in the FileReport. NeverFits and FitsNow then draw their
 * conclusions from that report, and both output forms call NeverFits, so they agree on it. Nothing
 * is read from disk or kept between calls.
 */
#include "measure_report.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/figures.h"
#include "common/headroom.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

using json = nlohmann::ordered_json;

// "1 sheet", "3 sheets".
std::string Count(long long n, std::string_view unit) {
  std::string text = std::to_string(n) + " " + std::string(unit);
  // The plural is a bare s on the last word, so a unit must form its plural that way: 0 gives "0
  // ink units", 1 gives "1 ink unit".
  if (n != 1) text += 's';
  return text;
}

// The server's word for a verdict: its refusal text without the line feed.
std::string VerdictText(Verdict verdict) {
  if (verdict == Verdict::Accept) return "fits";
  std::string_view reason = RefusalReason(verdict);
  if (reason.ends_with('\n')) reason.remove_suffix(1);
  return std::string(reason);
}

std::string SourceText(SupplySource source, const char* file) {
  return source == SupplySource::File ? std::string(file) : std::string("the board's");
}

// What is missing, e.g. "2 sheets and at most 120 ink units missing".
std::string MissingText(const Admission& admission) {
  // The parts stay apart until the end so that " and " appears only when both supplies are short.
  std::vector<std::string> parts;
  if (admission.missing_paper > 0) parts.push_back(Count(admission.missing_paper, "sheet"));
  if (admission.missing_ink > 0) {
    // Without an exact figure the queue's ink need is an upper bound, and so is the shortfall
    // computed from it.
    parts.push_back((admission.exact ? "" : "at most ") + Count(admission.missing_ink, "ink unit"));
  }
  // The empty text tells AdmissionLine to leave out the comma as well.
  if (parts.empty()) return "";
  std::string text = parts[0];
  if (parts.size() == 2) text += " and " + parts[1];
  return text + " missing";
}

// With an inexact InkLow and 120 units short, the line opens with "may not fit now: ", then gives
// the refusal text and ", at most 120 ink units missing". Any other refusal is stated as firm,
// even when the ink figure is a bound.
std::string AdmissionLine(const Admission& admission) {
  if (admission.verdict == Verdict::Accept) {
    return admission.exact ? "fits now" : "fits now, by a safe bound";
  }
  // A refusal for ink alone rests on the bound when it is one: the server,
  // which knows the ink used, may still admit the file.
  const bool may = admission.verdict == Verdict::InkLow && !admission.exact;
  std::string line = may ? "may not fit now: " : "does not fit now: ";
  line += VerdictText(admission.verdict);
  const std::string missing = MissingText(admission);
  if (!missing.empty()) line += ", " + missing;
  return line;
}

// Why a file never fits: "needs 9890 ink units, the printer holds at most
// 3000", each supply it needs too much of named.
std::string NeverFitsText(const Measurement& measured) {
  // Call this only once NeverFits holds: when paper is not over capacity, the last return blames
  // ink without testing it.
  const OverCapacity over = OverCapacityOf(JobNeed{measured.pages, measured.ink, 0, 0});
  if (over.paper && over.ink) {
    return "can never fit: needs " + Count(measured.pages, "sheet") + " and " +
           Count(measured.ink, "ink unit") + ", the printer holds at most " +
           Count(PaperCapacity, "sheet") + " and " + Count(InkCapacity, "ink unit");
  }
  if (over.paper) {
    return "can never fit: needs " + Count(measured.pages, "sheet") +
           ", the printer holds at most " + std::to_string(PaperCapacity);
  }
  return "can never fit: needs " + Count(measured.ink, "ink unit") +
         ", the printer holds at most " + std::to_string(InkCapacity);
}

}  // namespace

Admission AdmissionOf(const DirState& state, const Measurement& measured) {
  // The board is dereferenced unchecked, so a caller must make sure there is one first.
  const Board& board = *state.snapshot.board;
  const std::vector<JobNeed> queued = NeedsOf(state.snapshot);
  const JobNeed request{measured.pages, measured.ink, 0, 0};
  Admission admission;
  admission.verdict = AdmissionVerdict(queued, board.top, state.on_hand, request);
  admission.exact = InkNeedExact(state.snapshot);
  admission.need = NeedOfQueue(queued, board.top);
  admission.queued = static_cast<int>(queued.size());
  // What the queue still needs comes before the new file. With 5 sheets queued, 4 requested and 7
  // on hand, 5 + 4 - 7 = 2 are missing; with 20 on hand the result is -11, which the max turns
  // into 0. The 0LL keeps the comparison in long long.
  admission.missing_paper =
      std::max(0LL, admission.need.paper + request.pages - state.on_hand.paper);
  // Computed whatever the verdict says, so a refusal that names one supply can still show a
  // shortfall of both.
  admission.missing_ink = std::max(0LL, admission.need.ink + request.ink - state.on_hand.ink);
  return admission;
}

bool NeverFits(const FileReport& report) {
  const JobNeed request{report.measured.pages, report.measured.ink, 0, 0};
  // A supply file set above its capacity by hand may still admit it.
  const bool admitted = report.admission && report.admission->verdict == Verdict::Accept;
  // Without a board nothing counts as admitted, and capacity alone decides.
  return OverCapacityOf(request).Any() && !admitted;
}

std::optional<bool> FitsNow(const FileReport& report) {
  // The name is tested first: a file that Korvu cannot find under its name does not fit, even if
  // its size would be accepted. An empty result means only that there was no board to judge by,
  // and main leaves its exit status unchanged for it.
  if (!report.name || NeverFits(report)) return false;
  if (!report.admission) return std::nullopt;
  return report.admission->verdict == Verdict::Accept;
}

std::string ReportText(const DirState& state, const FileReport& report) {
  const Measurement& m = report.measured;
  std::string text =
      EscapedText(report.path) + ": " + Count(m.lines, "line") + ", " + Count(m.pages, "sheet") +
      ", " + Count(m.ink, "ink unit") + ", " + std::to_string(report.seconds) +
      " s of printing (RP: " + std::to_string(m.pages) + ", RI: " + std::to_string(m.ink) + ")\n";
  const bool never = NeverFits(report);
  // This line replaces the ordinary admission line, but the amounts on hand and the queue still
  // follow when there is a board.
  if (never) text += "  admission: " + NeverFitsText(m) + "\n";
  if (const std::optional<Admission>& admission = report.admission) {
    if (!never) text += "  admission: " + AdmissionLine(*admission) + "\n";
    text += "  on hand:   " + Count(state.on_hand.paper, "sheet") + " (" +
            SourceText(state.paper_source, AmountOfPaper) + "), " +
            Count(state.on_hand.ink, "ink unit") + " (" +
            SourceText(state.ink_source, AmountOfInk) + ")\n";
    text += "  queue:     " + std::to_string(admission->queued) + " of " +
            std::to_string(QueueSlots) + " slots taken, still needing " +
            Count(admission->need.paper, "sheet") + " and " +
            Count(admission->need.ink, "ink unit") + "\n";
    if (!admission->exact) {
      text +=
          "  note:      a safe bound: the board does not show the ink the printing job has "
          "used, so all of its ink counts as still needed\n";
    }
  } else if (!never) {
    text += "  admission: not judged: no board in " + EscapedText(state.dir) + " (" +
            state.no_board + "); measured only\n";
  }
  if (!report.name) {
    text += "  name:      not in " + EscapedText(state.dir) +
            " under its name: place it there under a plain name before printing it\n";
  }
  return text;
}

nlohmann::ordered_json ReportJson(const DirState& state, const FileReport& report) {
  // ordered_json keeps keys in the order of insertion, so this list sets the order in the output.
  // Both branches of each conditional are wrapped in json because they need a common type.
  json object = {
      {"file", report.path},
      {"file_escaped", EscapedText(report.path)},
      {"lines", report.measured.lines},
      {"sheets", report.measured.pages},
      {"ink", report.measured.ink},
      {"seconds", report.seconds},
      {"name", report.name ? json(*report.name) : json(nullptr)},
      {"name_escaped", report.name ? json(EscapedText(*report.name)) : json(nullptr)},
  };
  const std::optional<bool> fits = FitsNow(report);
  // Null means not judged, which a reader must keep apart from false.
  object["fits"] = fits ? json(*fits) : json(nullptr);
  object["never_fits"] = NeverFits(report);
  if (const std::optional<Admission>& admission = report.admission) {
    object["admission"] = {
        {"verdict", VerdictText(admission->verdict)},
        {"exact", admission->exact},
        {"missing_sheets", admission->missing_paper},
        {"missing_ink", admission->missing_ink},
        {"on_hand",
         {{"sheets", state.on_hand.paper},
          {"ink", state.on_hand.ink},
          {"sheets_from", SourceText(state.paper_source, AmountOfPaper)},
          {"ink_from", SourceText(state.ink_source, AmountOfInk)}}},
        {"queue",
         {{"jobs", admission->queued},
          {"sheets", admission->need.paper},
          {"ink", admission->need.ink}}},
    };
  } else {
    // The admission key is present with or without a board; no_board appears only when admission
    // is null.
    object["admission"] = nullptr;
    object["no_board"] = state.no_board;
  }
  return object;
}

std::string ProblemText(const FileProblem& problem) {
  // Only the path is escaped here. The names inside problem.korvu were escaped when it was built,
  // and doing it again would garble them.
  return "korvu-measure: " + EscapedText(problem.path) + ": " + problem.problem + "; Korvu " +
         problem.korvu + "\n";
}

nlohmann::ordered_json ProblemJson(const FileProblem& problem) {
  // The "error" key tells such a line from one of ReportJson, which has no key of that name at its
  // top level.
  return {{"file", problem.path},
          {"file_escaped", EscapedText(problem.path)},
          {"error", problem.problem},
          {"korvu", problem.korvu}};
}

}  // namespace korvu
