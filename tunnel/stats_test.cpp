/*
 * Checks the interface picks and the port search on made-up data, and on Linux the readers against
 * the running system. The system tests rely on what they can count on or create themselves: the
 * loopback interface and sockets opened by the test process. The port search gets a scripted
 * listener callback and a pause that only counts, so it runs without waiting.
 */
#include "tunnel/stats.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tunnel {
namespace {

// Returns host order, the form that Interface::IPv4 holds and the link-local check expects.
uint32_t ip(const char* s) {
  in_addr a{};
  inet_pton(AF_INET, s, &a);
  return ntohl(a.s_addr);
}

TEST(Stats, InterfacePicks) {
  // Order matters: each entry ahead of wlan0 fails a different condition of the physical pick, and
  // eth2 shows that the first match wins. wlan0 also has a link-local address first, so the search
  // must go on to its second one.
  std::vector<Interface> list = {
      {"lo", true, true, {ip("127.0.0.1")}},
      {"VornApp9", false, false, {ip("198.18.0.1")}},  // down
      {"vornapp0", true, false, {ip("198.18.0.1")}},
      {"docker-Loopback", true, false, {ip("172.17.0.1")}},
      {"wg-wintun", true, false, {ip("10.0.0.2")}},
      {"eth0", true, false, {ip("169.254.3.4")}},  // link-local only
      {"eth1", false, false, {ip("192.168.1.5")}},  // down
      {"usb0", true, false, {}},                     // no IPv4 address
      {"wlan0", true, false, {ip("169.254.9.9"), ip("10.1.2.3")}},
      {"eth2", true, false, {ip("192.168.7.7")}},
  };
  EXPECT_EQ(tunnelInterface(list), "vornapp0");
  EXPECT_EQ(physicalInterface(list), "wlan0");
  EXPECT_EQ(tunnelInterface({{"eth0", true, false, {}}}), "vornapp");
  EXPECT_EQ(physicalInterface({{"lo", true, true, {ip("127.0.0.1")}}}), "");

  struct {
    const char* name;
    bool tunnel;
  } names[] = {{"vornapp0", true},  {"VORNAPP", true},       {"my-Wintun-1", true}, {"Loopback Pseudo", true},
               {"eth0", false},     {"xvornapp", false},     {"wlan0", false}};
  for (const auto& n : names) EXPECT_EQ(isTunnel(n.name), n.tunnel) << n.name;
}

// The Linux readers (/proc and /sys); stats_windows_test.cpp has the IP helper's.
#ifndef _WIN32
TEST(Stats, RealInterfacesAndCounters) {
  auto list = Interfaces();
  bool sawLo = false;
  for (const auto& i : list)
    if (i.Name == "lo") {
      sawLo = true;
      EXPECT_TRUE(i.Loopback);
      ASSERT_FALSE(i.IPv4.empty());
      EXPECT_EQ(i.IPv4.front(), ip("127.0.0.1"));
    }
  // Without this, a list lacking "lo" would skip the checks in the loop and pass.
  ASSERT_TRUE(sawLo);
  IfRow lo = ifRow("lo");
  EXPECT_TRUE(lo.Found);
  // "lo/../lo" would lead back to the real loopback statistics if slashes were let through, so it
  // proves that the name is checked before a path is built.
  for (const char* bad : {"no-such-if0", "..", "lo/../lo", ""}) {
    IfRow r = ifRow(bad);
    EXPECT_FALSE(r.Found) << bad;
    EXPECT_EQ(r.InOctets, 0u);
  }
  // Both values exceed 32 bits, so the narrowed pair keeps just the low halves, 5 and 7.
  IfRow big{true, 0x1'0000'0005ull, 0xFFFF'FFFF'0000'0007ull};
  EXPECT_EQ(counters64(big), std::make_pair(uint64_t{0x1'0000'0005ull}, uint64_t{0xFFFF'FFFF'0000'0007ull}));
  EXPECT_EQ(Counters(big), std::make_pair(uint32_t{5}, uint32_t{7}));
}

// The port stays zero, so bind picks a free one and portOf has to ask for it afterwards. The
// caller closes the returned descriptor; -1 means that bind or listen failed.
int listenOn(int family, const char* addr) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, addr, &a->sin6_addr);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

TEST(Stats, LoopbackListenersOfThisProcess) {
  int loop = listenOn(AF_INET, "127.0.0.1");
  int any = listenOn(AF_INET, "0.0.0.0");
  ASSERT_GE(loop, 0);
  ASSERT_GE(any, 0);
  // May be -1 on a machine without IPv6, which is why its checks are conditional while the two
  // IPv4 sockets are required.
  int v6only = listenOn(AF_INET6, "::1");  // cannot be reached at 127.0.0.1
  // The sockets must still be open here, since ports are found through the process's open
  // descriptors.
  auto ports = loopbackListeners();
  EXPECT_TRUE(ports.contains(portOf(loop)));
  EXPECT_TRUE(ports.contains(portOf(any)));
  if (v6only >= 0) {
    EXPECT_FALSE(ports.contains(portOf(v6only)));
  }
  // Another process's table is not this one's.
  EXPECT_TRUE(listenersOf(999999999).empty());
  ::close(loop);
  ::close(any);
  if (v6only >= 0) ::close(v6only);
}

#endif

TEST(Stats, MixedPortSearch) {
  int pauses = 0;
  auto pause = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 100);
    pauses++;
  };
  int reads = 0;
  // The first two readings show only port 80, the third adds 7897 and 9000. That makes two misses
  // and so two pauses.
  auto appearsLate = [&] { return ++reads < 3 ? std::set<int>{80} : std::set<int>{80, 7897, 9000}; };
  EXPECT_EQ(mixedPort({80}, 9000, appearsLate, pause), 9000);  // the wanted one, once it shows
  EXPECT_EQ(pauses, 2);
  // Starts the script over; otherwise the new ports would be there at the first reading.
  reads = 0;
  EXPECT_EQ(mixedPort({80}, 0, appearsLate, pause), 7897);  // the first new one
  pauses = 0;
  // Port 80 was there before and 7000 does not appear, so all 20 readings miss; the last is not
  // followed by a pause, leaving 19.
  EXPECT_EQ(mixedPort({80}, 7000, [] { return std::set<int>{80}; }, pause), 0);
  EXPECT_EQ(pauses, 19);
}

}  // namespace
}  // namespace tunnel
