/*
 * Computes a statistics document for a list of nodes at one instant, without keeping any state. A
 * hash of the node's name shifts its sine waves and its reboot time, so nodes with different names
 * move apart. Rates, load and memory follow the waves, while the traffic totals come from a steady
 * average multiplied by elapsed time.
 */
#include "devkit/server/nodestats.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "devkit/server/picture.h"
#include "devkit/server/times.h"

namespace devkit {
namespace {

// 2025-01-01 00:00 UTC+8: the counters of every node start from here.
constexpr int64_t kEpoch = 1735660800;

double Round(double v, int decimals) {
  double p = std::pow(10.0, decimals);
  return std::round(v * p) / p;
}

// The argument is in radians, so a full swing takes 2π times the period: 37 means about 232
// seconds.
double Wave(double t, double period, double phase) { return std::sin(t / period + phase); }

}  // namespace

Json NodeStatsAt(const Json& monitor, int64_t unix) {
  Json servers = Json::array();
  const double t = static_cast<double>(unix);
  for (const auto& m : monitor) {
    std::string name = m.value("name", "");
    uint64_t h = HashOf(name);
    // Gives 0 to 6.282, just under a full turn of 2π.
    double phase = static_cast<double>(h % 6283) / 1000.0;
    bool offline = m.value("offline", false);
    double base_cpu = m.value("cpu", 20.0);
    double rate = m.value("rate_mbps", 50.0) * 1e6;  // bits per second
    int64_t mem_total = m.value("memory_total", int64_t{2097152});  // KiB
    int64_t swap_total = m.value("swap_total", int64_t{1048576});
    int64_t hdd_total = m.value("hdd_total", int64_t{40960});  // MiB
    int64_t hdd_used = m.value("hdd_used", int64_t{10240});

    // Each node "reboots" every 97 days, at its own offset.
    int64_t cycle = 97 * 86400;
    // The remainder is the time since the last reboot. With offset 0 and a time 100 days after
    // kEpoch it is 3 days, so boot lies at day 97. A time before kEpoch can make the remainder
    // negative and put boot after unix.
    int64_t boot = unix - ((unix - kEpoch + static_cast<int64_t>(h % cycle)) % cycle);
    int64_t up = unix - boot;

    double cpu = 0, rx = 0, tx = 0, load = 0;
    if (!offline) {
      cpu = std::clamp(base_cpu + 14 * Wave(t, 37, phase) + 5 * Wave(t, 7, 2 * phase), 1.0, 99.0);
      // The waves keep the factor between 0.4 and 1.6, so the rate stays positive.
      rx = rate * (1 + 0.45 * Wave(t, 23, phase) + 0.15 * Wave(t, 5, phase));
      tx = rate * 0.32 * (1 + 0.4 * Wave(t, 29, 3 * phase));
      load = cpu / 28;
    }
    // Independent of the waves, so totals only grow between reboots. A rate of 50 Mbps gives
    // 1375000 bytes per second. Offline nodes keep these totals too; it is their rates, load, used
    // memory and uptime text that are blanked.
    double avg = rate / 8 * 0.22;  // bytes per second on average
    int64_t month = MonthStart(unix), prev = PrevMonthStart(unix);
    // Counts from the month's start or the reboot, whichever is later, and since below reports the
    // same instant.
    double since_month = static_cast<double>(unix - std::max(month, boot));
    // Only a node that ran through the whole last month has figures for it.
    double last_month = boot <= prev ? static_cast<double>(month - prev) * (0.85 + static_cast<double>(h % 30) / 100) : 0;

    Json s;
    s["name"] = name;
    s["location"] = m.value("location", "");
    s["online4"] = !offline;
    s["online6"] = !offline && m.value("ipv6", false);
    s["uptime"] = offline ? std::string() : std::to_string(up / 86400) + " 天";
    s["load"] = Round(load, 2);
    s["network_rx"] = std::llround(rx);
    s["network_tx"] = std::llround(tx);
    s["network_in"] = std::llround(avg * static_cast<double>(up));
    s["network_out"] = std::llround(avg * 0.3 * static_cast<double>(up));
    s["cpu"] = Round(cpu, 1);
    s["memory_total"] = mem_total;
    s["memory_used"] = offline ? 0 : std::llround(mem_total * (0.42 + 0.08 * Wave(t, 300, phase)));
    s["swap_total"] = swap_total;
    s["swap_used"] = offline ? 0 : std::llround(swap_total * (0.05 + 0.03 * Wave(t, 900, phase)));
    s["hdd_total"] = hdd_total;
    // Grows by 3 for each full day up and falls back to the base at a reboot.
    s["hdd_used"] = hdd_used + (up / 86400) * 3;
    s["month_in"] = std::llround(avg * since_month);
    s["month_out"] = std::llround(avg * 0.3 * since_month);
    s["last_month_in"] = std::llround(avg * last_month);
    s["last_month_out"] = std::llround(avg * 0.3 * last_month);
    // Lets a reader tell a month without figures from one with zero traffic.
    s["has_last_month"] = boot <= prev;
    s["since"] = Rfc3339(std::max(month, boot));
    servers.push_back(std::move(s));
  }
  Json doc;
  doc["servers"] = std::move(servers);
  doc["updated"] = Rfc3339(unix);
  return doc;
}

}  // namespace devkit
