// The IP helper readers on Windows, against the system's own tables.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "tunnel/stats.h"

namespace tunnel {
namespace {

// A TCP listener on addr and a port of its own, closed at the end.
class Listening {
 public:
  explicit Listening(const char* addr) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a.sin_addr);
    int len = sizeof a;
    if (s_ != INVALID_SOCKET && bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s_, 4) == 0 &&
        getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~Listening() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  int port() const { return port_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST(StatsWindows, InterfacesListTheLoopbackWithItsAddress) {
  auto list = Interfaces();
  const Interface* loop = nullptr;
  for (const auto& i : list)
    if (i.Loopback) loop = &i;
  ASSERT_NE(loop, nullptr) << "no loopback among " << list.size() << " interfaces";
  EXPECT_FALSE(loop->Name.empty());
  ASSERT_FALSE(loop->IPv4.empty());
  EXPECT_EQ(loop->IPv4.front(), 0x7f000001u);
  // The loopback is never taken for the physical interface.
  EXPECT_NE(physicalInterface(list), loop->Name);

  EXPECT_TRUE(ifRow(loop->Name).Found) << loop->Name;
  for (const char* bad : {"no-such-if0", ""}) {
    IfRow r = ifRow(bad);
    EXPECT_FALSE(r.Found) << bad;
    EXPECT_EQ(r.InOctets, 0u);
    EXPECT_EQ(r.OutOctets, 0u);
  }
}

TEST(StatsWindows, ListenersOfThisProcessOnLoopbackAndTheAnyAddress) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
    GTEST_SKIP() << "Wine gives process 0 as the owner of every TCP socket";
  Listening loop("127.0.0.1"), any("0.0.0.0");
  ASSERT_GT(loop.port(), 0);
  ASSERT_GT(any.port(), 0);
  auto ports = loopbackListeners();
  EXPECT_TRUE(ports.contains(loop.port()));
  EXPECT_TRUE(ports.contains(any.port()));
  // Another process's table is not this one's.
  EXPECT_TRUE(listenersOf(999999999).empty());
}

}  // namespace
}  // namespace tunnel
