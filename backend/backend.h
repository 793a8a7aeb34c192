#pragma once
// The records the screens exchange with the host, and Backend: the one interface through which the
// screens reach everything outside the window. The host object implements it. Below both gui and host,
// so neither reads a header of the other to talk to it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/api.h"
#include "account/shop.h"
#include "internal/error.h"

namespace backend {

using Time = std::chrono::system_clock::time_point;

// A subscription the account can load; copied field by field from and to the account client's Service.
struct Service {
  int64_t ID = 0;           // "id"
  std::string Status;       // "status"
  std::string Name;         // "service_name"
  std::string NextDueDate;  // "next_due_date"

  // Name, or "服务 #<ID>" when it is empty.
  std::string Title() const;
  // ID above 0 and Status empty or "active" in any letter case.
  bool usable() const;

  friend bool operator==(const Service&, const Service&) = default;
};

Service fromAccount(const account::Service& s);
account::Service toAccount(const Service& s);

// One node of the engine's app data. Name is the node's identity everywhere: selection, favourites,
// latencies, remarks and the tag sent to the engine.
struct Server {
  int64_t ID = 0;
  std::string Name;
  std::string ISO;  // two-letter country code
  int64_t SortOrder = 0;
  bool Dedi = false;  // a dedicated line
  std::string Expiry;
  uint64_t ItemID = 0;
  uint64_t ServiceID = 0;
  int64_t Bandwidth = 0;  // Mbps
  std::string City;
  std::string Product;
  Time ExpiresAt{};  // zero when unknown
  std::vector<std::string> Tags;

  friend bool operator==(const Server&, const Server&) = default;
};

// Plan usage from the app data.
struct User {
  int64_t Used = 0, Total = 0;  // bytes
  bool HasExpiry = false;
  Time ExpiredAt{};

  friend bool operator==(const User&, const User&) = default;
};

// The routing-rule lists; the host converts them to and from its own record.
struct Rules {
  std::vector<std::string> DirectDomains;
  std::vector<std::string> ProxyDomains;
  std::vector<std::string> DirectIPs;
  std::vector<std::string> ProxyIPs;

  // The number of entries in the four lists.
  int64_t Count() const;

  friend bool operator==(const Rules&, const Rules&) = default;
};

// The settings snapshot handed to SaveSettings and Connect; made only by the screens' Model::settings.
struct Settings {
  std::string Kind;  // "proxy", "tunnel", "both" or "port"
  std::string Mode;  // "rule" or "global"
  bool AllowIPv6 = false;
  int64_t ProxyPort = 0;  // 0 means 7897
  std::string Look;       // "sys", "light" or "dark"
  bool Pinned = false;
  std::vector<std::string> Favorites;
  int64_t NoticeSeen = 0;
  std::map<std::string, std::string> DediNames;
  std::string PortWarnOff;  // local date "YYYY-MM-DD"
  std::string NoticeOff;    // local date "YYYY-MM-DD"
  bool ShowTray = false;
  bool AutoConnect = false;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The host poll's view of the connection.
struct TunnelStatus {
  bool Connected = false;
  std::string Tag;  // node name
  Time Since{};
  std::string Kind;
  int64_t ProxyPort = 0;
  double RxRate = 0, TxRate = 0;      // bytes per second
  uint64_t RxTotal = 0, TxTotal = 0;  // bytes
};

// The answer of a version check.
struct Update {
  std::string Latest;  // version text
  std::string URL;     // download address
  bool Available = false;
  bool Force = false;

  friend bool operator==(const Update&, const Update&) = default;
};

// What a sign-in returns: the account's services and the one the server chose (0 for none).
struct LoginResult {
  std::vector<Service> Services;
  int64_t Chosen = 0;
};

// The remembered sign-in.
struct SavedLoginInfo {
  std::string Email;
  std::string Password;
  bool Remember = false;
};

// Everything outside the UI. The operations marked "UI thread" are called there; the others block and
// are called only from background tasks.
class Backend {
 public:
  template <typename T = void>
  using Result = internal::Result<T>;

  virtual ~Backend() = default;

  virtual Result<std::optional<Update>> CheckUpdate() = 0;
  virtual Result<> ChooseService(const Service& service) = 0;
  virtual Result<> Connect(const std::string& node, const Settings& settings) = 0;
  virtual void CopyText(const std::string& text) = 0;  // UI thread
  virtual Result<> Disconnect() = 0;
  virtual Result<> ForgotPassword(const std::string& email) = 0;
  virtual bool HelperInstalled() = 0;  // UI thread
  // Downloads and installs; progress gets fractions from 0 to 1 on the task's thread. true when installed
  // (or its installer is ready); false without an error when it must be done by hand.
  virtual Result<bool> InstallUpdate(const Update& update, std::function<void(double)> progress) = 0;
  virtual Result<LoginResult> Login(const std::string& email, const std::string& password) = 0;
  virtual void Logout() = 0;  // UI thread
  virtual std::vector<std::string> Logs() = 0;
  virtual void OpenSupport(const std::string& name, const std::string& email) = 0;  // UI thread
  virtual void OpenURL(const std::string& address) = 0;                             // UI thread
  virtual Result<std::string> PickRulesFile() = 0;
  virtual Result<int64_t> Probe(const std::string& node) = 0;  // milliseconds
  virtual Result<> Refresh() = 0;
  virtual Result<> Register(const std::string& email, const std::string& password) = 0;
  virtual void Relaunch() = 0;  // UI thread
  virtual void RememberLogin(const std::string& email, const std::string& password, bool remember) = 0;
  virtual Result<> RemoveLegacy() = 0;
  virtual Result<> ResetPassword(const std::string& email, const std::string& code, const std::string& password) = 0;
  virtual Result<> SaveImported(const Rules& rules, const std::string& source) = 0;
  virtual Result<> SaveRules(const Rules& rules) = 0;
  virtual void SaveSettings(const Settings& settings) = 0;  // UI thread
  virtual SavedLoginInfo SavedLogin() = 0;
  virtual Result<> Select(const std::string& node, const std::string& mode) = 0;
  virtual Result<> SetOpenAtLogin(bool on) = 0;  // UI thread
  // The account client; the same one for the life of the process. UI thread.
  virtual std::shared_ptr<account::Shop> Shop() = 0;
  virtual Result<> UninstallHelper() = 0;
  virtual Result<std::string> UnlockIcon(const std::string& path) = 0;  // picture bytes
  // An announcement picture's bytes from its web address; not overridden: fails.
  virtual Result<std::string> FetchPicture(const std::string& address) {
    return internal::Fail("图片无法加载：" + address);
  }
  virtual bool UpdateIsInstaller() = 0;  // UI thread
  virtual std::string Version() = 0;     // UI thread
};

// Offered by a backend that takes diagnostic lines; the screens look for it at run time.
class LineLog {
 public:
  virtual ~LineLog() = default;
  virtual void Log(const std::string& text) = 0;
};

// Hands the line to the backend's Log when it offers one; drops it otherwise. Any thread.
void logLine(Backend* backend, const std::string& text);

}  // namespace backend
