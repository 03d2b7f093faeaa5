#include "support/system_calls.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "support/program_run.h"

extern char** environ;

namespace korvu::test {
namespace {

using Counts = std::map<std::string, long>;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `argv` in `dir` with standard input from the file `input` and standard
// output into the file `output`; true when it exits with status 0.
bool Run(const std::vector<std::string>& argv, const std::string& dir, const std::string& input,
         const std::string& output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The counts of strace's summary in `-U calls,name` columns: a header, a
// rule, "     12 read" a line, a rule and the total.
Counts ParseSummary(const std::string& summary) {
  Counts counts;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long calls = 0;
    std::string name;
    if (fields >> calls >> name) counts[name] += calls;
  }
  return counts;
}

// The calls of korvu in `dir` reading the file `input`, by name; its
// standard output goes to `output`.
std::optional<Counts> CountRun(const std::string& korvu, const std::string& dir,
                               const std::string& input, const std::string& output,
                               const std::string& summary) {
  // LeakSanitizer cannot run under a tracer.
  if (!Run({"timeout", "60", "strace", "-f", "-qq", "-c", "-U", "calls,name", "-o", summary, "-E",
            WithoutLeakCheck(), korvu},
           dir, input, output)) {
    return std::nullopt;
  }
  Counts counts = ParseSummary(Slurp(summary));
  if (counts.count("total") == 0) return std::nullopt;
  return counts;
}

}  // namespace

std::optional<LineCost> SystemCallsPerLine(const std::string& korvu, const std::string& dir,
                                           const std::string& line, int count) {
  std::string scratch = (std::filesystem::temp_directory_path() / "korvu-calls-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) return std::nullopt;
  const std::string none = scratch + "/none", lines = scratch + "/lines";
  std::ofstream(none, std::ios::binary).flush();
  {
    std::ofstream out(lines, std::ios::binary);
    for (int i = 0; i < count; ++i) out << line << '\n';
  }
  const std::string output = scratch + "/console";
  std::optional<LineCost> cost;
  // The first run makes the files that start-up creates, so that the two
  // counted runs start alike.
  const bool ready = Run({korvu}, dir, none, output);
  const std::optional<Counts> base = CountRun(korvu, dir, none, output, scratch + "/base");
  const std::optional<Counts> many = CountRun(korvu, dir, lines, output, scratch + "/many");
  if (ready && base && many) {
    Counts added = *many;
    for (const auto& [name, calls] : *base) added[name] -= calls;
    cost.emplace();
    for (const auto& [name, calls] : added) {
      const double per_line = static_cast<double>(calls) / count;
      if (name == "total") {
        cost->total = per_line;
      } else if (calls != 0) {
        cost->by_name[name] = per_line;
      }
    }
    cost->console = Slurp(output);
  }
  std::filesystem::remove_all(scratch);
  return cost;
}

std::string Breakdown(const LineCost& cost) {
  std::string text;
  for (const auto& [name, per_line] : cost.by_name) {
    char figure[32];
    std::snprintf(figure, sizeof figure, " %.3g", per_line);
    if (!text.empty()) text += ", ";
    text += name + figure;
  }
  return text;
}

}  // namespace korvu::test
