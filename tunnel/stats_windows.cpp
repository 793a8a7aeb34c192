/*
 * Reads Windows' IP helper tables and reduces them to the tunnel's own types: adapters with their
 * IPv4 addresses, one adapter's byte counters, and the TCP ports a process listens on. Interfaces
 * and ifRow each fetch a fresh adapter list and name adapters by the same friendly name, so a name
 * from one can be passed to the other. A failed system call gives an empty or untouched result,
 * which callers cannot tell from nothing found.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tunnel/win_windows.h"
// The IP helper headers come after the Winsock ones.
#include <iphlpapi.h>
#include <netioapi.h>

#include <string>
#include <vector>

#include "tunnel/stats.h"

namespace tunnel {

namespace {

// The adapters with their unicast addresses; empty when the call fails.
std::vector<char> adapters() {
  ULONG size = 16384;
  std::vector<char> buf;
  // On overflow the call writes the needed length to size, and the next round allocates that much.
  // The tries are bounded because the list can grow between two calls.
  for (int i = 0; i < 4; i++) {
    buf.assign(size, 0);
    ULONG rc = GetAdaptersAddresses(AF_UNSPEC,
                                    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    // The entries link to each other by addresses inside this buffer, so it may be moved but not
    // copied.
    if (rc == ERROR_SUCCESS) return buf;
    if (rc != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

// The pointer is valid only as long as buf lives.
const IP_ADAPTER_ADDRESSES* first(const std::vector<char>& buf) {
  return buf.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data());
}

// GetIfEntry2Ex is not in every SDK's headers; it is looked up once, GetIfEntry2 standing in.
using GetIfEntry2ExFn = ULONG(WINAPI*)(int level, MIB_IF_ROW2* row);
constexpr int kMibIfEntryNormal = 0;

}  // namespace

std::vector<Interface> Interfaces() {
  std::vector<Interface> out;
  auto buf = adapters();
  for (auto* a = first(buf); a; a = a->Next) {
    Interface i;
    i.Name = a->FriendlyName ? win::Utf8(a->FriendlyName) : std::string();
    i.Up = a->OperStatus == IfOperStatusUp;
    i.Loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      if (sa->sa_family == AF_INET) {
        i.IPv4.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
      } else if (sa->sa_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
          uint32_t v;
          memcpy(&v, a6.s6_addr + 12, 4);
          i.IPv4.push_back(ntohl(v));
        }
      }
    }
    out.push_back(std::move(i));
  }
  return out;
}

IfRow ifRow(const std::string& name) {
  IfRow row;
  auto buf = adapters();
  NET_IFINDEX index = 0;
  for (auto* a = first(buf); a; a = a->Next)
    if (a->FriendlyName && win::Utf8(a->FriendlyName) == name) {
      // IfIndex is 0 on an adapter without IPv4, so the IPv6 index is used then.
      index = a->IfIndex ? a->IfIndex : a->Ipv6IfIndex;
      break;
    }
  if (index == 0) return row;
  MIB_IF_ROW2 r{};
  r.InterfaceIndex = index;
  static const auto ex =
      reinterpret_cast<GetIfEntry2ExFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"iphlpapi.dll"), "GetIfEntry2Ex")));
  ULONG rc = ex ? ex(kMibIfEntryNormal, &r) : GetIfEntry2(&r);
  if (rc != NO_ERROR) return row;
  row.Found = true;
  row.InOctets = r.InOctets;
  row.OutOctets = r.OutOctets;
  return row;
}

std::set<int> listenersOf(int64_t pid) {
  std::set<int> out;
  DWORD size = 16384;
  std::vector<char> buf;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  for (int i = 0; i < 4 && rc == ERROR_INSUFFICIENT_BUFFER; i++) {
    buf.assign(size, 0);
    rc = GetExtendedTcpTable(buf.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (rc != NO_ERROR) return out;
  auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
  for (DWORD i = 0; i < table->dwNumEntries; i++) {
    const auto& row = table->table[i];
    if (static_cast<int64_t>(row.dwOwningPid) != pid) continue;
    if (row.dwLocalAddr != 0 && row.dwLocalAddr != htonl(INADDR_LOOPBACK)) continue;
    // The port sits in the low 16 bits in network order: 8080 (0x1F90) reads as 0x901F before the
    // swap.
    out.insert(ntohs(static_cast<u_short>(row.dwLocalPort)));
  }
  return out;
}

std::set<int> loopbackListeners() { return listenersOf(static_cast<int64_t>(GetCurrentProcessId())); }

}  // namespace tunnel
