// Connection control: the in-process proxy, the helper for the tunnel kinds, and the status poll.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <thread>

#include "host/app.h"
#include "host/exepath.h"
#include "internal/format.h"
#include "tunnel/paths.h"

namespace host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using internal::Fail;
using internal::Result;

namespace {

// Used when the settings give no positive port.
constexpr int kDefaultPort = 7897;

tunnel::HelperRequest helperOp(std::string op) {
  tunnel::HelperRequest req;
  req.Op = std::move(op);
  return req;
}

// Fills the fields by position, so this order has to match the declaration of core::Rules.
core::Rules engineRules(const host::Rules& r) {
  return core::Rules{r.DirectDomains, r.ProxyDomains, r.DirectIPs, r.ProxyIPs};
}

internal::Error proxyFailed(const internal::Error& cause) { return internal::Errorf("设置系统代理失败：%w", cause); }

// Anything but "global", including an empty mode, becomes "rule".
std::string proxyMode(const std::string& mode) { return mode == "global" ? "global" : "rule"; }

}  // namespace

// ---- Rules ----

host::Rules App::rules() {
  // Copies both sets under the lock and merges the copies outside it, so mu is held only briefly.
  host::Rules own, imported;
  {
    std::lock_guard lock(mu);
    own = prefs.Rules;
    imported = prefs.ImportedRules;
  }
  // The user's own entries win: an imported entry they already have, in any list, is dropped.
  std::set<std::string> seen;
  for (const auto* list : {&own.DirectDomains, &own.ProxyDomains, &own.DirectIPs, &own.ProxyIPs})
    seen.insert(list->begin(), list->end());
  host::Rules out = own;
  // Inserting into `seen` also removes repeats among the imported lists, where the first list
  // merged wins. If the user has "a" under direct and the import has "a" and "b" under proxy, only
  // "b" is added.
  auto merge = [&](std::vector<std::string>& into, const std::vector<std::string>& from) {
    for (const auto& e : from)
      if (seen.insert(e).second) into.push_back(e);
  };
  merge(out.DirectDomains, imported.DirectDomains);
  merge(out.ProxyDomains, imported.ProxyDomains);
  merge(out.DirectIPs, imported.DirectIPs);
  merge(out.ProxyIPs, imported.ProxyIPs);
  return out;
}

// The in-process proxy takes new rules directly. Otherwise they go to the helper, but only while
// it reports a connection; a helper that does not answer is treated as not connected, which is no
// error.
Result<> App::applyRules() {
  host::Rules merged = rules();
  if (auto handled = platformRules(merged)) return *handled;
  auto status = helperStatus();
  if (!status || !status->Connected) return {};  // the rules go with the next connect
  tunnel::HelperRequest req = helperOp("rules");
  req.Rules = engineRules(merged);
  auto r = callHelper(tunnel::limits::Rules, req);
  if (!r.Ok()) return Fail(r.Err);
  return {};
}

// nullopt means the proxy is not running here and the caller should turn to the helper; a value is
// the engine's own answer.
std::optional<Result<>> App::platformRules(const host::Rules& merged) {
  if (!localRunning()) return std::nullopt;
  return engine_.SetRules(engineRules(merged));
}

// ---- The engine ----

std::optional<internal::Error> App::engineUnavailable() {
  std::lock_guard lock(mu);
  return loadErr_;
}

Result<int64_t> App::Probe(const std::string& node) {
  if (auto err = engineUnavailable()) return Fail(*err);
  return engine_.ProbeLatency(node);
}

Result<> App::Refresh() {
  if (auto err = engineUnavailable()) return Fail(*err);
  return engine_.ForceGetAppData();
}

// ---- The helper ----

tunnel::CallResult App::callHelper(std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
  // Without the hook the answer is the same as for a stopped helper, so Disconnect counts it as
  // success.
  if (!hooks.callHelper) return tunnel::CallResult{std::nullopt, tunnel::ErrNotRunning};
  return hooks.callHelper(limit, req);
}

