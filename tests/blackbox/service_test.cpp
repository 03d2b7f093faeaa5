// korvu --serve: the consoles attached to korvu.sock. Every line of every
// console reaches the one dispatcher whole; its reply goes back to the
// console that typed it and the workers' traces to all; the journal
// (standard output) has each line with who typed it; a console that does
// not read, the console past the last, a line too long, the socket's name
// taken, and the end by SIGTERM.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/console_client.h"
#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

const std::vector<std::string> Serving = {"--serve"};

std::string Unknown(const std::string& user) { return user + " is not exist in User DB.\n"; }

class ServiceTest : public testing::Test {
 protected:
  ServiceTest() { WriteFile(dir / "a.txt", "one\ntwo\n"); }
  StockedDir dir;
};

TEST_F(ServiceTest, RepliesGoToTheirConsoleAndTracesToAll) {
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  struct stat st;
  ASSERT_EQ(lstat((dir / "korvu.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  ConsoleClient ana(dir.path());
  ConsoleClient bo(dir.path());
  ASSERT_TRUE(ana.connected() && bo.connected());
  ASSERT_TRUE(korvu.WaitForOutput("console 2 attached (uid "));
  ana.SendLine("nobody a.txt");
  ana.SendLine("alice a.txt");
  ASSERT_TRUE(bo.WaitForText("Queue change\n"));
  ASSERT_TRUE(ana.WaitForText("Queue change\n"));
  EXPECT_EQ(ana.Received().find(Unknown("nobody")), 0u) << ana.Received();
  EXPECT_EQ(bo.Received().find("nobody"), std::string::npos) << bo.Received();
  EXPECT_NE(bo.Received().find("Preprocess Success\n"), std::string::npos);

  const std::string uid = std::to_string(geteuid());
  EXPECT_NE(korvu.Output().find("console 1 (uid " + uid + " "), std::string::npos);
  EXPECT_NE(korvu.Output().find("): alice a.txt\n"), std::string::npos) << korvu.Output();
  // The journal has the reply as well, after the line that asked for it.
  EXPECT_LT(korvu.Output().find("): nobody a.txt\n"), korvu.Output().find(Unknown("nobody")));
}

// The job log's audit records name the console that typed each command that
// changed something, by its number, uid and user; a refused line has none.
TEST_F(ServiceTest, TheJobLogSaysWhichConsoleTypedEachChange) {
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  ConsoleClient ana(dir.path());
  ConsoleClient bo(dir.path());
  ASSERT_TRUE(korvu.WaitForOutput("console 2 attached (uid "));
  ana.SendLine("nobody a.txt");
  bo.SendLine("Admin Reg carol");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("carol is succesfully registered."); }));
  std::string log;
  ASSERT_TRUE(WaitFor([&] {
    log = ReadFile(dir / "jobs.log");
    return log.find("\"kind\":\"registry\"") != std::string::npos;
  })) << log;
  const std::string uid = std::to_string(geteuid());
  EXPECT_EQ(log.find("nobody"), std::string::npos) << log;
  for (const std::string& fields :
       std::vector<std::string>{R"("line":"Admin Reg carol","by":")",
                                R"("action":"reg","name":"carol","outcome":"registered","by":")"}) {
    const size_t at = log.find(fields);
    ASSERT_NE(at, std::string::npos) << fields << log;
    const std::string rest =
        log.substr(at + fields.size(), log.find('\n', at) - at - fields.size());
    EXPECT_NE(rest.find(R"(","console":2,"uid":)" + uid + "}"), std::string::npos) << rest;
  }
}

// Two consoles typing at once, in pieces of any size: every line whole, each
// answered to its own console only, in the order typed.
TEST_F(ServiceTest, LinesOfConsolesTypingAtOnceAreNeitherTornNorLost) {
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  constexpr int Lines = 300;
  ConsoleClient a(dir.path());
  ConsoleClient b(dir.path());
  ASSERT_TRUE(a.connected() && b.connected());
  std::string expected_a, expected_b;
  std::thread typing_b([&] {
    for (int i = 0; i < Lines; ++i) b.Send("b" + std::to_string(i) + " x\n");
  });
  for (int i = 0; i < Lines; ++i) {
    // A line in two pieces.
    a.Send("a" + std::to_string(i));
    a.Send(" x\n");
    expected_a += Unknown("a" + std::to_string(i));
    expected_b += Unknown("b" + std::to_string(i));
  }
  typing_b.join();
  ASSERT_TRUE(a.WaitForText(Unknown("a" + std::to_string(Lines - 1))));
  ASSERT_TRUE(b.WaitForText(Unknown("b" + std::to_string(Lines - 1))));
  EXPECT_EQ(a.Received(), expected_a);
  EXPECT_EQ(b.Received(), expected_b);
  // The journal has every line once, as its reader takes it in.
  EXPECT_TRUE(WaitFor([&] { return Occurrences(korvu.Output(), " x\n") == size_t{2 * Lines}; }))
      << Occurrences(korvu.Output(), " x\n");
}

