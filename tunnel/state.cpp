/*
 * Runs one engine connection on behalf of several users and keeps the record that status answers
 * come from. The public verbs take mu_ and then call the Locked methods, which must not take it
 * again because std::mutex isn't recursive. A connect is checked first, then either adjusts the
 * running connection or ends it and configures the engine before starting it. Disconnecting clears
 * only part of the record: owner, node and mode outlast it.
 */
#include "tunnel/state.h"

#include <thread>

#include "internal/format.h"

namespace tunnel {

using internal::Fail;

const Error ErrNotOwner = Error::Sentinel("the TUN connection belongs to another user");

Net Net::System() {
  Net n;
  n.Physical = [] { return physicalInterface(Interfaces()); };
  n.Tunnel = [] { return tunnelInterface(Interfaces()); };
  n.Row = [](const std::string& name) { return ifRow(name); };
  n.Listeners = [] { return loopbackListeners(); };
  n.Pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  n.Now = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  return n;
}

Helper::Helper(Engine& engine, std::string dataDir, Net net)
    : engine_(engine), dataDir_(std::move(dataDir)), net_(std::move(net)) {}

// After uid 1000 disconnects, uid 1001 is still refused by Select and SetRules, but may Connect
// and become the owner, as Connect asks here only while connected.
Result<> Helper::mayControl(const Peer& caller) const {
  if (caller.Admin || owner_.empty() || owner_ == caller.User) return {};
  return std::unexpected(ErrNotOwner);
}

Result<> Helper::load() {
  if (loaded_) return {};
  if (auto r = engine_.Load(); !r) return r;
  (void)engine_.SetDebug(false);
  // Set only after success, so a failed load is tried again by the next connect.
  loaded_ = true;
  return {};
}

Result<> Helper::Connect(const Peer& caller, const ConnectArgs& args) {
  std::lock_guard lock(mu_);
  auto r = connectLocked(caller, args);
  // Another user's refused attempt is no error of the connection's owner.
  if (!r && !internal::Is(r.error(), ErrNotOwner)) lastErr_ = r.error().Text();
  return r;
}

Result<> Helper::connectLocked(const Peer& caller, const ConnectArgs& args) {
  // Another ordinary user cannot take over or change a running connection.
  if (connected_) {
    if (auto r = mayControl(caller); !r) return r;
  }
  if (auto r = checkDir(caller, args.Dir); !r) return r;
  if (args.Tag.empty()) return Fail("no server chosen");
  // Other spellings fall back: "Global" gives "rule".
  std::string mode = args.Mode == "global" ? "global" : "rule";
  std::string kind = args.Kind == "both" ? "both" : "tunnel";
  if (auto r = load(); !r) return r;

  // Same settings: keep the connection, take the rules and the node.
  if (connected_ && args.Dir == dir_ && kind == kind_ && args.ProxyPort == wantPort_ &&
      args.AllowIPv6 == allowIPv6_) {
    (void)setRulesLocked(args.Rules);
    // Node and mode were not compared, since the engine takes them while running. owner_ stays, so
    // an administrator repeating the settings does not take the connection over.
    return selectLocked(args.Tag, mode);
  }
  // From here on the old connection is gone, even if a later step fails.
  if (connected_) (void)disconnectLocked();

  lastErr_.clear();
  dir_ = args.Dir;
  owner_ = caller.User;
  allowIPv6_ = args.AllowIPv6;
  physical_ = net_.Physical();

  auto folder = engineDir(dataDir_, caller, args.Dir);
  if (!folder) return std::unexpected(folder.error());
  if (auto r = engine_.SetAppDirectory(*folder); !r) return r;
  (void)engine_.SetAllowIPv6(args.AllowIPv6);
  (void)engine_.SetMixedInboundPort(args.ProxyPort);
  if (auto r = engine_.SetTagAndMode(args.Tag, mode); !r)
    return std::unexpected(internal::Errorf("SetTagAndMode: %w", r.error()));

  std::set<int> before;
  // Taken before the engine starts, so the set holds no port that this start opens.
  if (kind == "both") before = net_.Listeners();
  if (auto r = engine_.Connect(0); !r) return r;

  // Set before the port search, because disconnectLocked does nothing unless connected_ is true
  // and the failure path below relies on it.
  connected_ = true;
  iface_ = net_.Tunnel();
  IfRow row = net_.Row(iface_);
  auto [rx, tx] = counters64(row);
  baseRx_ = rx;
  baseTx_ = tx;
  tag_ = args.Tag;
  mode_ = mode;
  since_ = net_.Now();
  kind_ = kind;
  wantPort_ = args.ProxyPort;
  if (kind == "both") proxyPort_ = mixedPort(before, args.ProxyPort, net_.Listeners, net_.Pause);

  if (kind == "tunnel" || proxyPort_ > 0) {
    (void)setRulesLocked(args.Rules);
    return {};
  }
  (void)disconnectLocked();
  return Fail("proxy port: the core's mixed port was not found");
}

Result<> Helper::Select(const Peer& caller, const std::string& tag, const std::string& mode) {
  std::lock_guard lock(mu_);
  if (auto r = mayControl(caller); !r) return r;
  return selectLocked(tag, mode);
}

Result<> Helper::selectLocked(const std::string& tag, const std::string& mode) {
  if (!loaded_) return Fail("not connected");
  std::string m = mode == "global" ? "global" : "rule";
  if (auto r = engine_.SetTagAndMode(tag, m); !r) return r;
  // Recorded only once the engine has accepted them, so status keeps the old values on failure.
  tag_ = tag;
  mode_ = m;
  return {};
}

Result<> Helper::SetRules(const Peer& caller, const std::optional<core::Rules>& rules) {
  std::lock_guard lock(mu_);
  if (auto r = mayControl(caller); !r) return r;
  return setRulesLocked(rules);
}

Result<> Helper::setRulesLocked(const std::optional<core::Rules>& rules) {
  rules_ = rules.value_or(core::Rules{});
  if (!connected_) return {};
  return engine_.SetRules(rules_);
}

Result<> Helper::Disconnect(const Peer& caller) {
  std::lock_guard lock(mu_);
  // Asked before ownership, so with nothing running any user gets success.
  if (!connected_) return {};
  if (auto r = mayControl(caller); !r) return r;
  return disconnectLocked();
}

Result<> Helper::disconnectLocked() {
  if (!connected_) return {};
  auto r = engine_.Disconnect();
  // Cleared even when the engine reports a failure, which is still returned.
  connected_ = false;
  iface_.clear();
  kind_.clear();
  proxyPort_ = 0;
  return r;
}

Status Helper::GetStatus() {
  std::lock_guard lock(mu_);
  return statusLocked();
}

Status Helper::statusLocked() {
  Status s;
  s.Protocol = ProtocolVersion;
  s.Debug = false;
  s.Connected = connected_;
  s.Iface = iface_;
  s.Tag = tag_;
  s.Mode = mode_;
  s.Physical = physical_;
  s.Error = lastErr_;
  if (!connected_) return s;
  s.Since = since_;
  s.Kind = kind_;
  s.ProxyPort = proxyPort_;
  if (kind_ != "tunnel") {
    IfRow row = net_.Row(iface_);
    auto [rx, tx] = counters64(row);
    // A counter below its base would make the unsigned subtraction wrap. With both bases at 5000,
    // readings of 7500 give 2500 each; a reading of 1200 leaves both counts at their defaults.
    if (row.Found && rx >= baseRx_ && tx >= baseTx_) {
      s.RxBytes = rx - baseRx_;
      s.TxBytes = tx - baseTx_;
    }
  }
  return s;
}

void Helper::Watch() {
  std::lock_guard lock(mu_);
  if (!connected_) return;
  std::string now = net_.Physical();
  // An empty reading keeps the old name: eth0, none, eth0 tells the engine nothing; eth0, none,
  // wlan0 tells it once.
  if (now.empty() || now == physical_) return;
  physical_ = now;
  (void)engine_.OnNetworkChange();
}

void Helper::Stop() {
  std::lock_guard lock(mu_);
  (void)disconnectLocked();
}

}  // namespace tunnel
