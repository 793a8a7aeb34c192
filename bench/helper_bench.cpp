// The helper's peak resident memory while it serves eight requests at once: small ones as the
// baseline, then 4 MiB lines (millions of tiny values, one long text) and a 2 MiB rule list. Each
// run is a helper of its own in a forked process, so its peak ("peak_rss_MiB", from wait4) is its
// own. The time shown is that of the whole exchange.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/folder.h"
#include "tunnel/proto.h"
#include "tunnel/serve.h"
#include "tunnel/sock.h"

namespace {

using namespace std::chrono_literals;

using bench::Folder;

// Nothing here connects; status and rules never need the engine's work.
class NoEngine : public tunnel::Engine {
 public:
  using R = internal::Result<>;
  R Load() override { return {}; }
  R SetDebug(bool) override { return {}; }
  R SetAppDirectory(std::string_view) override { return {}; }
  R SetAllowIPv6(bool) override { return {}; }
  R SetMixedInboundPort(int32_t) override { return {}; }
  R SetTagAndMode(std::string_view, std::string_view) override { return {}; }
  R Connect(int32_t) override { return {}; }
  R Disconnect() override { return {}; }
  R SetRules(const core::Rules&) override { return {}; }
  R OnNetworkChange() override { return {}; }
};

enum Kind { kSmall, kTinyValues, kLongText, kRuleList };

std::string requestLine(Kind k) {
  switch (k) {
    case kSmall: return "{\"op\":\"status\"}\n";
    case kTinyValues: {
      std::string s = "{\"op\":\"status\",\"pad\":[0";
      while (s.size() < (4u << 20) - 16) s += ",0";
      return s + "]}\n";
    }
    case kLongText: return "{\"op\":\"status\",\"pad\":\"" + std::string((4u << 20) - 64, 'x') + "\"}\n";
    case kRuleList: {
      std::string s = "{\"op\":\"rules\",\"rules\":{\"directDomains\":[\"d0.example\"";
      for (int i = 1; s.size() < (2u << 20); i++) s += ",\"d" + std::to_string(i) + ".example\"";
      return s + "]}}\n";
    }
  }
  return {};
}

// Runs a helper in a child process until told to stop; returns its pid, or -1.
pid_t startHelper(const std::string& sock, const std::string& data, int& ready, int& stop) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    NoEngine engine;
    tunnel::ServeOptions opts;
    opts.WatchEvery = 0ms;
    tunnel::Server server(sock, data, engine, tunnel::Net::System(), opts);
    char c = server.Start() ? 'r' : 'x';
    if (::write(up[1], &c, 1) != 1) ::_exit(2);
    (void)::read(down[0], &c, 1);
    server.Stop();
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  ready = up[0];
  stop = down[1];
  return pid;
}

void BM_HelperPeakRss(benchmark::State& state) {
  Kind kind = static_cast<Kind>(state.range(0));
  constexpr int kClients = 8;
  Folder tmp;
  double peakMiB = 0;
  int answered = 0, refused = 0;
  for (auto _ : state) {
    std::string sock = tmp.path + "/h.sock";
    int ready = -1, stop = -1;
    pid_t pid = startHelper(sock, tmp.path + "/data", ready, stop);
    char c = 0;
    if (pid < 0 || ::read(ready, &c, 1) != 1 || c != 'r') {
      state.SkipWithError("the helper did not start");
      break;
    }
    // Made after the fork, so the helper's pages never hold them.
    std::string line = requestLine(kind);
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; i++) {
      clients.emplace_back([&, i] {
        auto conn = tunnel::Dial(sock, tunnel::limits::Dial);
        if (!conn) return;
        conn->SetDeadline(tunnel::Clock::now() + 60s);
        if (!conn->WriteAll(line)) return;
        if (auto r = conn->ReadLine(1 << 20)) replies[i] = *r;
      });
    }
    for (auto& t : clients) t.join();
    (void)::write(stop, "s", 1);
    rusage ru{};
    int status = 0;
    ::wait4(pid, &status, 0, &ru);
    ::close(ready);
    ::close(stop);
    peakMiB += static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
    for (const auto& r : replies) (r.find("\"ok\":true") != std::string::npos ? answered : refused)++;
  }
  if (state.iterations() > 0) {
    state.counters["peak_rss_MiB"] = peakMiB / static_cast<double>(state.iterations());
    state.counters["ok_replies"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
    state.counters["refusals"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
  }
}

BENCHMARK(BM_HelperPeakRss)
    ->ArgName("kind")  // 0 small, 1 4 MiB of tiny values, 2 a 4 MiB text, 3 a 2 MiB rule list
    ->Arg(kSmall)
    ->Arg(kTinyValues)
    ->Arg(kLongText)
    ->Arg(kRuleList)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