// The line rules of the console hold per console.
TEST_F(ServiceTest, LongLinesAndALastLineWithoutLineFeed) {
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  ConsoleClient a(dir.path());
  ConsoleClient other(dir.path());
  ASSERT_TRUE(a.connected() && other.connected());
  a.SendLine(std::string(300, 'x'));
  ASSERT_TRUE(a.WaitForText("Command is too long (at most 264 characters)\n"));
  EXPECT_TRUE(korvu.WaitForOutput("): a line of more than 264 characters\n"));
  // The end of its input detaches it, once its last line is answered.
  a.Send("nobody a.txt");
  a.CloseInput();
  EXPECT_TRUE(a.WaitForText(Unknown("nobody")));
  EXPECT_TRUE(a.WaitForClose());
  EXPECT_TRUE(korvu.WaitForOutput("console 1 detached"));
  EXPECT_EQ(other.Received(), "");
  // Control bytes are shown escaped in the journal.
  other.SendLine("nobody\x1b]0;x\x07 a.txt");
  EXPECT_TRUE(korvu.WaitForOutput("): nobody\\x1b]0;x\\x07 a.txt\n"));
}

// A console that never reads is dropped once a mebibyte waits for it; the
// others are served meanwhile, and the 17th console is refused.
TEST_F(ServiceTest, AConsoleThatNeverReadsAndTheSeventeenth) {
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  ConsoleClient silent(dir.path(), false);
  ASSERT_TRUE(silent.connected());
  std::thread flood([&] {
    const std::string line = "nobody_with_a_long_name_to_fill_the_queue a.txt\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += line;
    for (int i = 0; i < 60 && silent.Send(block); ++i) {
    }
  });
  std::vector<std::unique_ptr<ConsoleClient>> others;
  others.push_back(std::make_unique<ConsoleClient>(dir.path()));
  others.front()->SendLine("nobody a.txt");
  EXPECT_TRUE(others.front()->WaitForText(Unknown("nobody")));
  EXPECT_TRUE(korvu.WaitForOutput(": it did not read what it was sent\n"));
  flood.join();

  while (others.size() < 16) others.push_back(std::make_unique<ConsoleClient>(dir.path()));
  ASSERT_TRUE(korvu.WaitForOutput("console 17 attached"));
  ConsoleClient seventeenth(dir.path());
  EXPECT_TRUE(seventeenth.WaitForText("korvu: console refused: 16 consoles are attached\n"));
  EXPECT_TRUE(seventeenth.WaitForClose());
  EXPECT_TRUE(korvu.WaitForOutput(": 16 consoles attached\n"));
}

// SIGTERM: every console is told, the accepted job prints, korvu exits 0 and
// takes its socket away; standard input was never read.
TEST_F(ServiceTest, SigtermDrainsTheAcceptedWorkAndRemovesTheSocket) {
  WriteFile(dir / "long.txt", Lines(12, "x"));
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  korvu.SendLine("alice a.txt");  // standard input: not read
  ConsoleClient a(dir.path());
  ASSERT_TRUE(a.connected());
  a.SendLine("alice long.txt");
  ASSERT_TRUE(a.WaitForText("data lobby start\n"));
  korvu.Kill(SIGTERM);
  EXPECT_TRUE(a.WaitForText("korvu: stopping: finishing the accepted work\n"));
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_FALSE(PathExists(dir / "korvu.sock"));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "98");
  EXPECT_EQ(korvu.Output().find("): alice a.txt"), std::string::npos);
  EXPECT_EQ(ListDir(dir / "Print").size(), 1u);
}

