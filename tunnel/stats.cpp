/*
 * Picks the tunnel and physical adapters out of an interface list, converts octet counters and
 * polls for a newly opened port. It works only on values and callbacks handed in, so a test can
 * supply made-up lists and a pause that does not wait.
 */
#include "tunnel/stats.h"

#include "internal/ascii.h"

namespace tunnel {

namespace {

bool linkLocal(uint32_t ip) { return (ip >> 16) == ((169u << 8) | 254u); }

}  // namespace

bool isTunnel(const std::string& name) {
  std::string n = internal::AsciiLower(name);
  return n.starts_with("vornapp") || n.find("wintun") != std::string::npos ||
         n.find("loopback") != std::string::npos;
}

std::string tunnelInterface(const std::vector<Interface>& list) {
  for (const auto& i : list)
    if (i.Up && internal::AsciiLower(i.Name).starts_with("vornapp")) return i.Name;
  return "vornapp";
}

std::string physicalInterface(const std::vector<Interface>& list) {
  for (const auto& i : list) {
    if (!i.Up || i.Loopback || isTunnel(i.Name)) continue;
    for (uint32_t ip : i.IPv4)
      if (!linkLocal(ip)) return i.Name;
  }
  return {};
}

std::pair<uint64_t, uint64_t> counters64(const IfRow& row) { return {row.InOctets, row.OutOctets}; }

std::pair<uint32_t, uint32_t> Counters(const IfRow& row) {
  return {static_cast<uint32_t>(row.InOctets), static_cast<uint32_t>(row.OutOctets)};
}

int mixedPort(const std::set<int>& before, int wanted, const std::function<std::set<int>()>& listeners,
              const std::function<void(std::chrono::milliseconds)>& pause) {
  for (int attempt = 0; attempt < 20; attempt++) {
    std::set<int> now = listeners();
    if (wanted > 0 && now.contains(wanted)) return wanted;
    // A set iterates in ascending order, so the lowest new port wins. This also ends the search
    // while a wanted port is still missing.
    for (int p : now)
      if (!before.contains(p)) return p;
    if (attempt < 19) pause(std::chrono::milliseconds(100));
  }
  return 0;
}

}  // namespace tunnel
