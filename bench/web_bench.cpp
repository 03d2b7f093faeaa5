// korvu-web's benchmark: 10,000 event streams open on one korvu-web at once.
// It reports the memory a stream costs, the time one board change takes to
// reach every stream, and the page's latency from another client while they
// are open. It asserts nothing; see README, "Benchmarks". The streams come
// from 157 loopback addresses, 64 each, as many as one peer may hold.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/web_client.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int Streams = 10'000;
constexpr int PagesTimed = 50;
const char GetEvents[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

std::string Peer(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// Raises this process's soft limit of descriptors to hold every stream.
bool TakeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, Streams + 1024);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= Streams + 256;
}

// Waits until every socket of `socks` has received `fact`; the time it took,
// or a negative time when the deadline passed first.
double SecondsUntilAllHave(const std::vector<int>& socks, const std::string& fact,
                           Clock::time_point start) {
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  std::vector<std::string> seen(socks.size());
  for (size_t i = 0; i < socks.size(); ++i) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    epoll_ctl(poller, EPOLL_CTL_ADD, socks[i], &event);
  }
  size_t left = socks.size();
  const auto deadline = start + std::chrono::seconds(30);
  std::vector<epoll_event> ready(1024);
  char buffer[65536];
  while (left > 0 && Clock::now() < deadline) {
    const int n = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 100);
    for (int k = 0; k < n; ++k) {
      const size_t i = ready[k].data.u64;
      const ssize_t got = recv(socks[i], buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) continue;
      seen[i].append(buffer, static_cast<size_t>(got));
      if (HasEventWith(seen[i], fact)) {
        epoll_ctl(poller, EPOLL_CTL_DEL, socks[i], nullptr);
        --left;
      }
    }
  }
  close(poller);
  if (left > 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void TenThousandStreams(benchmark::State& state) {
  if (!TakeDescriptors()) {
    state.SkipWithError("cannot raise the descriptor limit past 10,256");
    return;
  }
  TempDir dir;
  PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\nalice\n3\n120\n1\n");
  WebProcess web({"--max-connections", std::to_string(Streams + 100), "lab=" + dir.path()});
  const long before = web.StatusKiB("VmRSS");
  std::vector<int> socks;
  socks.reserve(Streams);
  for (auto _ : state) {
    const auto open_start = Clock::now();
    for (int i = 0; i < Streams; ++i) {
      socks.push_back(Connect(web.port(), Peer(i / 64).c_str()));
      SendAll(socks.back(), GetEvents);
    }
    if (SecondsUntilAllHave(socks, "alice", open_start) < 0) {
      state.SkipWithError("not every stream got its first event");
      break;
    }
    const long after = web.StatusKiB("VmRSS");

    std::vector<double> pages;
    for (int i = 0; i < PagesTimed; ++i) {
      const auto start = Clock::now();
      const Reply page = Get(web.port(), "/", "GET", "127.0.200.1");
      pages.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (page.status != "HTTP/1.1 200 OK") state.SkipWithError("the page was refused");
    }
    std::sort(pages.begin(), pages.end());

    const auto change = Clock::now();
    PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\nzoe-the-new-job\n1\n5\n0\n");
    const double fan_out = SecondsUntilAllHave(socks, "zoe-the-new-job", change);
    state.SetIterationTime(fan_out);
    state.counters["streams"] = Streams;
    state.counters["KiB_per_stream"] = static_cast<double>(after - before) / Streams;
    state.counters["change_to_all_ms"] = fan_out * 1000;
    state.counters["page_median_ms"] = pages[pages.size() / 2];
    state.counters["page_max_ms"] = pages.back();
    state.counters["peak_MiB"] = static_cast<double>(web.StatusKiB("VmHWM")) / 1024;
  }
  for (const int sock : socks) close(sock);
}
BENCHMARK(TenThousandStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvu::test

BENCHMARK_MAIN();
