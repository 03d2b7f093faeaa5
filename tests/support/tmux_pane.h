// A terminal for black-box tests of the live views: a detached tmux server of
// its own, with one pane running a program, read back as text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/workdir.h"

namespace korvu::test {

// A detached tmux server of its own, with one pane running `command`. A shell
// around the command keeps its exit status in a file beside the socket,
// because tmux does not always reap a pane's program at once; the pane stays
// after the program ends, so that its last screen can be read. When the test
// has failed, the destructor prints the last screen.
class TmuxPane {
 public:
  TmuxPane(const std::vector<std::string>& command, int width, int height);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The screen, one line a row, without trailing blanks.
  std::string Capture();
  std::vector<std::string> Rows();

  // Waits until the screen's rows satisfy `condition`; a failure names `what`.
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& condition,
                     const char* what);
  // Waits until row `row` reads `text`.
  bool WaitForRow(size_t row, const std::string& text);

  void SendKeys(const std::string& keys);
  void Resize(int width, int height);
  // The exit status of the pane's program once it has ended.
  std::optional<int> ExitStatus() const;

 private:
  std::vector<std::string> Tmux(std::vector<std::string> args) const;

  TempDir home_;  // the socket and the configuration; never the working directory
  std::string socket_;
};

// The screen of `rows` at the top of a terminal `height` rows high, above
// the live views' footer.
std::vector<std::string> Screen(std::vector<std::string> rows, size_t height);

}  // namespace korvu::test
