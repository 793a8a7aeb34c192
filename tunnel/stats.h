#pragma once
// Network interfaces, their octet counters and this process's loopback listeners, as the helper and
// the host's status poll read them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tunnel {

// One network interface as the system lists it.
struct Interface {
  std::string Name;
  bool Up = false;
  bool Loopback = false;
  // IPv4 addresses that come with a network mask (IPv4-mapped IPv6 addresses included), in host order.
  std::vector<uint32_t> IPv4;
};

// The interfaces in the order in which the system lists them.
std::vector<Interface> Interfaces();

// Names are compared in lower case: "vornapp…", "…wintun…" or "…loopback…".
bool isTunnel(const std::string& name);
// The first up interface whose name begins with "vornapp"; "vornapp" when there is none.
std::string tunnelInterface(const std::vector<Interface>& list);
// The first up interface that is no loopback, no tunnel, and has an IPv4 address outside
// 169.254.0.0/16; empty when there is none.
std::string physicalInterface(const std::vector<Interface>& list);

// The statistics row of an interface: its received and sent octet counters.
struct IfRow {
  bool Found = false;
  uint64_t InOctets = 0;
  uint64_t OutOctets = 0;
};
// Looks the interface up by name; an unknown name (or a failed read) gives an all-zero row.
IfRow ifRow(const std::string& name);
// The two counters in full.
std::pair<uint64_t, uint64_t> counters64(const IfRow& row);
// The low 32 bits of the two counters; the host's poll takes differences modulo 2^32.
std::pair<uint32_t, uint32_t> Counters(const IfRow& row);

// TCP ports on which the process listens on 0.0.0.0 or 127.0.0.1 (Linux also counts the IPv6
// any-address and IPv4-mapped forms of those); empty when the tables cannot be read.
std::set<int> listenersOf(int64_t pid);
std::set<int> loopbackListeners();

// Up to 20 readings of listeners, a pause after each miss: the wanted port once it is listening,
// else the first port that is not among before; 0 when neither shows up.
int mixedPort(const std::set<int>& before, int wanted, const std::function<std::set<int>()>& listeners,
              const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace tunnel
