#pragma once
// Shared pieces of the tunnel tests: an engine that records its calls, private temp folders and a
// loopback listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  int listenFd = -1;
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
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(mixedPort));
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 8) != 0) {
      closeListener();
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
  }
  void closeListener() {
    if (listenFd >= 0) ::close(listenFd);
    listenFd = -1;
  }
};

// A private temp folder removed at the end of the test. Short, so socket paths fit.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/vt-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Peer userPeer(unsigned uid) { return Peer{std::to_string(uid), false, 0}; }
inline Peer myPeer() { return Peer{std::to_string(::geteuid()), ::geteuid() == 0, ::getpid()}; }

}  // namespace tunnel::testing
