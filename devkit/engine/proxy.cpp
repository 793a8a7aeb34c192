#include "devkit/engine/proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "devkit/engine/log.h"
#include "internal/format.h"

namespace devkit::engine {

using internal::Fail;
using internal::Sprintf;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto dialTimeout = std::chrono::seconds(10);
constexpr auto headTimeout = std::chrono::seconds(30);
constexpr size_t maxHead = 64 * 1024;

// Waits until fd is ready for events, the wake pipe fires or the deadline passes.
bool waitFor(int fd, short events, int wake, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int n = poll(p, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

bool sendAll(int fd, std::string_view data, int wake) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, wake, Clock::now() + headTimeout)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads exactly n bytes.
bool readExact(int fd, char* out, size_t n, int wake) {
  auto deadline = Clock::now() + headTimeout;
  while (n > 0) {
    if (!waitFor(fd, POLLIN, wake, deadline)) return false;
    ssize_t got = recv(fd, out, n, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Dialed {
  int fd = -1;
  int err = 0;         // errno of the last failure
  bool resolve = false;  // the name did not resolve
};

// Opens a TCP connection to host:port; IPv6 only when allowed.
Dialed dial(const std::string& host, const std::string& port, bool allowIPv6, int wake) {
  Dialed d;
  addrinfo hints{};
  hints.ai_family = allowIPv6 ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
    d.resolve = true;
    return d;
  }
  auto deadline = Clock::now() + dialTimeout;
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      d.err = errno;
      continue;
    }
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      if (waitFor(fd, POLLOUT, wake, deadline)) {
        int soerr = 0;
        socklen_t len = sizeof soerr;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        rc = soerr == 0 ? 0 : -1;
        errno = soerr;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (rc == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      d.fd = fd;
      break;
    }
    d.err = errno;
    close(fd);
  }
  freeaddrinfo(list);
  return d;
}

// Copies both ways until both sides have closed, either side fails or the proxy stops.
void relay(int a, int b, int wake) {
  bool aOpen = true, bOpen = true;  // still reading from a / from b
  char buf[16384];
  while (aOpen || bOpen) {
    pollfd p[3] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0}, {b, static_cast<short>(bOpen ? POLLIN : 0), 0},
                   {wake, POLLIN, 0}};
    int n = poll(p, 3, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[2].revents) return;
    auto pump = [&](int from, int to, bool& open, short revents) {
      if (!open || !revents) return true;
      ssize_t got = recv(from, buf, sizeof buf, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      if (got <= 0) {
        open = false;
        shutdown(to, SHUT_WR);
        return got == 0;
      }
      return sendAll(to, std::string_view(buf, static_cast<size_t>(got)), wake);
    };
    if (!pump(a, b, aOpen, p[0].revents)) return;
    if (!pump(b, a, bOpen, p[1].revents)) return;
  }
}

// SOCKS5 reply code for a failed dial.
char socksCode(const Dialed& d) {
  if (d.resolve) return 4;
  switch (d.err) {
    case ECONNREFUSED: return 5;
    case ENETUNREACH: return 3;
    case EHOSTUNREACH:
    case ETIMEDOUT: return 4;
    default: return 1;
  }
}

// The version byte has been read already.
void serveSocks(int fd, bool allowIPv6, int wake) {
  char count;
  if (!readExact(fd, &count, 1, wake)) return;
  std::string methods(static_cast<unsigned char>(count), '\0');
  if (!readExact(fd, methods.data(), methods.size(), wake)) return;
  if (methods.find('\0') == std::string::npos) {
    sendAll(fd, std::string("\x05\xff", 2), wake);  // only "no authentication" is offered
    return;
  }
  if (!sendAll(fd, std::string("\x05\x00", 2), wake)) return;
  char req[4];
  if (!readExact(fd, req, 4, wake) || req[0] != 5) return;
  auto reply = [&](char code) {
    std::string r("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    r[1] = code;
    return sendAll(fd, r, wake);
  };
  std::string host;
  bool v6 = false;
  switch (req[3]) {
    case 1: {
      unsigned char a[4];
      if (!readExact(fd, reinterpret_cast<char*>(a), 4, wake)) return;
      host = Sprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
      break;
    }
    case 3: {
      unsigned char len;
      if (!readExact(fd, reinterpret_cast<char*>(&len), 1, wake)) return;
      host.resize(len);
      if (!readExact(fd, host.data(), len, wake)) return;
      break;
    }
    case 4: {
      char a[16];
      if (!readExact(fd, a, 16, wake)) return;
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(AF_INET6, a, text, sizeof text);
      host = text;
      v6 = true;
      break;
    }
    default:
      reply(8);  // address type not supported
      return;
  }
  unsigned char portBytes[2];
  if (!readExact(fd, reinterpret_cast<char*>(portBytes), 2, wake)) return;
  int port = portBytes[0] << 8 | portBytes[1];
  if (req[1] != 1) {
    reply(7);  // only CONNECT
    return;
  }
  if (v6 && !allowIPv6) {
    reply(2);
    return;
  }
  Dialed up = dial(host, std::to_string(port), allowIPv6, wake);
  if (up.fd < 0) {
    Log(Level::Debug, Sprintf("socks: %s:%d: %s", host, port, up.resolve ? "no such host" : std::strerror(up.err)));
    reply(socksCode(up));
    return;
  }
  if (reply(0)) relay(fd, up.fd, wake);
  close(up.fd);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// host:port, [v6]:port or host (with the default port).
bool splitHostPort(std::string_view hp, std::string_view defPort, std::string& host, std::string& port) {
  if (hp.starts_with('[')) {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return false;
    host = std::string(hp.substr(1, end - 1));
    std::string_view rest = hp.substr(end + 1);
    if (rest.empty()) {
      port = std::string(defPort);
    } else if (rest.starts_with(':')) {
      port = std::string(rest.substr(1));
    } else {
      return false;
    }
  } else {
    size_t colon = hp.rfind(':');
    if (colon == std::string_view::npos) {
      host = std::string(hp);
      port = std::string(defPort);
    } else {
      host = std::string(hp.substr(0, colon));
      port = std::string(hp.substr(colon + 1));
    }
  }
  return !host.empty() && !port.empty();
}

void httpError(int fd, int wake, const char* status) {
  sendAll(fd, Sprintf("HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status), wake);
}

void serveHTTP(int fd, std::string buffered, bool allowIPv6, int wake) {
  auto deadline = Clock::now() + headTimeout;
  size_t end;
  while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
    if (buffered.size() > maxHead) return httpError(fd, wake, "431 Request Header Fields Too Large");
    if (!waitFor(fd, POLLIN, wake, deadline)) return;
    char buf[4096];
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    buffered.append(buf, static_cast<size_t>(got));
  }
  std::string head = buffered.substr(0, end + 2);  // keeps the last header's line break
  std::string rest = buffered.substr(end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string_view line(head.data(), lineEnd);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return httpError(fd, wake, "400 Bad Request");
  std::string method(line.substr(0, sp1));
  std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string version(line.substr(sp2 + 1));
  std::string host, port;

  if (method == "CONNECT") {
    if (!splitHostPort(target, "443", host, port)) return httpError(fd, wake, "400 Bad Request");
    if (host.find(':') != std::string::npos && !allowIPv6) return httpError(fd, wake, "403 Forbidden");
    Dialed up = dial(host, port, allowIPv6, wake);
    if (up.fd < 0) return httpError(fd, wake, "502 Bad Gateway");
    if (sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n", wake) &&
        (rest.empty() || sendAll(up.fd, rest, wake)))
      relay(fd, up.fd, wake);
    close(up.fd);
    return;
  }

  // Plain HTTP: the target must be an absolute http:// address.
  if (!lower(target).starts_with("http://")) return httpError(fd, wake, "400 Bad Request");
  std::string_view afterScheme = std::string_view(target).substr(7);
  size_t slash = afterScheme.find_first_of("/?");
  std::string_view authority = afterScheme.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "/" : std::string(afterScheme.substr(slash));
  if (path.starts_with('?')) path = "/" + path;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!splitHostPort(authority, "80", host, port)) return httpError(fd, wake, "400 Bad Request");
  if (host.find(':') != std::string::npos && !allowIPv6) return httpError(fd, wake, "403 Forbidden");

  // One request per upstream connection: hop-by-hop headers dropped, the upstream told to close.
  std::string out = method + " " + path + " " + version + "\r\n";
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string_view h(head.data() + pos, e - pos);
    pos = e + 2;
    std::string name = lower(h.substr(0, h.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" || name == "keep-alive")
      continue;
    out.append(h).append("\r\n");
  }
  out += "Connection: close\r\n\r\n";
  Dialed up = dial(host, port, allowIPv6, wake);
  if (up.fd < 0) return httpError(fd, wake, "502 Bad Gateway");
  if (sendAll(up.fd, out + rest, wake)) relay(fd, up.fd, wake);
  close(up.fd);
}

}  // namespace

internal::Result<std::unique_ptr<MixedProxy>> MixedProxy::Start(int port, std::shared_ptr<std::atomic<bool>> allowIPv6) {
  if (port < 0 || port > 65535) return Fail(Sprintf("invalid port %d", port));
  std::unique_ptr<MixedProxy> p(new MixedProxy);
  p->allowIPv6_ = std::move(allowIPv6);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, std::strerror(errno)));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    std::string why = std::strerror(errno);
    close(fd);
    return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, why));
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  p->port_ = ntohs(addr.sin_port);
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::string why = std::strerror(errno);
    close(fd);
    return Fail("proxy: " + why);
  }
  p->listenFd_ = fd;
  p->wakeRead_ = pipefd[0];
  p->wakeWrite_ = pipefd[1];
  p->acceptThread_ = std::thread([raw = p.get()] { raw->acceptLoop(); });
  Log(Level::Info, Sprintf("mixed proxy listening on 127.0.0.1:%d", p->port_));
  return p;
}

MixedProxy::~MixedProxy() {
  if (wakeWrite_ >= 0) {
    char c = 1;
    ssize_t ignored = write(wakeWrite_, &c, 1);
    (void)ignored;
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& c : conns_) c.thread.join();
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
  Log(Level::Info, Sprintf("mixed proxy on 127.0.0.1:%d stopped", port_));
}

void MixedProxy::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int n = poll(p, 2, 1000);
    // Reap finished connections.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->done) {
        it->thread.join();
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    setNonBlocking(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // handshake replies go out at once
    Conn& c = conns_.emplace_back();
    c.thread = std::thread([this, fd, &c] {
      serve(fd);
      close(fd);
      c.done = true;
    });
  }
}

void MixedProxy::serve(int fd) {
  char first;
  if (!readExact(fd, &first, 1, wakeRead_)) return;
  bool v6 = allowIPv6_ && allowIPv6_->load();
  if (first == 5) {
    serveSocks(fd, v6, wakeRead_);
  } else {
    serveHTTP(fd, std::string(1, first), v6, wakeRead_);
  }
}

}  // namespace devkit::engine