// Fails in two ways: the call itself went wrong, or it succeeded without a response. The latter
// must be caught before Resp is dereferenced.
Result<tunnel::Status> App::helperStatus() {
  auto r = callHelper(tunnel::limits::Status, helperOp("status"));
  if (!r.Ok()) return Fail(r.Err);
  if (!r.Resp) return Fail("helper error");
  return r.Resp->Status;
}

bool App::HelperInstalled() {
  if (!hooks.helperExe) return false;
  std::error_code ec;
  return fs::exists(fsPath(hooks.helperExe()), ec);
}

Result<> App::UninstallHelper() {
  if (!hooks.uninstallHelper) return Fail("helper uninstall not available");
  return hooks.uninstallHelper();
}

// Asks at least once, even with a zero limit, then every 300 ms. The first answer decides:
// protocol 9 is ready, protocol 8 returns false at once. The deadline is checked only after a
// failed call, so the wait can exceed the limit by the length of that call.
bool App::helperReady(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // An outdated helper is not waited for: it will not get newer by itself.
    if (auto status = helperStatus()) return status->Protocol > 8;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(300ms);
  }
}

// A helper that does not answer is not called outdated, so false means "current or silent".
bool App::helperOutdated() {
  auto status = helperStatus();
  return status && status->Protocol < 9;
}

Result<std::pair<std::string, std::string>> App::helperPaths() {
  auto exe = executablePath();
  if (!exe) return Fail(exe.error());
  if (!engine_.Path) return Fail("core: engine library path unknown");
  auto lib = engine_.Path();
  if (!lib) return Fail(lib.error());
  return std::pair{*exe, *lib};
}

// Returns once a helper with a current protocol answers, installing one if need be. An installed
// but silent helper gets 3 s and then 8 s more before it is reinstalled; an outdated one goes
// straight to installation.
Result<> App::ensureHelper() {
  // Held through waiting and installing, so a connect and helperAtStart cannot install at the same
  // time.
  std::lock_guard lock(helperMu_);
  bool installed = HelperInstalled();
  if (installed && helperReady(3s)) return {};
  if (installed && !helperOutdated() && helperReady(8s)) return {};
  auto paths = helperPaths();
  if (!paths) return Fail(paths.error());
  if (!hooks.installHelper) return Fail("helper install not available");
  if (auto r = hooks.installHelper(paths->first, paths->second); !r) return r;
  if (helperReady(15s)) return {};
  return Fail(internal::Errorf("网络扩展服务未能启动，请查看日志 %s", tunnel::HelperLog()));
}

// A best-effort counterpart of ensureHelper: it tries to start the service before installing, and
// reports no errors. A connect later checks again through ensureHelper.
void App::helperAtStart() {
  std::lock_guard lock(helperMu_);
  bool installed = HelperInstalled();
  if (installed && helperReady(2s) && !helperOutdated()) return;
  // Installed and current but silent: starting it may be enough.
  if (installed && !helperOutdated() && hooks.startHelperService && hooks.startHelperService() && helperReady(10s))
    return;
  auto paths = helperPaths();
  if (!paths || !hooks.installHelper) return;
  (void)hooks.installHelper(paths->first, paths->second);
}

// ---- Connecting ----

bool App::localRunning() {
  std::lock_guard lock(localMu_);
  return local_.running;
}

// Harmless when nothing runs: the system proxy is still restored, but the engine is not called.
void App::stopLocal() {
  bool was;
  {
    // The lock is released before the system proxy is touched. The poll asks localRunning while
    // holding the system proxy's lock, so taking the two in the opposite order here could
    // deadlock.
    std::lock_guard lock(localMu_);
    was = local_.running;
    local_.running = false;
  }
  // Restored before the engine stops, so programs are not left pointing at a closed port.
  systemProxy.restoreSystemProxy();
  if (was) (void)engine_.StopProxy();
}

