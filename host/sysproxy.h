#pragma once
// Pointing the user's system proxy at the program's local proxy, and giving the user's own settings
// back. The user's values wait in "sysproxy.json" in the data folder while the program's proxy is set;
// the file left behind by a crash is what the next start restores from.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/error.h"

namespace host {

inline constexpr std::string_view kSysProxyFile = "sysproxy.json";

// The proxy settings in the shape of the Windows Internet Settings values. Linux maps GNOME's
// settings onto the same four (docs/architecture.md has the mapping).
struct ProxyValues {
  uint32_t Enable = 0;        // "ProxyEnable"
  std::string Server;         // "ProxyServer"
  std::string Override;       // "ProxyOverride"
  std::string AutoConfigURL;  // "AutoConfigURL"
  bool operator==(const ProxyValues&) const = default;
};

// The record in "sysproxy.json": the user's values and the port the program set.
struct SavedProxy {
  int Port = 0;  // 0 until a port is recorded
  ProxyValues User;
  // Set before the first value is written and cleared after the last: the settings may hold any mixture
  // of the user's values and the program's ("writing": true; readers that do not know it ignore it).
  bool Writing = false;
  bool operator==(const SavedProxy&) const = default;
};

// Compact JSON: "port" and "enable" always, "server", "override" and "autoConfigURL" when not empty,
// "writing" only when true.
std::string encodeSavedProxy(const SavedProxy& saved);
// Not an object, a value of the wrong kind or an "enable" outside 32 bits fails.
internal::Result<SavedProxy> decodeSavedProxy(std::string_view text);

// "127.0.0.1:" and the port: the server the program's proxy is set to.
std::string ourServer(int port);

// The 182-character bypass list written to "ProxyOverride" on Windows.
inline constexpr std::string_view kBypassList =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;"
    "172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>";

// Where the system keeps its proxy settings. Every call reaches the settings anew (on Windows it opens
// the Internet Settings key); failing to reach them is an error of that call.
class ProxySettings {
 public:
  virtual ~ProxySettings() = default;
  // The current values; a value that is missing or of another type reads as 0 or "".
  virtual internal::Result<ProxyValues> read() = 0;
  // The program's proxy: server ourServer(port) with the platform's bypass list, no configuration
  // script, enabled; then the system is told. Stops at the first failed write and returns it.
  virtual internal::Result<> setOurs(int port) = 0;
  // Puts values back; an empty text removes its value. Every value is tried; the first failure is
  // returned. Then the system is told.
  virtual internal::Result<> put(const ProxyValues& values) = 0;
};

// Windows: the current user's Internet Settings in the registry and WinINet. Linux: GNOME's proxy
// settings through GSettings ("org.gnome.system.proxy" and its "http", "https" and "socks" children).
std::shared_ptr<ProxySettings> systemProxySettings();

class SystemProxy {
 public:
  SystemProxy(std::string dataDir, std::shared_ptr<ProxySettings> settings);
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

  std::string filePath() const;

  // Points the system at 127.0.0.1:port. The first call saves the user's values; while the file exists
  // later calls only change its "port". When a write fails, the user's values are put back, so the
  // system is never left at a port nobody serves.
  internal::Result<> setSystemProxy(int port);

  // Gives the user's values back when the settings still name the program's server at the saved port, or
  // when the file says a write was under way (a kill or a failure between two values);
  // otherwise (changed by hand meanwhile, or port 0) leaves them alone. The file is removed, except when
  // the settings could not be reached or writing the values back failed: then it stays for the next try.
  // When keep is given it is asked under the same lock as setSystemProxy takes; true leaves everything as
  // it is (a caller's "is a connection still using the proxy" check cannot race a connect).
  void restoreSystemProxy(const std::function<bool()>& keep = nullptr);

 private:
  void removeFile();

  const std::string dataDir_;
  const std::shared_ptr<ProxySettings> settings_;
  std::mutex mu_;  // one set or restore at a time; both read and write the file and the settings
};

}  // namespace host
