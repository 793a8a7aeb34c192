/*
 * Runs a loopback proxy that speaks SOCKS5 and HTTP on one port. Start opens the listener and the
 * stop signal, then acceptLoop gives each client its own thread, where serve picks the protocol
 * from the first byte. Either handler reads the request, dials the target, answers the client and
 * lets relay copy bytes until the end. The threads share the wake signal, which cuts short the
 * socket waits of them all. The connection list needs no lock: only the accept thread touches it,
 * and the destructor does so after joining that thread.
 */
#include "devkit/engine/proxy.h"

#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "devkit/engine/log.h"
#include "devkit/engine/net.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace devkit::engine {

using internal::Fail;
using internal::Sprintf;

namespace {

using net::Clock;
using net::Socket;
constexpr auto dialTimeout = std::chrono::seconds(10);
constexpr auto headTimeout = std::chrono::seconds(30);
constexpr size_t maxHead = 64 * 1024;

// Send may take only part of the data, so it loops. The limit starts anew at each wait, so a slow
// peer is tolerated as long as it keeps taking bytes.
bool sendAll(Socket fd, std::string_view data, Socket wake) {
  while (!data.empty()) {
    long n = net::Send(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && net::Classify(net::LastError()) == net::Kind::Again) {
      if (!net::WaitFor(fd, true, wake, Clock::now() + headTimeout)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads exactly n bytes.
bool readExact(Socket fd, char* out, size_t n, Socket wake) {
  // One deadline covers all n bytes, so a peer that trickles them cannot extend it. With n at 0
  // the function succeeds without waiting.
  auto deadline = Clock::now() + headTimeout;
  while (n > 0) {
    if (!net::WaitFor(fd, false, wake, deadline)) return false;
    long got = net::Recv(fd, out, n);
    if (got < 0 && net::Classify(net::LastError()) == net::Kind::Again) continue;
    // Zero means the peer closed before sending everything, which is a failure here.
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

using net::Dialed;

Dialed dial(const std::string& host, const std::string& port, bool allowIPv6, Socket wake) {
  return net::Dial(host, port, allowIPv6, wake, Clock::now() + dialTimeout);
}

// Copies both ways until both sides have closed, either side fails or the proxy stops.
void relay(Socket a, Socket b, Socket wake) {
  bool aOpen = true, bOpen = true;  // still reading from a / from b
  char buf[16384];
  while (aOpen || bOpen) {
    bool aReady = false, bReady = false;
    if (!net::WaitEither(a, aOpen, b, bOpen, wake, aReady, bReady)) return;
    // Moves one buffer in one direction; false ends the whole relay. Both directions can share buf
    // because everything read is sent on before the next read.
    auto pump = [&](Socket from, Socket to, bool& open, bool ready) {
      if (!open || !ready) return true;
      long got = net::Recv(from, buf, sizeof buf);
      if (got < 0 && net::Classify(net::LastError()) == net::Kind::Again) return true;
      if (got <= 0) {
        // End of data from one side is passed on as a half-close while the other direction goes
        // on. A client that finishes its request early can thus still receive the reply. An error,
        // with got below 0, ends both.
        open = false;
        net::ShutdownWrite(to);
        return got == 0;
      }
      return sendAll(to, std::string_view(buf, static_cast<size_t>(got)), wake);
    };
    if (!pump(a, b, aOpen, aReady)) return;
    if (!pump(b, a, bOpen, bReady)) return;
  }
}

// SOCKS5 reply code for a failed dial.
char socksCode(const Dialed& d) {
  // A name that does not resolve is answered as an unreachable host.
  if (d.resolve) return 4;
  switch (net::Classify(d.err)) {
    case net::Kind::Refused: return 5;
    case net::Kind::NetUnreachable: return 3;
    case net::Kind::HostUnreachable:
    case net::Kind::TimedOut: return 4;
    default: return 1;
  }
}

// The version byte has been read already.
void serveSocks(Socket fd, bool allowIPv6, Socket wake) {
  char count;
  if (!readExact(fd, &count, 1, wake)) return;
  // The cast matters where char is signed: a count byte of 200 would otherwise be negative and
  // turn into a huge length.
  std::string methods(static_cast<unsigned char>(count), '\0');
  if (!readExact(fd, methods.data(), methods.size(), wake)) return;
  // Method 0 is "no authentication". A client that lists no methods is refused here as well.
  if (methods.find('\0') == std::string::npos) {
    sendAll(fd, std::string("\x05\xff", 2), wake);  // only "no authentication" is offered
    return;
  }
  // The explicit length keeps the zero byte, at which a plain C string would end.
  if (!sendAll(fd, std::string("\x05\x00", 2), wake)) return;
  // Version, command, a reserved byte and the address type, in that order.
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
      unsigned char a[16];
      if (!readExact(fd, reinterpret_cast<char*>(a), 16, wake)) return;
      host = net::IPv6Text(a);
      v6 = true;
      break;
    }
    default:
      reply(8);  // address type not supported
      return;
  }
  unsigned char portBytes[2];
  if (!readExact(fd, reinterpret_cast<char*>(portBytes), 2, wake)) return;
  // High byte first: 1 and 187 give 256 + 187 = 443.
  int port = portBytes[0] << 8 | portBytes[1];
  // Tested only now, so that the address and port have been read off the connection before the
  // reply.
  if (req[1] != 1) {
    reply(7);  // only CONNECT
    return;
  }
  // Catches literal addresses. For names, Dial gets the same flag and looks up IPv4 addresses
  // only.
  if (v6 && !allowIPv6) {
    reply(2);
    return;
  }
  Dialed up = dial(host, std::to_string(port), allowIPv6, wake);
  if (up.fd == net::kNone) {
    Log(Level::Debug, Sprintf("socks: %s:%d: %s", host, port, up.resolve ? "no such host" : net::ErrorText(up.err)));
    reply(socksCode(up));
    return;
  }
  // The success reply must go out before any relayed byte. Only the upstream socket is closed
  // here; fd belongs to the thread that acceptLoop started.
  if (reply(0)) relay(fd, up.fd, wake);
  net::Close(up.fd);
}

// host:port, [v6]:port or host (with the default port).
bool splitHostPort(std::string_view hp, std::string_view defPort, std::string& host, std::string& port) {
  // "[::1]:8080" gives host "::1" and port "8080": the brackets go, and the colons inside them are
  // not taken for the port separator.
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
  // The port is not checked to be a number. An empty one, as in "example.com:", is refused.
  return !host.empty() && !port.empty();
}

void httpError(Socket fd, Socket wake, const char* status) {
  sendAll(fd, Sprintf("HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status), wake);
}

void serveHTTP(Socket fd, std::string buffered, bool allowIPv6, Socket wake) {
  // One deadline for the whole head, however many pieces it comes in.
  auto deadline = Clock::now() + headTimeout;
  size_t end;
  while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
    // Tested before each read of up to 4096 bytes, so the buffer can pass 64 KiB by at most one
    // read.
    if (buffered.size() > maxHead) return httpError(fd, wake, "431 Request Header Fields Too Large");
    if (!net::WaitFor(fd, false, wake, deadline)) return;
    char buf[4096];
    long got = net::Recv(fd, buf, sizeof buf);
    if (got < 0 && net::Classify(net::LastError()) == net::Kind::Again) continue;
    if (got <= 0) return;
    buffered.append(buf, static_cast<size_t>(got));
  }
  // Every line in head thus ends with a line break, which the header loop below relies on when it
  // searches for one.
  std::string head = buffered.substr(0, end + 2);  // keeps the last header's line break
  // Bytes already received after the blank line. The relay will not see them again, so they must
  // be sent upstream first.
  std::string rest = buffered.substr(end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string_view line(head.data(), lineEnd);
  // The target lies between the first and the last space. With a single space both searches find
  // the same one, and the request is refused.
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return httpError(fd, wake, "400 Bad Request");
  std::string method(line.substr(0, sp1));
  std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string version(line.substr(sp2 + 1));
  std::string host, port;

  if (method == "CONNECT") {
    if (!splitHostPort(target, "443", host, port)) return httpError(fd, wake, "400 Bad Request");
    // The brackets are gone by now, so a colon in the host marks an IPv6 literal.
    if (host.find(':') != std::string::npos && !allowIPv6) return httpError(fd, wake, "403 Forbidden");
    Dialed up = dial(host, port, allowIPv6, wake);
    if (up.fd == net::kNone) return httpError(fd, wake, "502 Bad Gateway");
    if (sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n", wake) &&
        (rest.empty() || sendAll(up.fd, rest, wake)))
      relay(fd, up.fd, wake);
    net::Close(up.fd);
    return;
  }

  // Plain HTTP: the target must be an absolute http:// address.
  if (!internal::AsciiLower(target).starts_with("http://")) return httpError(fd, wake, "400 Bad Request");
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
    // A line without a colon is compared whole, as find then returns npos.
    std::string name = internal::AsciiLower(h.substr(0, h.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" || name == "keep-alive")
      continue;
    out.append(h).append("\r\n");
  }
  // Since the upstream closes after its response, relay can copy until the end without parsing
  // lengths.
  out += "Connection: close\r\n\r\n";
  Dialed up = dial(host, port, allowIPv6, wake);
  if (up.fd == net::kNone) return httpError(fd, wake, "502 Bad Gateway");
  // rest holds the start of a request body, if one came with the head; relay carries what follows.
  if (sendAll(up.fd, out + rest, wake)) relay(fd, up.fd, wake);
  net::Close(up.fd);
}

}  // namespace

internal::Result<std::unique_ptr<MixedProxy>> MixedProxy::Start(int port, std::shared_ptr<std::atomic<bool>> allowIPv6) {
  if (port < 0 || port > 65535) return Fail(Sprintf("invalid port %d", port));
  std::unique_ptr<MixedProxy> p(new MixedProxy);
  p->allowIPv6_ = std::move(allowIPv6);
  // Port 0 is allowed, and port_ receives the port actually bound.
  auto fd = net::ListenLoopback(port, p->port_);
  if (!fd) return Fail(fd.error());
  auto wake = net::MakeWake();
  if (!wake) {
    // The proxy object does not hold the listener yet, so it is closed by hand.
    net::Close(*fd);
    return Fail("proxy: " + wake.error().Text());
  }
  p->listenFd_ = *fd;
  p->wake_ = *wake;
  // Started last, because the loop uses the sockets set just above. The raw pointer stays valid
  // since the destructor joins the thread.
  p->acceptThread_ = std::thread([raw = p.get()] { raw->acceptLoop(); });
  Log(Level::Info, Sprintf("mixed proxy listening on 127.0.0.1:%d", p->port_));
  return p;
}

MixedProxy::~MixedProxy() {
  // The order matters. Firing wakes all threads; joining the accept thread first means no
  // connection is added while the rest are joined. The sockets are closed last, as the threads
  // still wait on them until then.
  net::Fire(wake_);
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& c : conns_) c.thread.join();
  net::Close(listenFd_);
  net::CloseWake(wake_);
  Log(Level::Info, Sprintf("mixed proxy on 127.0.0.1:%d stopped", port_));
}

void MixedProxy::acceptLoop() {
  for (;;) {
    net::Socket fd = net::kNone;
    // Wakes up each second even without clients, so finished threads are still collected.
    net::Waited w = net::AcceptOrWake(listenFd_, wake_.read, std::chrono::milliseconds(1000), fd);
    // Reap finished connections.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->done) {
        it->thread.join();
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
    if (w == net::Waited::Stop) return;
    if (w != net::Waited::Accepted) continue;
    // The thread keeps a reference to its entry, so conns_ must not move entries while others are
    // added or erased.
    Conn& c = conns_.emplace_back();
    c.thread = std::thread([this, fd, &c] {
      serve(fd);
      net::Close(fd);
      // Set as the last step, so the join in the loop above hardly waits.
      c.done = true;
    });
  }
}

void MixedProxy::serve(net::Socket fd) {
  char first;
  if (!readExact(fd, &first, 1, wake_.read)) return;
  // Read once per connection: a later change of the switch affects new connections only. A null
  // pointer means IPv6 is off.
  bool v6 = allowIPv6_ && allowIPv6_->load();
  // SOCKS5 opens with its version byte, 5, which no HTTP method starts with. Since that first byte
  // is consumed, serveHTTP gets it back as the start of its buffer.
  if (first == 5) {
    serveSocks(fd, v6, wake_.read);
  } else {
    serveHTTP(fd, std::string(1, first), v6, wake_.read);
  }
}

}  // namespace devkit::engine