// Handles the kinds "proxy" and "port" in this process. For the others it stops the in-process
// proxy and returns nullopt, which tells Connect to use the helper.
std::optional<Result<>> App::platformConnect(const std::string& node, const std::string& kind, int port,
                                             const backend::Settings& settings) {
  if (kind != "proxy" && kind != "port") {
    stopLocal();
    return std::nullopt;
  }
  if (auto err = engineUnavailable()) return Fail(*err);
  // A TUN connection never runs beside the in-process proxy.
  if (HelperInstalled()) (void)callHelper(tunnel::limits::Disconnect, helperOp("disconnect"));
  std::string mode = proxyMode(settings.Mode);
  (void)engine_.SetProxyAllowIPv6(settings.AllowIPv6);

  bool wasRunning;
  std::string wasKind;
  int wasPort;
  {
    std::lock_guard lock(localMu_);
    wasRunning = local_.running;
    wasKind = local_.kind;
    wasPort = local_.port;
  }
  // Only a new port needs a full stop first. On the same port StartProxy is called over the
  // running proxy, and the start time is kept below.
  if (wasRunning && wasPort != port) {
    stopLocal();
    wasRunning = false;
  }
  if (auto r = engine_.StartProxy(node, mode, port); !r) return Fail(r.error());
  (void)engine_.SetRules(engineRules(rules()));
  {
    // Running before the system proxy is set: the poll's repair never takes the new one back.
    std::lock_guard lock(localMu_);
    if (!wasRunning) local_.since = std::chrono::system_clock::now();
    local_.running = true;
    local_.kind = kind;
    local_.tag = node;
    local_.mode = mode;
    local_.port = port;
  }
  if (kind == "proxy") {
    // If the system proxy cannot be set, the engine is stopped and the running flag cleared, so
    // status and poll do not report a connection that failed.
    if (auto set = systemProxy.setSystemProxy(port); !set) {
      (void)engine_.StopProxy();
      systemProxy.restoreSystemProxy();
      {
        std::lock_guard lock(localMu_);
        local_.running = false;
      }
      return Fail(proxyFailed(set.error()));
    }
  } else if (wasRunning && wasKind == "proxy") {
    systemProxy.restoreSystemProxy();
  }
  return Result<>{};
}

// Only "both" points the system proxy at the helper, and the port comes from the helper's status,
// not from the request. A port of 0 or less is an error, which Connect answers by disconnecting.
Result<> App::afterConnect(const std::string& kind) {
  if (kind != "both") {
    systemProxy.restoreSystemProxy();
    return {};
  }
  auto status = helperStatus();
  if (!status) return Fail(status.error());
  if (status->ProxyPort > 0) return systemProxy.setSystemProxy(status->ProxyPort);
  return Fail("代理端口未就绪");
}

Result<> App::Connect(const std::string& node, const backend::Settings& settings) {
  const std::string& k = settings.Kind;
  // An unknown or empty kind falls back to "tunnel".
  std::string kind = k == "proxy" || k == "port" || k == "both" ? k : "tunnel";
  host::Rules merged = rules();
  // Clamped before the cast, so a value beyond the int range cannot wrap into some other number.
  int port = settings.ProxyPort <= 0
                 ? kDefaultPort
                 : static_cast<int>(std::min<int64_t>(settings.ProxyPort, std::numeric_limits<int>::max()));

  if (auto handled = platformConnect(node, kind, port, settings)) {
    if (!*handled) return Fail(handled->error());
  } else {
    // While this runs, and once it has run, the poll's repair leaves the system proxy alone until it
    // has read a status taken afterwards.
    connecting_++;
    // The destructor covers each way out of this branch, including the early error returns and the
    // cleanup after afterConnect.
    struct Done {
      App& app;
      ~Done() {
        // Raised before connecting_ drops, so the poll's check cannot catch a moment when neither
        // shows this connect. The other order would leave a gap in which the new system proxy
        // could be taken back.
        app.connects_++;
        app.connecting_--;
      }
    } done{*this};
    if (auto ready = ensureHelper(); !ready) return ready;
    tunnel::HelperRequest req = helperOp("connect");
    req.Kind = kind;
    req.Tag = node;
    req.Mode = settings.Mode;
    req.Dir = coreDir;
    req.AllowIPv6 = settings.AllowIPv6;
    req.ProxyPort = port;
    req.Rules = engineRules(merged);
    auto r = callHelper(tunnel::limits::Connect, req);
    if (!r.Ok()) return Fail(r.Err);
    // The tunnel is already up here. Failing to set the proxy undoes it, so the caller gets either
    // the whole of "both" or nothing.
    if (auto after = afterConnect(kind); !after) {
      (void)callHelper(tunnel::limits::Disconnect, helperOp("disconnect"));
      systemProxy.restoreSystemProxy();
      return Fail(proxyFailed(after.error()));
    }
  }
  {
    std::lock_guard lock(mu);
    prefs.Selected = node;
    // A cleared source makes the next sample start a new count in account, so totals do not carry
    // over from the previous connection.
    traffic_.source.clear();
    traffic_.rx = traffic_.tx = 0;
  }
  (void)savePrefs();
  return {};
}

