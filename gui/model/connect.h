#pragma once
// Connection control: the connection state, the kinds, the proxy-port warning, byte counts
// (operations: connect.cpp).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "gui/model/latency.h"

namespace gui {

// The connection state. Any value outside the four reads as disconnected.
enum class ConnState : int { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

// "未连接", "正在连接…", "已连接", "正在断开…"; "未连接" for any other value.
std::string String(ConnState s);
// Connecting and disconnecting: the poll is ignored and toggle, setKind and choose refuse.
bool busy(ConnState s);

// The connection's bookkeeping beside the Model's State, Since, ConnKind, ProxyPort and counters.
struct connRunState {
  std::string err;                           // the last connection error
  std::map<std::string, latency> latencies;  // per node name
  // Generation of the connection: raised by each connect and by logout, so a connect result that
  // arrives after a sign-out or a newer connect is not applied.
  int64_t seq = 0;
  int64_t latest = 0;  // the seq of the latest connect
  ConnState shown = ConnState::Disconnected;  // the state last handed to OnStateChange
  bool heard = false;                         // OnStateChange has been called once
};

// Proxy-port warning.
struct portWarnState {
  bool open = false;
  bool today = false;  // "今日不再提示" ticked
};

// Bytes as a number text and a unit ("B", "KB", "MB", "GB", "TB").
std::pair<std::string, std::string> formatBytesUnit(double bytes);
// The number, a blank and the unit.
std::string formatBytes(double bytes);

// Connection kinds: "both" includes "proxy" and "tunnel".
bool kindHas(std::string_view kind, std::string_view k);
// The kind with switch k ("tunnel", else the proxy) turned on or off.
std::string kindWith(std::string_view kind, std::string_view k, bool on);
// The kinds that run a local proxy port: any but "tunnel" and the empty one.
bool kindPort(std::string_view kind);

}  // namespace gui
