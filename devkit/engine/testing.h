#pragma once
// Test helpers around the development engine: a loopback HTTP server, the engine's text counts and
// the environment.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <stdlib.h>
// Empty words left from 16-bit Windows; tests use them as names.
#undef near
#undef far

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>
#else
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "internal/ascii.h"

#ifdef _WIN32
// Debian's cpp-httplib keeps its code in a Linux library, so the Windows tests get a small loopback
// server of their own with the part of its interface they use: exact paths, one request per
// connection, bodies with a Content-Length.
namespace devkit::testing::loopback {

struct Request {
  std::string method, path, body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, whatever its letter case; "" when there is none.
  std::string get_header_value(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (internal::EqualFold(k, name)) return v;
    return "";
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  void set_header(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
  void set_content(const std::string& content, const std::string& type) {
    body = content;
    headers.emplace_back("Content-Type", type);
  }
};

using Handler = std::function<void(const Request&, Response&)>;

class Server {
 public:
  void Get(const std::string& path, Handler h) { routes_[{"GET", path}] = std::move(h); }
  void Post(const std::string& path, Handler h) { routes_[{"POST", path}] = std::move(h); }
  void Delete(const std::string& path, Handler h) { routes_[{"DELETE", path}] = std::move(h); }

  // Listens on host and a free port; the port, or -1.
  int bind_to_any_port(const std::string& host) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    int len = sizeof a;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 128) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return -1;
    return ntohs(a.sin_port);
  }

  // Serves until stop.
  bool listen_after_bind() {
    running_ = true;
    for (;;) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) break;  // stop closed the listener
      std::lock_guard lock(mu_);
      Conn& conn = conns_.emplace_back();
      conn.sock = c;
      conn.thread = std::thread([this, &conn] {
        serve(conn.sock);
        std::lock_guard lock(mu_);
        closesocket(conn.sock);
        conn.sock = INVALID_SOCKET;
      });
    }
    std::lock_guard lock(mu_);
    for (auto& c : conns_)
      if (c.sock != INVALID_SOCKET) shutdown(c.sock, SD_BOTH);
    return true;
  }

  bool is_running() const { return running_; }

  // Closing the listener ends the accept loop, which then ends the open connections.
  void stop() { closesocket(listener_); }

  ~Server() {
    for (auto& c : conns_)
      if (c.thread.joinable()) c.thread.join();
  }

 private:
  struct Conn {
    SOCKET sock = INVALID_SOCKET;
    std::thread thread;
  };

  static bool readMore(SOCKET s, std::string& buf) {
    char chunk[4096];
    int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }

  static const char* reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 201: return "Created";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 404: return "Not Found";
      default: return "Status";
    }
  }

  void serve(SOCKET s) {
    std::string buf;
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
      if (buf.size() > 65536 || !readMore(s, buf)) return;
    Request req;
    size_t lineEnd = buf.find("\r\n");
    std::string line = buf.substr(0, lineEnd);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return;
    req.method = line.substr(0, sp1);
    req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.path.substr(0, req.path.find('?'));
    size_t length = 0;
    for (size_t pos = lineEnd + 2; pos < end;) {
      size_t e = buf.find("\r\n", pos);
      std::string h = buf.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string value = h.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      req.headers.emplace_back(h.substr(0, colon), value);
    }
    if (std::string cl = req.get_header_value("Content-Length"); !cl.empty()) length = std::stoul(cl);
    req.body = buf.substr(end + 4);
    while (req.body.size() < length)
      if (!readMore(s, req.body)) return;
    req.body.resize(length);

    Response res;
    auto route = routes_.find({req.method, req.path});
    if (route == routes_.end())
      res.status = 404;
    else
      route->second(req, res);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (req.method != "HEAD") out += res.body;
    for (size_t sent = 0; sent < out.size();) {
      int n = send(s, out.data() + sent, static_cast<int>(out.size() - sent), 0);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    shutdown(s, SD_SEND);
    // Wait for the client to close its side, so the response is never cut short by a reset.
    char drain[256];
    while (recv(s, drain, sizeof drain, 0) > 0) {
    }
  }

  std::map<std::pair<std::string, std::string>, Handler> routes_;
  SOCKET listener_ = INVALID_SOCKET;
  std::atomic<bool> running_{false};
  std::mutex mu_;
  std::list<Conn> conns_;
};

}  // namespace devkit::testing::loopback

// The tests name the server's types as cpp-httplib spells them.
namespace httplib = devkit::testing::loopback;
#endif

namespace devkit::testing {

// Sets an environment variable of this process.
inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// An HTTP server on 127.0.0.1 with a port of its own, serving from a thread until destroyed.
class LoopbackServer {
 public:
  httplib::Server http;

  // Call after the handlers are set.
  void Start() {
#ifdef _WIN32
    port_ = http.bind_to_any_port("127.0.0.1");
#else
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
#endif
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

#ifdef _WIN32
// The loaded engine; one process loads one, so its file name finds it.
inline void* engineExport(const char* path, const char* name) {
  std::string file = path;
  file = file.substr(file.find_last_of("/\\") + 1);
  HMODULE h = GetModuleHandleA(file.c_str());
  return h ? reinterpret_cast<void*>(GetProcAddress(h, name)) : nullptr;
}
#else
inline void* engineExport(const char* path, const char* name) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void* sym = dlsym(h, name);
  dlclose(h);  // the binding's own load keeps the library in place
  return sym;
}
#endif

// Asks the development engine at path (already loaded) how its returned texts fared.
inline TextCounts EngineTextCounts(const char* path) {
  TextCounts c;
  using Fn = void (*)(int64_t*, int64_t*, int64_t*);
  if (auto fn = reinterpret_cast<Fn>(engineExport(path, "vorn_dev_TextCounts"))) fn(&c.outstanding, &c.released, &c.foreign);
  return c;
}

// Calls a development export that returns a text (such as "vorn_GetTunnelNetworkSettings") and
// releases the text the way the binding does.
inline std::string EngineText(const char* path, const char* exportName) {
  using Get = char* (*)();
  using Free = void (*)(char*);
  if (!engineExport(path, "vorn_FreeCString")) return "(engine not loaded)";
  auto get = reinterpret_cast<Get>(engineExport(path, exportName));
  auto release = reinterpret_cast<Free>(engineExport(path, "vorn_FreeCString"));
  std::string out = "(no such export)";
  if (get && release) {
    char* p = get();
    out = p ? p : "";
    release(p);
  }
  return out;
}

// A loopback port that was free a moment ago.
inline int FreePort() {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int len;
#else
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  socklen_t len;
#endif
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
#ifdef _WIN32
  closesocket(fd);
#else
  close(fd);
#endif
  return port;
}

}  // namespace devkit::testing