Result<> App::Disconnect() {
  if (localRunning()) {
    stopLocal();
    return {};
  }
  // The system proxy of "both" goes back with the poll's next pass.
  auto r = callHelper(tunnel::limits::Disconnect, helperOp("disconnect"));
  // A helper that is not running has no connection to end, so this is success.
  if (r.Ok() || internal::Is(r.Err, tunnel::ErrNotRunning)) return {};
  return Fail(r.Err);
}

// Changes the node and mode of what is running without reconnecting. The selection is saved only
// after the engine or the helper has accepted it.
Result<> App::Select(const std::string& node, const std::string& mode) {
  if (localRunning()) {
    std::string m = proxyMode(mode);
    if (auto r = engine_.SetProxyTagAndMode(node, m); !r) return r;
    // Updated only after the engine agreed, so platformStatus does not show a node that was
    // refused.
    std::lock_guard lock(localMu_);
    local_.tag = node;
    local_.mode = m;
  } else {
    tunnel::HelperRequest req = helperOp("select");
    req.Tag = node;
    req.Mode = mode;
    auto r = callHelper(tunnel::limits::Select, req);
    if (!r.Ok()) return Fail(r.Err);
  }
  {
    std::lock_guard lock(mu);
    prefs.Selected = node;
  }
  (void)savePrefs();
  return {};
}

// ---- The status poll ----

std::optional<tunnel::Status> App::platformStatus() {
  std::lock_guard lock(localMu_);
  if (!local_.running) return std::nullopt;
  tunnel::Status s;
  s.Connected = true;
  s.Tag = local_.tag;
  s.Mode = local_.mode;
  // Whole seconds since the Unix epoch, the form pollOnce turns back into a time point.
  s.Since = std::chrono::duration_cast<std::chrono::seconds>(local_.since.time_since_epoch()).count();
  s.Kind = local_.kind;
  s.ProxyPort = local_.port;
  return s;
}

// Turns running counters into totals and rates, and keeps the last sample in t as the baseline.
// With no sample while connected, the baseline and totals stay and the rates are 0; the next
// sample then covers the whole gap. With no sample and no connection the baseline is dropped, but
// the totals stay.
TrafficReading account(Traffic& t, const std::optional<TrafficSample>& sample, bool connected,
                       std::chrono::steady_clock::time_point now) {
  TrafficReading out;
  if (sample) {
    if (sample->source == t.source && t.lastAt) {
      uint64_t drx = sample->rx - t.lastRx, dtx = sample->tx - t.lastTx;
      if (sample->wraps32) {
        // 32-bit counters that wrapped between the samples still give the bytes in between.
        drx = static_cast<uint32_t>(static_cast<uint32_t>(sample->rx) - static_cast<uint32_t>(t.lastRx));
        dtx = static_cast<uint32_t>(static_cast<uint32_t>(sample->tx) - static_cast<uint32_t>(t.lastTx));
      }
      t.rx += drx;
      t.tx += dtx;
      double secs = std::chrono::duration<double>(now - *t.lastAt).count();
      // Guards the division when two samples carry the same time. 3000 bytes over 1.5 s give 2000
      // per second.
      if (secs > 0) {
        out.rxRate = static_cast<double>(drx) / secs;
        out.txRate = static_cast<double>(dtx) / secs;
      }
    } else if (sample->source != t.source) {
      // A new source: an interface counts from here, the proxy's counters are this connection's own.
      t.rx = sample->wraps32 ? 0 : sample->rx;
      t.tx = sample->wraps32 ? 0 : sample->tx;
    }
    t.source = sample->source;
    t.lastRx = sample->rx;
    t.lastTx = sample->tx;
    t.lastAt = now;
  } else if (!connected) {
    t.source.clear();
    t.lastAt.reset();
  }
  out.rxTotal = t.rx;
  out.txTotal = t.tx;
  return out;
}

