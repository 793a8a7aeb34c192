/*
 * Answers the interface, counter and listener questions on Linux from getifaddrs, /sys and /proc.
 * Listeners are found by a join: the socket inodes among a process's open descriptors are matched
 * against the inode column of the kernel's TCP tables. Failed reads give empty or all-zero
 * results, so callers get no separate error.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tunnel/stats.h"

namespace tunnel {

std::vector<Interface> Interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // getifaddrs gives one entry per address, so a name can come up several times and is merged
    // into one Interface. The pointer is looked up anew each turn because push_back may move the
    // elements.
    Interface* it = nullptr;
    for (auto& i : out)
      if (i.Name == a->ifa_name) it = &i;
    if (!it) {
      out.push_back(Interface{a->ifa_name, false, false, {}});
      it = &out.back();
    }
    it->Up = it->Up || (a->ifa_flags & IFF_UP);
    it->Loopback = it->Loopback || (a->ifa_flags & IFF_LOOPBACK);
    // Comes after the flags, so an interface without a usable address is still listed with its
    // state.
    if (!a->ifa_addr || !a->ifa_netmask) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      it->IPv4.push_back(ntohl(sin->sin_addr.s_addr));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
        uint32_t v;
        std::memcpy(&v, sin6->sin6_addr.s6_addr + 12, 4);
        it->IPv4.push_back(ntohl(v));
      }
    }
  }
  ::freeifaddrs(list);
  return out;
}

namespace {

bool readCounter(const std::string& path, uint64_t& out) {
  std::ifstream f(path);
  std::string s;
  if (!(f >> s)) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first non-digit, so the end check rejects "12x"; a value beyond 64
  // bits fails through ec.
  return ec == std::errc() && p == s.data() + s.size();
}

// A name that stays one entry under /sys/class/net.
bool plainName(const std::string& n) {
  // IFNAMSIZ counts the terminating null, hence the strict comparison.
  return !n.empty() && n.size() < IFNAMSIZ && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

// The socket inodes open in a process ("socket:[123]" links under /proc/<pid>/fd).
std::set<uint64_t> socketInodes(int64_t pid) {
  std::set<uint64_t> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[64];
    // readlinkat writes no terminating null, so the returned length bounds the view. A target cut
    // off at 63 bytes is no loss, as socket links are far shorter.
    ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    std::string_view t(target, static_cast<size_t>(n));
    if (!t.starts_with("socket:[") || !t.ends_with("]")) continue;
    uint64_t ino = 0;
    // Drops the 8 characters of "socket:[" and the closing bracket: "socket:[123]" has 12
    // characters, so 3 remain from offset 8.
    t = t.substr(8, t.size() - 9);
    if (std::from_chars(t.data(), t.data() + t.size(), ino).ec == std::errc()) out.insert(ino);
  }
  ::closedir(d);
  return out;
}

// Local addresses that reach a listener from 127.0.0.1, as /proc/net/tcp{,6} write them.
bool loopbackOrAny(const std::string& hex) {
  if (hex == "00000000" || hex == "0100007F") return true;  // 0.0.0.0, 127.0.0.1 (little-endian words)
  if (hex == "00000000000000000000000000000000") return true;  // ::
  // ::ffff:0.0.0.0 and ::ffff:127.0.0.1
  return hex == "0000000000000000FFFF000000000000" || hex == "0000000000000000FFFF00000100007F";
}

void scanTable(const char* path, const std::set<uint64_t>& inodes, std::set<int>& out) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state != "0A") continue;  // LISTEN
    auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    uint64_t ino = 0;
    // The table lists sockets of other processes too; the inode is what ties a row to the one
    // asked about.
    if (std::from_chars(inode.data(), inode.data() + inode.size(), ino).ec != std::errc() || !inodes.contains(ino))
      continue;
    if (!loopbackOrAny(local.substr(0, colon))) continue;
    unsigned port = 0;
    const char* p = local.data() + colon + 1;
    // The port is hexadecimal with its high digits first, unlike the byte-swapped address before
    // it: "0100007F:1ED9" is port 7897.
    if (std::from_chars(p, local.data() + local.size(), port, 16).ec == std::errc() && port > 0 && port < 65536)
      out.insert(static_cast<int>(port));
  }
}

}  // namespace

IfRow ifRow(const std::string& name) {
  IfRow row;
  if (!plainName(name)) return row;
  std::string base = "/sys/class/net/" + name + "/statistics/";
  uint64_t rx = 0, tx = 0;
  // Both counters are read before the row is filled, so a failure on the second cannot leave a
  // half-filled row.
  if (!readCounter(base + "rx_bytes", rx) || !readCounter(base + "tx_bytes", tx)) return row;
  row.Found = true;
  row.InOctets = rx;
  row.OutOctets = tx;
  return row;
}

std::set<int> listenersOf(int64_t pid) {
  std::set<int> out;
  std::set<uint64_t> inodes = socketInodes(pid);
  if (inodes.empty()) return out;
  scanTable("/proc/net/tcp", inodes, out);
  scanTable("/proc/net/tcp6", inodes, out);
  return out;
}

std::set<int> loopbackListeners() { return listenersOf(::getpid()); }

}  // namespace tunnel
