#pragma once
// The one-line JSON protocol between the desktop program and the helper service: one request per
// connection, each message one JSON object followed by "\n", and `Call`, the client side.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core.h"
#include "internal/error.h"
#include "internal/json.h"

namespace tunnel {

using internal::Error;
using internal::Result;

// Sent in every status; a client counts a helper below it as outdated.
inline constexpr int ProtocolVersion = 9;

// "helper not running": the helper's socket could not be dialled. Test with internal::Is.
extern const Error ErrNotRunning;

// The client's time limit per verb (the caller passes one to Call).
namespace limits {
inline constexpr std::chrono::milliseconds Dial{2000};
inline constexpr std::chrono::milliseconds Status{2000};
inline constexpr std::chrono::milliseconds Connect{90000};
inline constexpr std::chrono::milliseconds Select{15000};
inline constexpr std::chrono::milliseconds Rules{10000};
inline constexpr std::chrono::milliseconds Disconnect{15000};
inline constexpr std::chrono::milliseconds DisconnectAtQuit{10000};
}  // namespace limits

// The helper's state report.
struct Status {
  bool Connected = false;  // "connected", always written
  std::string Iface;       // "iface": the TUN adapter
  std::string Tag;         // "tag": node name
  std::string Mode;        // "mode": "rule" or "global"
  int64_t Since = 0;       // "since": start of the connection, Unix seconds
  std::string Physical;    // "physical": the physical interface last seen
  std::string Error;       // "error": the last connect error
  int Protocol = 0;        // "protocol"
  bool Debug = false;      // "debug"
  std::string Kind;        // "kind": "tunnel" or "both"
  int ProxyPort = 0;       // "proxyPort": the engine's mixed port for "both"
  uint64_t RxBytes = 0;    // "rxBytes" ("both" only)
  uint64_t TxBytes = 0;    // "txBytes" ("both" only)

  bool operator==(const Status&) const = default;
};

struct HelperRequest {
  std::string Op;    // "op", always written
  std::string Kind;  // "kind"
  std::string Tag;   // "tag"
  std::string Mode;  // "mode"
  std::string Dir;   // "dir": the engine's data folder of the calling user
  bool AllowIPv6 = false;
  int ProxyPort = 0;
  std::optional<core::Rules> Rules;  // "rules", left out when absent

  bool operator==(const HelperRequest&) const = default;
};

struct HelperResponse {
  bool OK = false;     // "ok", always written
  std::string Error;   // "error"
  tunnel::Status Status;  // "status", always written

  bool operator==(const HelperResponse&) const = default;
};

internal::json::Value ToJSON(const Status& s);
internal::json::Value ToJSON(const HelperRequest& r);
internal::json::Value ToJSON(const HelperResponse& r);

// Readers: keys matched exactly, else without regard to case; undeclared keys ignored; a null leaves a
// plain field as it was and makes an optional one absent; a value of the wrong kind fails the reading.
Result<Status> StatusFromJSON(const internal::json::Value& v);
Result<HelperRequest> RequestFromJSON(const internal::json::Value& v);
Result<HelperResponse> ResponseFromJSON(const internal::json::Value& v);

// One message as it goes on the wire: compact JSON and a line break.
std::string Line(const internal::json::Value& v);

// What Call gives back: the response when one was read, and an error when the exchange failed or the
// helper refused. Both are set for a refusal ("ok" false).
struct CallResult {
  std::optional<HelperResponse> Resp;
  Error Err;  // empty: no error
  bool Ok() const { return Err.Empty(); }
};

// One exchange with the installed helper's socket: dial within 2 s (ErrNotRunning when that fails),
// then write the request and read the reply within limit. A refusal without a text reads
// "helper error".
CallResult Call(std::chrono::milliseconds limit, const HelperRequest& req);
// The same against a socket path of the caller's choice (tests, tools).
CallResult CallAt(const std::string& socketPath, std::chrono::milliseconds limit, const HelperRequest& req);

}  // namespace tunnel
