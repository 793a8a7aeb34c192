#pragma once
// Test helpers around the development engine: a loopback HTTP server and the engine's text counts.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace devkit::testing {

// An HTTP server on 127.0.0.1 with a port of its own, serving from a thread until destroyed.
class LoopbackServer {
 public:
  httplib::Server http;

  // Call after the handlers are set.
  void Start() {
    http.set_tcp_nodelay(true);  // no Nagle pause between header and body writes
    int sock = -1;
    http.set_socket_options([&sock](int fd) {
      int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      sock = fd;
    });
    port_ = http.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of 5; parallel clients would wait for SYN retries.
    if (sock >= 0) listen(sock, 128);
    thread_ = std::thread([this] { http.listen_after_bind(); });
  }
  ~LoopbackServer() {
    if (!thread_.joinable()) return;
    // stop() only reaches a server that has begun listening.
    for (int i = 0; i < 500 && !http.is_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    http.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = -1;
  std::thread thread_;
};

struct TextCounts {
  int64_t outstanding = -1, released = -1, foreign = -1;
};

// Asks the development engine at path (already loaded) how its returned texts fared.
inline TextCounts EngineTextCounts(const char* path) {
  TextCounts c;
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return c;
  using Fn = void (*)(int64_t*, int64_t*, int64_t*);
  if (auto fn = reinterpret_cast<Fn>(dlsym(h, "vorn_dev_TextCounts"))) fn(&c.outstanding, &c.released, &c.foreign);
  dlclose(h);
  return c;
}

// Calls a development export that returns a text (such as "vorn_GetTunnelNetworkSettings") and
// releases the text the way the binding does.
inline std::string EngineText(const char* path, const char* exportName) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return "(engine not loaded)";
  using Get = char* (*)();
  using Free = void (*)(char*);
  auto get = reinterpret_cast<Get>(dlsym(h, exportName));
  auto release = reinterpret_cast<Free>(dlsym(h, "vorn_FreeCString"));
  std::string out = "(no such export)";
  if (get && release) {
    char* p = get();
    out = p ? p : "";
    release(p);
  }
  dlclose(h);
  return out;
}

// A loopback port that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace devkit::testing
