/*
 * Drives a private tmux server with one short tmux command per operation, run through RunProgram,
 * and holds no connection between them. Tmux puts the socket's path into each command, which keeps
 * the calls on this object's server. The waiting methods capture the screen afresh at each check,
 * while the exit status comes from a file that the pane's shell writes.
 */
#include "support/tmux_pane.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "support/korvu_process.h"
#include "support/program_run.h"

namespace korvu::test {
namespace {

// `text` as one word for the shell.
std::string ShellWord(const std::string& text) {
  // A quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

TmuxPane::TmuxPane(const std::vector<std::string>& command, int width, int height)
    : socket_(home_ / "tmux.sock") {
  // Written before new-session, because tmux reads its configuration when the server starts.
  WriteFile(home_ / "tmux.conf", "set-option -g remain-on-exit on\n");
  std::string shell;
  for (const std::string& word : command) shell += ShellWord(word) + " ";
  shell += "; echo $? > " + ShellWord(home_ / "status");
  const ProgramRun run =
      RunProgram(Tmux({"-f", home_ / "tmux.conf", "new-session", "-d", "-x", std::to_string(width),
                       "-y", std::to_string(height), shell}));
  EXPECT_EQ(run.status, 0) << "tmux new-session: " << run.err;
}

TmuxPane::~TmuxPane() {
  // The screen is lost with the server, so it is captured before kill-server.
  if (::testing::Test::HasFailure()) std::cerr << "---- screen ----\n" << Capture() << "\n";
  RunProgram(Tmux({"kill-server"}));
}

std::string TmuxPane::Capture() { return RunProgram(Tmux({"capture-pane", "-p"})).out; }

std::vector<std::string> TmuxPane::Rows() {
  std::vector<std::string> rows;
  std::istringstream lines(Capture());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

bool TmuxPane::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& condition,
                             const char* what) {
  const bool ok = WaitFor([&] { return condition(Rows()); });
  if (!ok) ADD_FAILURE() << "the screen never showed " << what;
  return ok;
}

bool TmuxPane::WaitForRow(size_t row, const std::string& text) {
  const bool ok = WaitFor([&] {
    const std::vector<std::string> rows = Rows();
    return row < rows.size() && rows[row] == text;
  });
  if (!ok) ADD_FAILURE() << "row " << row << " never read \"" << text << "\"";
  return ok;
}

void TmuxPane::SendKeys(const std::string& keys) { RunProgram(Tmux({"send-keys", keys})); }

void TmuxPane::Resize(int width, int height) {
  RunProgram(Tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)}));
}

std::optional<int> TmuxPane::ExitStatus() const {
  const std::string status = ReadFile(home_ / "status");
  // The shell creates the file before echo fills it; the line feed shows that the number is
  // complete.
  if (!status.ends_with("\n")) return std::nullopt;
  return std::stoi(status);
}

std::vector<std::string> TmuxPane::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket_});
  return args;
}

std::vector<std::string> Screen(std::vector<std::string> rows, size_t height) {
  // With height 5 and two rows, two empty rows are added and the footer is the fifth. Rows beyond
  // height - 1 are cut, and height must be at least 1.
  rows.resize(height - 1);
  rows.push_back("q quits");
  return rows;
}

}  // namespace korvu::test
