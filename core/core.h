#pragma once
// The binding of the network engine library ("vornapp.dll" on Windows, "libvornapp.so" on Linux):
// finding and loading it once per process, one typed wrapper per export the program uses, the two
// callbacks, the device record handed over at start-up, and `Request`, the account transport.
//
// Every wrapper needs a loaded library. Until `Load` has succeeded a wrapper never calls into the
// library and returns the load error (or "core: engine library not loaded" before any attempt).
// Texts go in as NUL-terminated copies that live for the call; a text holding a NUL byte is refused
// with an error rather than cut short. Texts coming back are copied at once and released through the
// engine's "vorn_FreeCString". The wrappers take no lock: they may be called from several threads.
//
// The engine reads its log filter from the environment variable named by `LogFilterVar` ("VORN_LOG");
// the host and the helper service set it to "off" before `Load`.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/error.h"
#include "internal/json.h"

namespace core {

using internal::Error;
using internal::Result;

// The engine's log-filter environment variable; "off" silences it.
inline constexpr const char* LogFilterVar = "VORN_LOG";

// The library's file name on this platform.
#ifdef _WIN32
inline constexpr const char* LibraryName = "vornapp.dll";
#else
inline constexpr const char* LibraryName = "libvornapp.so";
#endif

// Folders searched first for the library, in order. Empty by default; the host fills it before its
// first Load.
extern std::vector<std::string> SearchDirs;

// The build-output folder of an engine development tree ($VORN_CORE_DIR or a "quoriventa-client-core"
// folder found above the working folder, plus "dist/vornapp/<platform>"), or empty.
std::string DistDir();
// The first candidate path that exists as a file.
Result<std::string> Path();
// Binds the library on the first call of the process; every call returns that one attempt's result.
Result<> Load();
// True once a load has succeeded; never starts one.
bool Loaded();

// Routing-rule lists; JSON keys "directDomains", "proxyDomains", "directIPs", "proxyIPs", each left
// out when empty.
struct Rules {
  std::vector<std::string> DirectDomains;
  std::vector<std::string> ProxyDomains;
  std::vector<std::string> DirectIPs;
  std::vector<std::string> ProxyIPs;

  bool operator==(const Rules&) const = default;
};
internal::json::Value RulesJSON(const Rules& r);
// Reads the four lists from an object (keys matched exactly, else without regard to case; a null
// empties a list); any other kind of value, or a list element that is not a text, fails.
Result<Rules> RulesFromJSON(const internal::json::Value& v);

// The engine's answer to Request.
struct Response {
  int64_t StatusCode = 0;  // "status_code": HTTP status; 0 when the service was never reached
  std::string Body;        // "body"
  // "headers": name → a text or a list of texts, as the engine sent it.
  std::map<std::string, internal::json::Value> Headers;
  std::string Error;  // "error": the transport error; empty on success
};

// A request body: none (sent as the empty text), a std::string (sent unchanged, not quoted) or a JSON
// value (serialised).
using Body = std::variant<std::monostate, std::string, internal::json::Value>;

// What Request gives back: the response when one came, and an error when one occurred. Both are set
// when the engine answers with a non-empty transport error.
struct RequestResult {
  std::optional<Response> Resp;
  Error Err;  // empty: no error
  bool Ok() const { return Err.Empty(); }
};

// The device record handed to the engine at start-up and reused for sign-in.
struct DeviceInfo {
  std::string DeviceID;     // "deviceId", left out when empty
  std::string OS;           // "os"
  std::string OSVersion;    // "osVersion", left out when empty
  std::string DeviceName;   // "deviceName", left out when empty
  std::string AppVersion;   // "appVersion"
  std::string BuildNumber;  // "buildNumber", left out when empty
  std::string PackageName;  // "packageName"
  std::string Language;     // "language", left out when empty

  // The JSON text in Base64 (standard alphabet, padded), reversed byte by byte.
  std::string Encode() const;
  bool operator==(const DeviceInfo&) const = default;
};

// OS "win32", the version as app version and build number, the package name, DeviceName () and the
// language from LANG.
DeviceInfo NewDeviceInfo(std::string_view version, std::string_view packageName);
// The computer's host name with one trailing ".local" removed; empty when it cannot be read.
std::string DeviceName();
// Stores the record; refused once Startup has run.
Result<> SetDeviceInfo(const DeviceInfo& info);
DeviceInfo GetDeviceInfo();

using Handler = std::function<void(const std::string&)>;

// Wrappers, one per export the program uses.
Result<> SetAppDirectory(std::string_view folder);
// Starts the engine with the encoded device record; from then on the record is frozen.
Result<> Startup();
Result<> SetDebug(bool on);
// Handlers run on the engine's own threads; a later registration replaces the earlier one.
Result<> OnAppData(Handler h);
Result<> OnLoginExpired(Handler h);

RequestResult Request(std::string_view method, std::string_view path, const Body& body = {});
Result<> SetAccessToken(std::string_view token);
// Asks for fresh app data; it arrives later through the app-data handler.
Result<> ForceGetAppData();
// Milliseconds to the node; a negative latency from the engine is "timeout".
Result<int64_t> ProbeLatency(std::string_view node);

// The TUN connection (the helper service).
Result<> Connect(int32_t flags);
Result<> Disconnect();
Result<> SetTagAndMode(std::string_view node, std::string_view mode);
Result<> SetAllowIPv6(bool allow);
// Optional export: without it port 0 is accepted and any other port refused.
Result<> SetMixedInboundPort(int32_t port);
// The four lists in order; the first refusal stops the rest ("SetDirectIPs: ...").
Result<> SetRules(const Rules& rules);
Result<> OnNetworkChange();

// The in-process mixed proxy (an optional export group).
Result<> StartProxy(std::string_view node, std::string_view mode, int32_t port);
Result<> StopProxy();
Result<> SetProxyTagAndMode(std::string_view node, std::string_view mode);
Result<> SetProxyAllowIPv6(bool allow);

}  // namespace core
