#pragma once
// The preferences record and its file "prefs.json".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/protect.h"
#include "host/rules.h"
#include "internal/error.h"

namespace host {

// The chosen subscription, as the screens and the account client know it.
struct Service {
  int64_t ID = 0;           // "id"
  std::string Status;       // "status"
  std::string Name;         // "service_name"
  std::string NextDueDate;  // "next_due_date"
  bool operator==(const Service&) const = default;
};

struct Prefs {
  std::string Email;
  std::string AppToken;  // in the clear here; protected in the file
  std::optional<host::Service> Service;
  std::string Kind;  // "proxy", "port", "tunnel" or "both"
  std::string Mode;  // "rule" or "global"
  bool AllowIPv6 = false;
  bool HideTray = false;
  bool AutoConnect = false;
  int ProxyPort = 0;  // 0 means 7897
  std::string Selected;
  host::Rules Rules;
  host::Rules ImportedRules;
  std::string ImportedFrom;
  std::string Look;  // "sys", "light" or "dark"; "" until set
  std::optional<bool> Pinned;
  std::vector<std::string> Favorites;
  std::optional<bool> RememberPassword;
  std::string Password;  // sealed by the saved-login code
  int64_t NoticeSeen = 0;
  std::string PortWarnOff;
  std::string NoticeOff;
  std::map<std::string, std::string> DediNames;
  bool ResumeConnection = false;

  bool operator==(const Prefs&) const = default;
};

// After reading: an empty mode becomes "rule", a kind other than the four becomes "proxy".
void normalizePrefs(Prefs& p);

// The framework's theme source for a look: "dark" and "light" as they are, "system" for any other.
inline std::string_view themeSourceFor(std::string_view look) {
  if (look == "dark") return "dark";
  if (look == "light") return "light";
  return "system";
}

// The text of "prefs.json": keys in their fixed order, two-space indentation, no final line break,
// empty values left out except "rules" and "imported_rules". The token is written protected as
// Base64; when protecting fails "app_token" is left out. While p has no token, sealedToken (a file's
// "app_token" that was not opened) is written as it was.
std::string encodePrefs(const Prefs& p, const Protector& protector, std::string_view sealedToken = {});

// Reads the file's text into a record (not yet normalised). Whatever can be read is read; the first
// failure (bad JSON, not an object, a value of the wrong kind) is returned through failure. A token that
// does not Base64-decode and unprotect is taken as a plain token from an older file.
Prefs decodePrefs(std::string_view text, const Protector& protector, std::optional<internal::Error>* failure);
// The same without opening the token: AppToken stays empty and sealedToken gets "app_token" as stored.
Prefs decodePrefs(std::string_view text, std::string* sealedToken, std::optional<internal::Error>* failure);

// The token of a stored "app_token", as decodePrefs reads it.
std::string openToken(const std::string& stored, const Protector& protector);

}  // namespace host
