#pragma once
// The helper's one TUN connection: the record behind the protocol's verbs, guarded by one lock under
// which every engine call of the service is made.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/core.h"
#include "internal/error.h"
#include "tunnel/folder.h"
#include "tunnel/proto.h"
#include "tunnel/sock.h"
#include "tunnel/stats.h"

namespace tunnel {

// The engine operations the helper uses. CoreEngine() calls the loaded engine library; tests may
// record calls instead.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual Result<> Load() = 0;
  virtual Result<> SetDebug(bool on) = 0;
  virtual Result<> SetAppDirectory(std::string_view folder) = 0;
  virtual Result<> SetAllowIPv6(bool allow) = 0;
  virtual Result<> SetMixedInboundPort(int32_t port) = 0;
  virtual Result<> SetTagAndMode(std::string_view tag, std::string_view mode) = 0;
  virtual Result<> Connect(int32_t flags) = 0;
  virtual Result<> Disconnect() = 0;
  virtual Result<> SetRules(const core::Rules& rules) = 0;
  virtual Result<> OnNetworkChange() = 0;
};

// The engine library of this process, through the engine binding.
std::unique_ptr<Engine> CoreEngine();

// What the helper reads from the system; System() gives the real readers.
struct Net {
  std::function<std::string()> Physical;                 // physicalInterface of Interfaces()
  std::function<std::string()> Tunnel;                   // tunnelInterface of Interfaces()
  std::function<IfRow(const std::string&)> Row;          // ifRow
  std::function<std::set<int>()> Listeners;              // loopbackListeners
  std::function<void(std::chrono::milliseconds)> Pause;  // between port searches
  std::function<int64_t()> Now;                          // Unix seconds

  static Net System();
};

// The connect request's fields.
struct ConnectArgs {
  std::string Kind, Tag, Mode, Dir;
  bool AllowIPv6 = false;
  int ProxyPort = 0;
  std::optional<core::Rules> Rules;
};

class Helper {
 public:
  // dataDir: the helper's own root/SYSTEM-owned folder, parent of the per-user engine folders.
  Helper(Engine& engine, std::string dataDir, Net net = Net::System());

  // The verbs; each takes the lock. A failed connect stores its text as the status's error.
  Result<> Connect(const Peer& caller, const ConnectArgs& args);
  Result<> Select(const Peer& caller, const std::string& tag, const std::string& mode);
  Result<> SetRules(const Peer& caller, const std::optional<core::Rules>& rules);
  Result<> Disconnect(const Peer& caller);
  Status GetStatus();

  // One check of the network watch: a change of physical interface while connected reaches the
  // engine.
  void Watch();
  // The service's stop: ends the connection under the lock.
  void Stop();

 private:
  Result<> connectLocked(const Peer& caller, const ConnectArgs& args);
  Result<> selectLocked(const std::string& tag, const std::string& mode);
  Result<> setRulesLocked(const std::optional<core::Rules>& rules);
  Result<> disconnectLocked();
  Result<> load();
  Status statusLocked();
  // select, rules and disconnect are for the user who made the connection, or an administrator.
  Result<> mayControl(const Peer& caller) const;

  Engine& engine_;
  std::string dataDir_;
  Net net_;

  std::mutex mu_;
  bool loaded_ = false;
  bool connected_ = false;
  std::string iface_;
  std::string dir_;
  std::string tag_;
  std::string mode_;
  int64_t since_ = 0;
  std::string lastErr_;
  std::string kind_;
  int proxyPort_ = 0;
  int wantPort_ = 0;
  bool allowIPv6_ = false;
  core::Rules rules_;
  std::string physical_;
  uint64_t baseRx_ = 0, baseTx_ = 0;
  std::string owner_;  // the user who set up the current (or last) connection
};

// "the TUN connection belongs to another user"
extern const Error ErrNotOwner;

}  // namespace tunnel
