#pragma once
// Shared pieces of the tunnel tests: an engine that records its calls, private temp folders and a
// loopback listener.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tunnel/win_windows.h"
// afunix.h needs the Winsock types above.
#include <afunix.h>
#include <process.h>
#include <sddl.h>

#include <random>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/format.h"
#include "tunnel/state.h"

namespace tunnel::testing {

// An engine that writes down each call and fails the ones named in fail.
class RecordingEngine : public Engine {
 public:
  std::vector<std::string> calls;
  std::map<std::string, std::string> fail;  // call name → error text
  // Connect opens a real loopback listener, as the engine's mixed inbound does for "both".
  bool listenOnConnect = false;
  int mixedPort = 0;
  intptr_t listenFd = -1;
  std::mutex mu;

  ~RecordingEngine() override { closeListener(); }

  std::vector<std::string> Calls() {
    std::lock_guard l(mu);
    return calls;
  }
  void Clear() {
    std::lock_guard l(mu);
    calls.clear();
  }

  Result<> Load() override { return rec("Load", ""); }
  Result<> SetDebug(bool on) override { return rec("SetDebug", on ? "true" : "false"); }
  Result<> SetAppDirectory(std::string_view f) override { return rec("SetAppDirectory", std::string(f)); }
  Result<> SetAllowIPv6(bool a) override { return rec("SetAllowIPv6", a ? "true" : "false"); }
  Result<> SetMixedInboundPort(int32_t p) override {
    mixedPort = p;
    return rec("SetMixedInboundPort", std::to_string(p));
  }
  Result<> SetTagAndMode(std::string_view t, std::string_view m) override {
    return rec("SetTagAndMode", std::string(t) + "," + std::string(m));
  }
  Result<> Connect(int32_t f) override {
    auto r = rec("Connect", std::to_string(f));
    if (r && listenOnConnect) openListener();
    return r;
  }
  Result<> Disconnect() override {
    closeListener();
    return rec("Disconnect", "");
  }
  Result<> SetRules(const core::Rules& r) override {
    std::string s;
    for (const auto& d : r.DirectDomains) s += d + ";";
    return rec("SetRules", s);
  }
  Result<> OnNetworkChange() override { return rec("OnNetworkChange", ""); }

  // The port the listener got (the wanted one, or an ephemeral one for 0).
  int boundPort = 0;

 private:
  Result<> rec(const std::string& name, const std::string& arg) {
    std::lock_guard l(mu);
    calls.push_back(arg.empty() ? name : name + "(" + arg + ")");
    if (auto it = fail.find(name); it != fail.end()) return internal::Fail(it->second);
    return {};
  }
  void openListener() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    listenFd = s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
    int len;
#else
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len;
#endif
    if (listenFd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(mixedPort));
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 8) != 0) {
      closeListener();
      return;
    }
    len = sizeof a;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
  }
  void closeListener() {
#ifdef _WIN32
    if (listenFd >= 0) ::closesocket(static_cast<SOCKET>(listenFd));
#else
    if (listenFd >= 0) ::close(static_cast<int>(listenFd));
#endif
    listenFd = -1;
  }
};

// A private temp folder removed at the end of the test. Short, so socket paths fit.
class TempDir {
 public:
#ifdef _WIN32
  TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100 && path_.empty(); i++) {
      auto p = std::filesystem::temp_directory_path() / ("vt-" + std::to_string(rd() % 1000000));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = win::Utf8(p.wstring());
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(path_)), ec);
  }
  std::string operator/(const std::string& name) const {
    std::string native = name;
    for (char& c : native)
      if (c == '/') c = '\\';
    return path_ + "\\" + native;
  }
#else
  TempDir() {
    std::string pattern = "/tmp/vt-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
#endif
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Under Wine 8 the system's TCP table names process 0 as the owner of every socket, so no listener is
// found by its process there.
inline constexpr const char* kWineOwnsNoSockets = "Wine gives process 0 as the owner of every TCP socket";

#ifdef _WIN32
// The user SID of this process's token, as Peer::User has it on Windows.
inline std::string myUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buf(size ? size : 1);
  std::string out;
  LPWSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
    out = win::Utf8(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}
// A user that is not this process's.
inline std::string otherUser() { return "S-1-5-21-1000-2000-3000-1001"; }
inline Peer myPeer() { return Peer{myUser(), false, static_cast<int64_t>(_getpid())}; }

// True under Wine, which cannot show some of what the tests look at.
inline bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Why AF_UNIX sockets cannot be tested here, or "" when they can. Wine 8 has no AF_UNIX sockets.
inline std::string noUnixSockets() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s != INVALID_SOCKET) {
    ::closesocket(s);
    return "";
  }
  return "socket(AF_UNIX) fails with error " + std::to_string(WSAGetLastError()) +
         " (Wine 8 has no AF_UNIX sockets: WSAEAFNOSUPPORT, 10047)";
}
#else
inline std::string myUser() { return std::to_string(::geteuid()); }
inline std::string otherUser() { return std::to_string(::geteuid() + 1); }
inline Peer userPeer(unsigned uid) { return Peer{std::to_string(uid), false, 0}; }
inline Peer myPeer() { return Peer{std::to_string(::geteuid()), ::geteuid() == 0, ::getpid()}; }
inline std::string noUnixSockets() { return ""; }
inline bool underWine() { return false; }
#endif

}  // namespace tunnel::testing
