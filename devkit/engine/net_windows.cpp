/*
 * Implements the engine's socket layer on Winsock, with select for the waits. Dial and
 * ListenLoopback start Winsock first; MakeWake gets that through ListenLoopback, and the other
 * calls rely on a socket that one of these has made. Since select takes sockets only, the stop
 * signal is a loopback connection whose one byte is not read here, so it keeps ending waits until
 * CloseWake. New sockets are kept from child processes, at creation or directly after accept.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <climits>
#include <mutex>

#include "devkit/engine/net.h"
#include "internal/format.h"
#include "internal/system.h"

namespace devkit::engine::net {

using internal::Fail;
using internal::Sprintf;

namespace {

// Winsock needs starting once per process before any socket call.
void startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// A socket no child process inherits.
SOCKET openSocket(int family, int type, int protocol) {
  // WSA_FLAG_OVERLAPPED matches what plain socket() would give; the other flag rules out
  // inheritance from the moment the socket exists.
  return WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

void setNoDelay(SOCKET s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Splits the time left for select: 2.5 s is 2500000 microseconds, giving tv_sec 2 and tv_usec
// 500000. A passed deadline gives zero, never a negative time.
timeval timeLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left < 0) left = 0;
  timeval tv;
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  return tv;
}

}  // namespace

void Close(Socket s) {
  // SOCKET is unsigned, so a test for a negative value would not work here.
  if (s != kNone) closesocket(static_cast<SOCKET>(s));
}

// Winsock keeps its errors apart from errno. Read this before another socket call replaces it.
int LastError() { return WSAGetLastError(); }

std::string ErrorText(int err) { return internal::OsErrorText(static_cast<DWORD>(err)); }

Kind Classify(int err) {
  switch (err) {
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEINTR: return Kind::Again;
    case WSAECONNREFUSED: return Kind::Refused;
    case WSAENETUNREACH: return Kind::NetUnreachable;
    case WSAEHOSTUNREACH: return Kind::HostUnreachable;
    case WSAETIMEDOUT: return Kind::TimedOut;
    default: return Kind::Other;
  }
}

bool WaitFor(Socket s, bool write, Socket wake, Clock::time_point deadline) {
  for (;;) {
    if (Clock::now() >= deadline) return false;
    // select overwrites its sets with the results, so they are rebuilt on each pass.
    fd_set r, w, e;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&e);
    SOCKET sock = static_cast<SOCKET>(s);
    if (write) {
      FD_SET(sock, &w);
      FD_SET(sock, &e);  // a connection attempt that failed is reported here, not as writable
    } else {
      FD_SET(sock, &r);
    }
    // The wake socket belongs in the read set even when s waits for writing.
    if (wake != kNone) FD_SET(static_cast<SOCKET>(wake), &r);
    timeval tv = timeLeft(deadline);
    // Winsock ignores the first argument, which is a descriptor count elsewhere.
    int n = select(0, &r, &w, &e, &tv);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;
    if (n == SOCKET_ERROR) return false;
    if (n == 0) continue;  // the deadline check above ends the loop
    // Tested before s, so a stop wins when both are ready.
    if (wake != kNone && FD_ISSET(static_cast<SOCKET>(wake), &r)) return false;
    // A failed connection attempt also returns true; Dial then reads the reason from SO_ERROR.
    if (FD_ISSET(sock, &r) || FD_ISSET(sock, &w) || FD_ISSET(sock, &e)) return true;
  }
}

bool WaitEither(Socket a, bool watchA, Socket b, bool watchB, Socket wake, bool& readyA, bool& readyB) {
  for (;;) {
    fd_set r;
    FD_ZERO(&r);
    // An unwatched socket stays out of the set altogether, so its ready flag is always false.
    if (watchA) FD_SET(static_cast<SOCKET>(a), &r);
    if (watchB) FD_SET(static_cast<SOCKET>(b), &r);
    // Added without a test, so wake must be a real socket here; kNone would make select fail and
    // the function return false.
    FD_SET(static_cast<SOCKET>(wake), &r);
    int n = select(0, &r, nullptr, nullptr, nullptr);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;
    if (n == SOCKET_ERROR || FD_ISSET(static_cast<SOCKET>(wake), &r)) return false;
    readyA = watchA && FD_ISSET(static_cast<SOCKET>(a), &r);
    readyB = watchB && FD_ISSET(static_cast<SOCKET>(b), &r);
    return true;
  }
}

std::string IPv6Text(const unsigned char addr[16]) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, addr, text, sizeof text);
  return text;
}

long Send(Socket s, const char* data, size_t n) {
  // Winsock takes an int length, so larger requests are cut to INT_MAX. Callers must expect a
  // short count anyway.
  return send(static_cast<SOCKET>(s), data, static_cast<int>(n > INT_MAX ? INT_MAX : n), 0);
}

long Recv(Socket s, char* out, size_t n) {
  return recv(static_cast<SOCKET>(s), out, static_cast<int>(n > INT_MAX ? INT_MAX : n), 0);
}

void ShutdownWrite(Socket s) { shutdown(static_cast<SOCKET>(s), SD_SEND); }

Dialed Dial(const std::string& host, const std::string& port, bool allowIPv6, Socket wake,
            Clock::time_point deadline) {
  startup();
  Dialed d;
  addrinfo hints{};
  hints.ai_family = allowIPv6 ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0 || !list) {
    d.resolve = true;
    // On Windows getaddrinfo returns Winsock error codes, so the ordinary error text fits.
    d.resolveError = rc ? ErrorText(rc) : "no address";
    if (list) freeaddrinfo(list);
    return d;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    SOCKET s = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      d.err = WSAGetLastError();
      continue;
    }
    // Must come before connect, which would otherwise block beyond the reach of the deadline and
    // wake.
    setNonBlocking(s);
    int e = 0;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == SOCKET_ERROR) {
      e = WSAGetLastError();
      if (e == WSAEWOULDBLOCK) {
        // True only says that the attempt has ended. SO_ERROR then replaces WSAEWOULDBLOCK in e
        // with the outcome, 0 on success.
        if (WaitFor(s, true, wake, deadline)) {
          int len = sizeof e;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len);
        } else {
          // Covers a fired wake as well as the deadline; the caller sees a timeout in both cases.
          e = WSAETIMEDOUT;
        }
      }
    }
    if (e == 0) {
      setNoDelay(s);
      d.fd = s;
      d.err = 0;
      break;
    }
    // Overwritten by each failure, so the caller gets the error of the last address tried.
    d.err = e;
    closesocket(s);
  }
  freeaddrinfo(list);
  return d;
}

internal::Result<Socket> ListenLoopback(int port, int& bound) {
  startup();
  SOCKET s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, ErrorText(WSAGetLastError())));
  // Another program may not bind the same port beside us (Windows would allow it otherwise).
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 128) != 0) {
    // Taken before closesocket, which may replace the last error.
    std::string why = ErrorText(WSAGetLastError());
    closesocket(s);
    return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, why));
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  // For port 0 this is the port the system chose.
  bound = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

Waited AcceptOrWake(Socket listener, Socket wake, std::chrono::milliseconds timeout, Socket& conn) {
  conn = kNone;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(static_cast<SOCKET>(listener), &r);
  FD_SET(static_cast<SOCKET>(wake), &r);
  timeval tv;
  tv.tv_sec = static_cast<long>(timeout.count() / 1000);
  // The rest after whole seconds, in microseconds: 1500 ms gives tv_sec 1 and tv_usec 500 * 1000 =
  // 500000.
  tv.tv_usec = static_cast<long>(timeout.count() % 1000 * 1000);
  int n = select(0, &r, nullptr, nullptr, &tv);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) return Waited::Timeout;
  if (n == SOCKET_ERROR || FD_ISSET(static_cast<SOCKET>(wake), &r)) return Waited::Stop;
  if (n == 0 || !FD_ISSET(static_cast<SOCKET>(listener), &r)) return Waited::Timeout;
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // A client that left before being accepted must not stop the listener, so this counts as an
  // empty wait.
  if (s == INVALID_SOCKET) return Waited::Timeout;
  // accept has no flag against inheritance, so it is cleared afterwards.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  setNonBlocking(s);
  setNoDelay(s);  // handshake replies go out at once
  conn = static_cast<Socket>(s);
  return Waited::Accepted;
}

internal::Result<Wake> MakeWake() {
  // Winsock waits on sockets only, so the signal is a connected loopback pair.
  int port = 0;
  auto listener = ListenLoopback(0, port);
  if (!listener) return Fail(listener.error());
  SOCKET l = static_cast<SOCKET>(*listener);
  SOCKET w = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // This blocking connect completes through the listener's backlog before accept is called, so one
  // thread can make both ends.
  if (w == INVALID_SOCKET || connect(w, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string why = ErrorText(WSAGetLastError());
    if (w != INVALID_SOCKET) closesocket(w);
    closesocket(l);
    return Fail("wake signal: " + why);
  }
  // The listener is open to every local program for a moment: take only our own connection.
  sockaddr_in mine{};
  int mineLen = sizeof mine;
  // The local address of our end is what accept reports as the peer of the matching connection.
  getsockname(w, reinterpret_cast<sockaddr*>(&mine), &mineLen);
  SOCKET r = INVALID_SOCKET;
  int e = 0;
  // Connections from other programs may be queued ahead of ours; up to eight are taken before
  // giving up.
  for (int i = 0; i < 8 && r == INVALID_SOCKET; i++) {
    sockaddr_in peer{};
    int peerLen = sizeof peer;
    r = accept(l, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    if (r == INVALID_SOCKET) {
      e = WSAGetLastError();
      break;
    }
    // Both sides are in network byte order, so they compare without conversion.
    if (peer.sin_port != mine.sin_port || peer.sin_addr.s_addr != mine.sin_addr.s_addr) {
      closesocket(r);
      r = INVALID_SOCKET;
      // Reported only if no later pass accepts our own connection.
      e = WSAECONNREFUSED;
    }
  }
  // The accepted connection does not depend on the listener, which can go now.
  closesocket(l);
  if (r == INVALID_SOCKET) {
    closesocket(w);
    return Fail("wake signal: " + ErrorText(e));
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(r), HANDLE_FLAG_INHERIT, 0);
  // The accepted end is the one waited on, the connecting end the one Fire writes to.
  return Wake{static_cast<Socket>(r), static_cast<Socket>(w)};
}

void Fire(const Wake& w) {
  if (w.write == kNone) return;
  char c = 1;
  // The byte stays in the receive buffer, which keeps the read end readable for every waiter.
  send(static_cast<SOCKET>(w.write), &c, 1, 0);
}

void CloseWake(Wake& w) {
  Close(w.read);
  Close(w.write);
  w = Wake{};
}

}  // namespace devkit::engine::net
