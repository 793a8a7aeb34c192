/*
 * Implements the engine's socket layer with poll and non-blocking descriptors. Dial and the accept
 * and wait functions watch a wake descriptor beside the socket they serve, so one Fire from
 * another thread ends their waits. That signal is a pipe whose byte is not read here, so it holds
 * for every waiter until CloseWake. Errors travel as errno values, which Classify reduces to the
 * few cases callers tell apart.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devkit/engine/net.h"
#include "internal/format.h"
#include "internal/system.h"

namespace devkit::engine::net {

using internal::Fail;
using internal::Sprintf;

namespace {

// Rounds down: with 0.9 ms left it returns 0, which WaitFor takes as expired.
int millisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void setNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

void Close(Socket s) {
  if (s >= 0) close(s);
}

int LastError() { return errno; }

std::string ErrorText(int err) { return internal::OsErrorText(err); }

Kind Classify(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR: return Kind::Again;
    case ECONNREFUSED: return Kind::Refused;
    case ENETUNREACH: return Kind::NetUnreachable;
    case EHOSTUNREACH: return Kind::HostUnreachable;
    case ETIMEDOUT: return Kind::TimedOut;
    default: return Kind::Other;
  }
}

bool WaitFor(Socket s, bool write, Socket wake, Clock::time_point deadline) {
  for (;;) {
    int left = millisLeft(deadline);
    if (left <= 0) return false;
    pollfd p[2] = {{s, static_cast<short>(write ? POLLOUT : POLLIN), 0}, {wake, POLLIN, 0}};
    // Without a wake descriptor only the first entry is passed.
    int n = poll(p, wake >= 0 ? 2 : 1, left);
    // A signal handler cut the wait short. The next pass works out the time left again, so
    // interruptions do not stretch the deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Checked before s, so a stop wins when both are ready.
    if (wake >= 0 && p[1].revents) return false;
    // POLLERR and POLLHUP count as ready too; the caller's next call on s then reports the
    // failure.
    if (p[0].revents) return true;
  }
}

bool WaitEither(Socket a, bool watchA, Socket b, bool watchB, Socket wake, bool& readyA, bool& readyB) {
  for (;;) {
    // With no events requested, poll still reports errors and hang-ups, so a ready flag can be set
    // for an unwatched side. Callers must check their own watch flag as well.
    pollfd p[3] = {{a, static_cast<short>(watchA ? POLLIN : 0), 0}, {b, static_cast<short>(watchB ? POLLIN : 0), 0},
                   {wake, POLLIN, 0}};
    int n = poll(p, 3, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[2].revents) return false;
    readyA = p[0].revents != 0;
    readyB = p[1].revents != 0;
    return true;
  }
}

std::string IPv6Text(const unsigned char addr[16]) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, addr, text, sizeof text);
  return text;
}

// MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error in place of SIGPIPE, which
// would end the process by default.
long Send(Socket s, const char* data, size_t n) { return send(s, data, n, MSG_NOSIGNAL); }

long Recv(Socket s, char* out, size_t n) { return recv(s, out, n, 0); }

void ShutdownWrite(Socket s) { shutdown(s, SHUT_WR); }

Dialed Dial(const std::string& host, const std::string& port, bool allowIPv6, Socket wake,
            Clock::time_point deadline) {
  Dialed d;
  addrinfo hints{};
  hints.ai_family = allowIPv6 ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0 || !list) {
    d.resolve = true;
    d.resolveError = rc ? gai_strerror(rc) : "no address";
    if (list) freeaddrinfo(list);
    return d;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    // Non-blocking from the start, so connect returns EINPROGRESS and the wait below can honour
    // the deadline and wake.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      d.err = errno;
      continue;
    }
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    int e = rc == 0 ? 0 : errno;
    if (rc < 0 && e == EINPROGRESS) {
      if (WaitFor(fd, true, wake, deadline)) {
        socklen_t len = sizeof e;
        // Being writable only means the attempt has ended. SO_ERROR holds the outcome and sets e
        // to 0 on success.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len);
      } else {
        // A fired wake is reported as a timeout too. Attempts on the remaining addresses that have
        // to wait then end at once.
        e = ETIMEDOUT;
      }
    }
    if (e == 0) {
      setNoDelay(fd);
      d.fd = fd;
      d.err = 0;
      break;
    }
    d.err = e;
    close(fd);
  }
  freeaddrinfo(list);
  return d;
}

internal::Result<Socket> ListenLoopback(int port, int& bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, std::strerror(errno)));
  int one = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    // Taken before close, which may change errno.
    std::string why = std::strerror(errno);
    close(fd);
    return Fail(Sprintf("listen tcp 127.0.0.1:%d: %s", port, why));
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port, so the real one is read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

Waited AcceptOrWake(Socket listener, Socket wake, std::chrono::milliseconds timeout, Socket& conn) {
  conn = kNone;
  pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
  int n = poll(p, 2, static_cast<int>(timeout.count()));
  if (n < 0 && errno == EINTR) return Waited::Timeout;
  if (n < 0 || p[1].revents) return Waited::Stop;
  if (!(p[0].revents & POLLIN)) return Waited::Timeout;
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  // The client may have gone before being accepted; that is no reason to stop the listener.
  if (fd < 0) return Waited::Timeout;
  setNonBlocking(fd);
  setNoDelay(fd);  // handshake replies go out at once
  conn = fd;
  return Waited::Accepted;
}

internal::Result<Wake> MakeWake() {
  int pipefd[2];
  // The write end does not block, so Fire returns even if the pipe is full.
  if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(std::string(std::strerror(errno)));
  return Wake{pipefd[0], pipefd[1]};
}

void Fire(const Wake& w) {
  if (w.write < 0) return;
  char c = 1;
  ssize_t ignored = write(w.write, &c, 1);
  (void)ignored;
}

void CloseWake(Wake& w) {
  Close(w.read);
  Close(w.write);
  // Resets both ends to kNone, so closing twice does nothing.
  w = Wake{};
}

}  // namespace devkit::engine::net
