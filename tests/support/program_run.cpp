/*
 * Forks a child with its standard output and error on two pipes, and reads both in the parent
 * until they end or one deadline passes. The child is then reaped, and its exit code is kept only
 * after a normal exit. RunReport goes through RunProgram; WithoutLeakCheck only builds a setting
 * for a program's environment.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace korvu::test {

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env, std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  // The directory changes before the exec, so a relative program path with a slash is resolved
  // from `cwd`. The copies dup2 makes do not carry O_CLOEXEC; the pipes' own descriptors close at
  // the exec.
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never reach the end of a pipe.
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) == 0) {
      ADD_FAILURE() << argv[0] << " did not end in time";
      kill(pid, SIGKILL);
      break;
    }
    // Both pipes are drained as they fill, since a child blocked on a full one would never end.
    // poll skips a descriptor of -1.
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

std::string WithoutLeakCheck() {
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  // Of two settings in the string the last wins: "detect_leaks=1" becomes
  // "detect_leaks=1:detect_leaks=0".
  return "ASAN_OPTIONS=" + std::string(asan_options ? asan_options : "") + ":detect_leaks=0";
}

ProgramRun RunReport(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& env) {
  std::vector<std::string> argv = {KORVU_REPORT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd, env);
}

}  // namespace korvu::test