// One pass: read the status from the in-process proxy or else the helper, give back the system
// proxy if nothing needs it, update the traffic count and post the result to the model. Without a
// model there is nobody to show it to, and the pass ends at once.
void App::pollOnce() {
  if (!currentModel()) return;
  // Has to be read before the status. If a connect finishes in between, the count differs and the
  // old status cannot trigger a restore.
  const uint64_t connectsBefore = connects_.load();
  tunnel::Status status;
  if (auto local = platformStatus()) {
    status = *local;
  } else if (HelperInstalled()) {
    if (auto h = helperStatus()) status = *h;  // a failed status reads as not connected
  }

  // Nothing of ours uses the system proxy any more: the user's comes back. Asked under the system
  // proxy's lock, so a connect that set it after the status above was read is not undone.
  const bool both = status.Connected && status.Kind == "both";
  systemProxy.restoreSystemProxy(
      [&] { return both || localRunning() || connecting_.load() > 0 || connects_.load() != connectsBefore; });

  std::optional<TrafficSample> sample;
  if (status.Connected && status.Kind != "tunnel") {
    // The start time is part of the name, so a new start time gives a new source and account
    // begins again instead of subtracting unrelated counters. "both" takes this branch too.
    sample = TrafficSample{"proxy:" + std::to_string(status.Since), status.RxBytes, status.TxBytes, false};
  } else if (status.Connected && !status.Iface.empty() && hooks.ifRow) {
    tunnel::IfRow row = hooks.ifRow(status.Iface);
    if (row.Found) {
      auto [rx, tx] = tunnel::Counters(row);
      sample = TrafficSample{status.Iface, rx, tx, true};
    }
  }
  TrafficReading reading;
  {
    std::lock_guard lock(mu);
    // Under mu, because Connect resets the same traffic state from its own call.
    reading = account(traffic_, sample, status.Connected, std::chrono::steady_clock::now());
  }

  backend::TunnelStatus shown;
  shown.Connected = status.Connected;
  shown.Tag = status.Tag;
  shown.Kind = status.Kind;
  shown.ProxyPort = status.ProxyPort;
  shown.Since = std::chrono::system_clock::time_point(std::chrono::seconds(status.Since));
  shown.RxRate = reading.rxRate;
  shown.TxRate = reading.txRate;
  shown.RxTotal = reading.rxTotal;
  shown.TxTotal = reading.txTotal;
  // Captured by value, because the closure may run after this function has returned.
  post([shown](gui::Model& m) { m.SetTunnel(shown); });
}

// The first pass comes one second after the start, and passes stay on a one-second grid until
// stopPoll is called.
void App::pollTunnel() {
  auto next = std::chrono::steady_clock::now() + 1s;
  for (;;) {
    {
      std::unique_lock lock(pollMu_);
      // True means a stop was asked for, false that the tick is due. The predicate also covers a
      // stop set before the wait began.
      if (pollCv_.wait_until(lock, next, [this] { return pollStop_; })) return;
    }
    // Runs without pollMu_, so stopPoll does not block behind a slow helper call.
    pollOnce();
    // Ticks that passed during a slow pass are dropped, not made up.
    auto now = std::chrono::steady_clock::now();
    // A pass due at 1 s that ends at 3.4 s continues at 4 s; the ticks at 2 s and 3 s are skipped.
    do next += 1s;
    while (next <= now);
  }
}

void App::stopPoll() {
  // Setting the flag under the lock keeps the wake-up from slipping between the loop's check and
  // its wait. This does not wait for a pass already under way.
  std::lock_guard lock(pollMu_);
  pollStop_ = true;
  pollCv_.notify_all();
}

}  // namespace host
