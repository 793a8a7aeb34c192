// The status poll: what one pass costs. The poll runs one pass a second, so the time of a pass is its
// cost per second of polling ("per_polled_second"). Two sources: the in-process proxy (no helper
// request) and a helper answering "status" over its socket, as the TUN kinds are polled.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/folder.h"
#include "gui/model/model.h"
#include "host/app.h"
#include "tunnel/proto.h"
#include "tunnel/sock.h"

namespace {

using namespace std::chrono_literals;

using bench::Folder;

class MemoryProxy : public host::ProxySettings {
 public:
  internal::Result<host::ProxyValues> read() override {
    std::lock_guard lock(mu_);
    return v_;
  }
  internal::Result<> setOurs(int port) override {
    std::lock_guard lock(mu_);
    v_ = host::ProxyValues{1, host::ourServer(port), std::string(host::kBypassList), ""};
    return {};
  }
  internal::Result<> put(const host::ProxyValues& v) override {
    std::lock_guard lock(mu_);
    v_ = v;
    return {};
  }

 private:
  std::mutex mu_;
  host::ProxyValues v_;
};

// Only what the in-process proxy needs of an engine.
host::Engine quietEngine() {
  host::Engine e;
  auto ok = [](auto&&...) -> internal::Result<> { return {}; };
  e.StartProxy = ok;
  e.StopProxy = ok;
  e.SetProxyAllowIPv6 = ok;
  e.SetRules = ok;
  return e;
}

// A helper that answers every request with a connected TUN status.
class StatusHelper {
 public:
  explicit StatusHelper(const std::string& path) {
    (void)listener_.Listen(path);
    thread_ = std::thread([this] {
      tunnel::HelperResponse resp;
      resp.OK = true;
      resp.Status = tunnel::Status{.Connected = true, .Iface = "lo", .Tag = "香港 01", .Mode = "rule",
                                   .Since = 1700000000, .Protocol = 9, .Kind = "tunnel"};
      const std::string line = tunnel::Line(tunnel::ToJSON(resp));
      for (;;) {
        auto c = listener_.Accept();
        if (!c) return;
        c->SetDeadline(tunnel::Clock::now() + 2s);
        if (c->ReadLine(1 << 20)) (void)c->WriteAll(line);
      }
    });
  }
  ~StatusHelper() {
    listener_.Close();
    thread_.join();
  }

 private:
  tunnel::Listener listener_;
  std::thread thread_;
};

struct Host {
  Folder dir;
  std::shared_ptr<host::App> app;
  std::shared_ptr<gui::Model> model;

  Host() {
    host::Protector none{[](std::string_view s) -> internal::Result<std::string> { return std::string(s); },
                         [](std::string_view s) -> internal::Result<std::string> { return std::string(s); }};
    app = std::make_shared<host::App>(dir.path, none, quietEngine(), [](gui::Task t) { t(); },
                                      std::chrono::milliseconds(0), std::make_shared<MemoryProxy>());
    std::string exe = dir.path + "/helper-exe", sock = dir.path + "/h.sock";
    app->hooks.helperExe = [exe] { return exe; };
    app->hooks.callHelper = [sock](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
      return tunnel::CallAt(sock, limit, req);
    };
    model = gui::NewModel(app);
    model->Post = [](gui::Task t) { t(); };  // the UI thread's share: applying the status
    app->setModel(model);
  }
};

void setCounters(benchmark::State& state) {
  // Seconds per pass = seconds of work per second of polling.
  state.counters["per_polled_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PollInProcessProxy(benchmark::State& state) {
  Host h;
  backend::Settings s;
  s.Kind = "port";
  s.ProxyPort = 7897;
  if (!h.app->Connect("香港 01", s)) state.SkipWithError("connect failed");
  for (auto _ : state) h.app->pollOnce();
  setCounters(state);
}
BENCHMARK(BM_PollInProcessProxy);

void BM_PollHelperTunnel(benchmark::State& state) {
  Host h;
  std::ofstream(h.dir.path + "/helper-exe") << "";
  StatusHelper helper(h.dir.path + "/h.sock");
  for (auto _ : state) h.app->pollOnce();
  setCounters(state);
}
BENCHMARK(BM_PollHelperTunnel)->UseRealTime();

}  // namespace
