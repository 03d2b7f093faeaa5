/*
 * Starts the measuring tool on given files and puts the same kind of request to a running korvu.
 * Submit() resends its line for as long as the server asks to try again, and reads the outcome
 * from two places: admission from the console output since its mark, the reason of a refusal from
 * the message on the board file.
 */
#include "support/measure_run.h"

#include <gtest/gtest.h>

#include "rules/board_format.h"

namespace korvu::test {

ProgramRun RunMeasure(const std::vector<std::string>& args, const std::string& cwd,
                      std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {KORVU_MEASURE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd, {}, timeout);
}

nlohmann::json MeasureJson(const std::string& dir, const std::string& file) {
  const ProgramRun run = RunMeasure({"--json", "--dir", dir, file});
  // With exceptions off, bad output comes back as a discarded value, which the next check reports
  // along with the text.
  const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(object.is_discarded()) << "not one JSON object: " << run.out << run.err;
  return object;
}

std::string Submit(KorvuProcess& korvu, const std::string& name, std::string* decision,
                   std::chrono::milliseconds timeout) {
  constexpr std::string_view Rejected = "\n  Reject command!";
  const std::string retry = "Please try again later...";
  for (;;) {
    const size_t mark = korvu.Mark();
    const std::string message_before = ParseBoard(korvu.Board()).board.value_or(Board{}).message;
    korvu.SendLine("alice " + name);
    std::string message;
    const bool ended = WaitFor(
        [&] {
          const std::string since = korvu.OutputSince(mark);
          if (since.find(retry) != std::string::npos) return true;
          if (since.find("current ti = ") != std::string::npos) return true;
          if (since.find("RP: ") == std::string::npos) return false;
          // Refused: the board shows the reason once RejectPrint has run.
          message = ParseBoard(korvu.Board()).board.value_or(Board{}).message;
          // A message equal to the one before sending may be an old refusal, so it does not count
          // when the reason is asked for.
          return message.ends_with(Rejected) && (decision == nullptr || message != message_before);
        },
        timeout);
    const std::string since = korvu.OutputSince(mark);
    if (!ended) {
      ADD_FAILURE() << "no decision on " << name << "; the console printed:\n" << since;
      return since;
    }
    if (since.find(retry) != std::string::npos) continue;
    // A refusal loses the 18 characters of its suffix, so a 27-character message that starts with
    // "paper low" is cut to those 9.
    if (decision != nullptr) {
      *decision = since.find("current ti = ") != std::string::npos
                      ? "fits"
                      : message.substr(0, message.size() - Rejected.size());
    }
    return since;
  }
}

}  // namespace korvu::test
