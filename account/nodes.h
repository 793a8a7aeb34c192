#pragma once
// Records of the node-statistics board, read with the tolerant readers.
#include <optional>
#include <string>
#include <vector>

#include "internal/json.h"

namespace account {

// One monitored node; every value is read tolerantly, so no value of the wrong kind fails it.
struct NodeStat {
  std::string Name;       // "name"
  std::string Location;   // "location"
  bool Online4 = false;   // "online4"
  bool Online6 = false;   // "online6"
  std::string Uptime;     // "uptime"
  double Load = 0;        // "load"
  double NetworkRx = 0;   // "network_rx"
  double NetworkTx = 0;   // "network_tx"
  double NetworkIn = 0;   // "network_in"
  double NetworkOut = 0;  // "network_out"
  double CPU = 0;         // "cpu": per cent
  double MemoryTotal = 0;  // "memory_total": KiB
  double MemoryUsed = 0;   // "memory_used"
  double SwapTotal = 0;    // "swap_total"
  double SwapUsed = 0;     // "swap_used"
  double HDDTotal = 0;     // "hdd_total": MiB
  double HDDUsed = 0;      // "hdd_used"
  double MonthIn = 0;      // "month_in"
  double MonthOut = 0;     // "month_out"
  double LastMonthIn = 0;  // "last_month_in"
  double LastMonthOut = 0;  // "last_month_out"
  bool HasLastMonth = false;  // "has_last_month"
  std::string Since;          // "since"

  bool Online() const { return Online4 || Online6; }
};

struct NodeStats {
  std::vector<NodeStat> Servers;  // "servers"
  std::string Updated;            // "updated"
};

// The tolerant readers; none of them fails.
// A text gives its content, null the empty text, anything else its JSON form.
std::string FlexStr(const internal::json::Value& v);
// A number or a quoted number; anything else (null, "", a word, true) gives 0.
double FlexNum(const internal::json::Value& v);
// "true", "1" or "yes" in any case, quoted or not, give true; anything else false.
bool FlexBool(const internal::json::Value& v);

// Reads a node-statistics document, bare or inside the reply envelope; nullopt when it is unreadable
// or carries a non-zero code.
std::optional<NodeStats> ReadNodeStats(const internal::json::Value& doc);

}  // namespace account