// NOTIFY_SOCKET names a datagram socket of the test, as systemd's would be:
// READY=1 once serving, STATUS= while it prints, STOPPING=1 at SIGTERM.
TEST_F(ServiceTest, TheServiceManagerIsToldReadyStatusAndStopping) {
  const std::string path = dir / "notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::mutex mutex;
  std::vector<std::string> told;
  std::thread listener([&] {
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      std::lock_guard<std::mutex> guard(mutex);
      told.emplace_back(buffer, static_cast<size_t>(n));
      if (told.back() == "STOPPING=1") return;
    }
  });
  const auto told_so_far = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    std::string all;
    for (const std::string& each : told) all += each + "|";
    return all;
  };
  WriteFile(dir / "long.txt", Lines(12, "x"));
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  KorvuProcess korvu(dir.path(), true, {}, Serving);
  unsetenv("NOTIFY_SOCKET");
  ASSERT_TRUE(WaitFor([&] { return !told_so_far().empty(); })) << "nothing told";
  EXPECT_EQ(told_so_far(),
            "READY=1\nSTATUS=waiting: nothing queued; 100 sheets and 3000 ink on hand|");
  ConsoleClient a(dir.path());
  a.SendLine("alice long.txt");
  ASSERT_TRUE(WaitFor([&] {
    return told_so_far().find("STATUS=printing long.txt for alice: 1 of 2 sheets|") !=
           std::string::npos;
  })) << told_so_far();
  korvu.Kill(SIGTERM);
  EXPECT_EQ(korvu.WaitForExit(), 0);
  listener.join();
  close(fd);
  const std::string all = told_so_far();
  EXPECT_LT(all.find("STATUS=printing long.txt for alice: 0 of 2 sheets|"),
            all.find("STATUS=printing long.txt for alice: 1 of 2 sheets|"));
  EXPECT_TRUE(all.ends_with("|STOPPING=1|")) << all;
}

TEST_F(ServiceTest, SocketName) {
  // A dead Korvu's socket is replaced.
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "korvu.sock";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
    KorvuProcess korvu(dir.path(), true, {}, Serving);
    ConsoleClient a(dir.path());
    EXPECT_TRUE(a.connected()) << std::strerror(a.connect_error());
  }
  // Anything else of that name is left alone, and korvu does not start.
  unlink((dir / "korvu.sock").c_str());
  WriteFile(dir / "korvu.sock", "mine");
  const ProgramRun run = RunProgram({KORVU_BINARY, "--serve"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("korvu.sock is not a socket"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "korvu.sock"), "mine");
}

TEST(ServiceOptionsTest, DirectoryOption) {
  StockedDir dir;
  TempDir elsewhere;
  {
    KorvuProcess korvu(elsewhere.path(), true, {}, {"--dir", dir.path()});
    EXPECT_TRUE(PathExists(dir / "korvu.lock"));
    korvu.CloseInput();
    EXPECT_EQ(korvu.WaitForExit(), 0);
  }
  EXPECT_EQ(ListDir(elsewhere.path()), std::vector<std::string>{});
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"--dir", dir / "missing"}, "missing: No such file or directory\n"},
      {{"--dir", dir / "paper.txt"}, "paper.txt: not a directory\n"},
      {{"--group", "root"}, "--group goes with --serve\n"},
      {{"--serve", "--group", "no-such-group-here"}, "--group no-such-group-here: no such group"},
  };
  for (const Case& c : cases) {
    TempDir here;
    std::vector<std::string> argv = {KORVU_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = RunProgram(argv, here.path());
    EXPECT_NE(run.status, 0) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ListDir(here.path()), std::vector<std::string>{}) << c.says;
  }
}

// Who may attach: the peer's credentials, checked even where the socket's
// mode would let anyone connect. A child of this test connects as another
// user; as root only.
TEST_F(ServiceTest, OnlyTheGroupMayAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
  group* nogroup = getgrnam("nogroup");
  if (nogroup == nullptr) GTEST_SKIP() << "no group nogroup on this system";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  KorvuProcess korvu(dir.path(), true, {}, {"--serve", "--group", "nogroup"});
  struct stat st;
  ASSERT_EQ(lstat((dir / "korvu.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, nogroup->gr_gid);
  // Loosened by hand, as an operator might: the credentials still decide.
  ASSERT_EQ(chmod((dir / "korvu.sock").c_str(), 0666), 0);

  // What a console of uid `uid` and group `gid` is sent before it is closed.
  const auto attach_as = [&](uid_t uid, gid_t gid) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::string("<pipe>");
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = dir / "korvu.sock";
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(3);
      const char line[] = "nobody a.txt\n";
      static_cast<void>(write(fd, line, sizeof line - 1));
      char buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) static_cast<void>(write(pipe_fds[1], buffer, static_cast<size_t>(n)));
      _exit(0);
    }
    close(pipe_fds[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    return got;
  };
  EXPECT_EQ(attach_as(65534, nogroup->gr_gid), Unknown("nobody"));
  EXPECT_EQ(attach_as(54321, 54321),
            "korvu: console refused: uid 54321 54321 is not in the group " +
                std::string(nogroup->gr_name) + "\n");
  EXPECT_TRUE(korvu.WaitForOutput("console refused (uid 54321 54321): not in the group"));
}

}  // namespace
}  // namespace korvu::test
