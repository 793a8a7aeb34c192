#pragma once
// Custom routing rules: the four boxes of the rules tab, the rule-file import, and the pure readers
// both use (addresses, networks, domains, rule files). The operations on the Model are in rules.cpp.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"

namespace gui {

// ---- Addresses ----
// Our own readers: the C library's accept short and octal forms ("10.1", "010.1.2.3") and print
// some IPv6 addresses with an embedded dotted tail.

// Exactly four decimal parts 0-255, no leading zeros ("0" itself is fine).
std::optional<std::array<uint8_t, 4>> readIPv4(std::string_view s);
// Eight groups of 1-4 hex digits, one "::", an optional dotted IPv4 tail; no zone.
std::optional<std::array<uint8_t, 16>> readIPv6(std::string_view s);
// RFC 5952: lower-case, no leading zeros, the longest run of two or more zero groups as "::" (the
// first on a tie).
std::string writeIPv6(const std::array<uint8_t, 16>& a);
// The canonical text of one address: IPv4 (also written as IPv4-mapped IPv6) in dotted decimal,
// other IPv6 per writeIPv6. Nothing for anything else.
std::optional<std::string> addressText(std::string_view s);
// The canonical text of a network "address/prefix" (prefix in decimal digits, no leading zeros):
// the address masked to the prefix, "/" and the prefix. Nothing for anything else.
std::optional<std::string> networkText(std::string_view s);
// networkText, else addressText.
std::optional<std::string> ipText(std::string_view s);

// ---- The boxes ----

// Entries and the lines that were not taken, both in line order.
struct parsedLines {
  std::vector<std::string> values;
  std::vector<std::string> errs;
};

// The lines of a box: each cut at its first "#", trimmed, empty ones dropped.
std::vector<std::string> lines(std::string_view text);
// The domains of a box, lower-cased and stripped of scheme, user, path, port, wildcard and outer
// dots; an address is an error with "（IP 请填到 IP 规则）".
parsedLines parseDomains(std::string_view text);
// The canonical networks and addresses of a box.
parsedLines parseIPs(std::string_view text);

// ---- Rule files ----

struct clashImport {
  backend::Rules Rules;
  std::map<std::string, int64_t> Skipped;  // reason → count
  int64_t Dupes = 0;

  int64_t Count() const { return Rules.Count(); }
  int64_t SkippedCount() const;
  // "直连域名 3 · 代理 IP 1（另有 2 条暂不支持，已跳过）"
  std::string breakdown() const;
};

// One cleaned entry of a trimmed line; empty when the line holds none.
std::string clashEntry(std::string_view line);
// The entries of the "[Rule]" sections, and whether such a header was seen.
std::pair<std::vector<std::string>, bool> sectionRuleLines(const std::vector<std::string_view>& lines);
// The entries of a file: its "[Rule]" sections, else its "rules:"/"payload:" blocks, else every line.
std::vector<std::string> clashRuleLines(std::string_view text);
// Parses a rule file (bytes as they are; never fails).
clashImport parseClash(std::string_view text);

// The largest file the import reads.
inline constexpr int64_t rulesFileLimit = 1048576;
// "1023 B", "2 KB", "1.0 MB".
std::string fileSize(int64_t bytes);

// ---- States ----

// The import dialog; the empty state is the closed dialog.
struct importState {
  bool open = false;
  bool picking = false;  // the host's file dialog is open
  bool busy = false;     // the imported set is being stored
  std::string name;      // the last element of the file's path
  int64_t size = 0;
  bool big = false;      // over the limit, not read
  std::string err;
  clashImport ci;
};

struct rulesState {
  std::string directDomains, proxyDomains, directIPs, proxyIPs;
  std::vector<std::string> errs;
  bool busy = false;
  std::string msg;
  importState imp;
  bool picker = false;  // the host's file dialog is really open (a drop clears imp.picking)
  int64_t gen = 0;      // raised when the dialog closes or the tab reloads: older picks are dropped

  // The four lists from the boxes and every error line ("直连域名：x").
  std::pair<backend::Rules, std::vector<std::string>> edited() const;
};

// Invalid UTF-8 as U+FFFD, so that a text from a file or the system reaches no strict reader raw.
std::string validText(std::string_view s);

// The bounded read of a rule file: a regular file of at most rulesFileLimit bytes, read with one
// byte more so that a file grown since its size was taken is still caught.
struct ruleFile {
  int64_t size = 0;
  bool big = false;
  std::string text;
  std::string err;  // the system's text when the file could not be examined or read
};
ruleFile readRuleFile(const std::string& path);

}  // namespace gui
