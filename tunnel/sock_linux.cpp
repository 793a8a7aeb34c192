/*
 * Carries line-based traffic over AF_UNIX stream sockets, using poll and non-blocking descriptors.
 * Dial and Accept hand out connections already in non-blocking mode; ReadLine and WriteAll then
 * wait in waitFor before each recv or send, which is how the deadline bounds them. A Listener
 * needs a socket from Listen or Adopt before Accept can run. Accept polls that socket together
 * with a pipe, and Close writes to the pipe to end the wait from another thread.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal/format.h"
#include "internal/lineread.h"
#include "internal/system.h"
#include "tunnel/sock.h"

namespace tunnel {

const Error ErrLineTooLong = Error::Sentinel("line too long");
const Error ErrTimeout = Error::Sentinel("i/o timeout");

namespace {

// Turns the deadline into poll's timeout: -1 waits without end, 0 means it has passed. Fractions
// are cut off, so 1.9 ms left gives 1, and 0.9 ms gives 0, a timeout. The cap of 2^30 ms, about 12
// days, keeps the cast to int from overflowing.
int msLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1 << 30 ? 1 << 30 : static_cast<int>(left);
}

// Waits for events on fd until the deadline; false with ErrTimeout when it passes.
Result<> waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Computed anew on each pass, so signals that interrupt poll don't lengthen the total wait.
    int ms = msLeft(deadline);
    if (ms == 0) return std::unexpected(ErrTimeout);
    int n = ::poll(&p, 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(internal::OsFailure("poll", errno));
    }
    if (n == 0) return std::unexpected(ErrTimeout);
    // revents is not looked at: a hang-up or socket error also ends the wait as success, and the
    // recv or send that follows reports it.
    return {};
  }
}

Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The length must stay below that of sun_path so that the zeroed struct keeps a final NUL. A NUL
  // inside the path would cut the name short or, in first place, select Linux's abstract
  // namespace.
  if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos)
    return internal::Fail(internal::Sprintf("bad socket path %q", path));
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

}  // namespace

Conn::~Conn() { Close(); }
Conn::Conn(Conn&& o) noexcept : h_(o.h_), deadline_(o.deadline_), buf_(std::move(o.buf_)) { o.h_ = -1; }
Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    Close();
    h_ = o.h_;
    deadline_ = o.deadline_;
    buf_ = std::move(o.buf_);
    o.h_ = -1;
  }
  return *this;
}

Conn Conn::FromHandle(intptr_t h) {
  Conn c;
  c.h_ = h;
  return c;
}

bool Conn::Valid() const { return h_ >= 0; }

void Conn::Close() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
  h_ = -1;
}

void Conn::Shutdown() {
  // h_ stays set: the descriptor number remains taken until Close, so a thread still using it
  // can't hit a new file with the same number.
  if (h_ >= 0) ::shutdown(static_cast<int>(h_), SHUT_RDWR);
}

Result<std::string> Conn::ReadLine(size_t max) {
  int fd = static_cast<int>(h_);
  auto more = [&](char* chunk, size_t size) -> Result<size_t> {
    auto w = waitFor(fd, POLLIN, deadline_);
    if (!w) return std::unexpected(w.error());
    ssize_t n = ::recv(fd, chunk, size, 0);
    if (n < 0) {
      // Zero means no bytes this time, as poll can report readiness that recv no longer finds; the
      // end of the stream is the separate error below.
      if (errno == EINTR || errno == EAGAIN) return 0;
      return std::unexpected(internal::OsFailure("read", errno));
    }
    if (n == 0) return internal::Fail("unexpected EOF");
    return static_cast<size_t>(n);
  };
  return internal::ReadLine(buf_, max, more, ErrLineTooLong);
}

Result<> Conn::WriteAll(std::string_view data) {
  int fd = static_cast<int>(h_);
  while (!data.empty()) {
    auto w = waitFor(fd, POLLOUT, deadline_);
    if (!w) return w;
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(internal::OsFailure("write", errno));
    }
    // send may take only a part: of 10 bytes with 4 accepted, 6 go round again. After a failure
    // the peer may already have the first part.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<Peer> Conn::PeerOf() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was set up, so a later change of uid
  // by the peer does not show.
  if (::getsockopt(static_cast<int>(h_), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return std::unexpected(internal::OsFailure("SO_PEERCRED", errno));
  Peer p;
  p.User = std::to_string(cred.uid);
  p.Admin = cred.uid == 0;
  p.Pid = cred.pid;
  return p;
}

struct Listener::Impl {
  std::mutex mu;  // guards fd against Close from another thread
  int fd = -1;
  // Written once by Close and never drained: it keeps waking Accept after the socket is gone.
  int wake[2] = {-1, -1};
  bool closed = false;
  ~Impl() {
    if (fd >= 0) ::close(fd);
    for (int w : wake)
      if (w >= 0) ::close(w);
  }
};

Listener::Listener() = default;
Listener::~Listener() { Close(); }

namespace {
Result<> makeWake(int (&wake)[2]) {
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(internal::OsFailure("pipe", errno));
  return {};
}
}  // namespace

Result<> Listener::Listen(const std::string& path) {
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  // Only a socket left behind by an earlier run is removed; anything else at the path is an error.
  struct stat st{};
  // lstat judges a symbolic link itself, not its target. bind fails on an existing path, so the
  // old socket has to go first.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return internal::Fail(internal::Sprintf("%s exists and is not a socket", path));
    if (::unlink(path.c_str()) != 0) return std::unexpected(internal::OsFailure("remove " + path, errno));
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(internal::OsFailure("socket", errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(internal::OsFailure("listen unix " + path, e));
  }
  // Every local user may talk to the helper; what each may do is decided per request.
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(internal::OsFailure("listen unix " + path, e));
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  if (auto w = makeWake(impl_->wake); !w) {
    ::close(fd);
    impl_.reset();
    return w;
  }
  return {};
}

Result<> Listener::Adopt(intptr_t handle) {
  int fd = static_cast<int>(handle);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(internal::OsFailure("socket", errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  return makeWake(impl_->wake);
}

Result<Conn> Listener::Accept() {
  if (!impl_) return internal::Fail("accept: not listening");
  for (;;) {
    int fd, wake;
    {
      std::lock_guard lock(impl_->mu);
      if (impl_->closed) return internal::Fail("accept: listener closed");
      fd = impl_->fd;
      wake = impl_->wake[0];
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(internal::OsFailure("accept", errno));
    }
    // Checked before the socket, so a close wins over a client that is waiting too.
    if (p[1].revents) return internal::Fail("accept: listener closed");
    if (!(p[0].revents & POLLIN)) return internal::Fail("accept: listener failed");
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
      // The client may have gone between poll and accept4; on a blocking listener that call would
      // then hang where the pipe can't wake it.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return std::unexpected(internal::OsFailure("accept", errno));
    }
    return Conn::FromHandle(c);
  }
}

// Leaves the socket file in place; the next Listen on the path removes it. The closed flag makes a
// second call, such as the destructor's, do nothing.
void Listener::Close() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return;
  impl_->closed = true;
  char b = 1;
  if (::write(impl_->wake[1], &b, 1) < 0) {
    // Only a full pipe fails, and then Accept is woken already.
  }
  if (impl_->fd >= 0) ::close(impl_->fd);
  impl_->fd = -1;
}

Result<Conn> Dial(const std::string& path, std::chrono::milliseconds limit) {
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  auto deadline = Clock::now() + limit;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(internal::OsFailure("socket", errno));
  Conn c = Conn::FromHandle(fd);
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    int e = errno;
    if (e == EINTR) continue;
    // With a limit of 25 ms, tries start at about 0, 10 and 20 ms; after the third, another pause
    // would end past the limit, so it gives up at once.
    if (e == EAGAIN) {
      // A full backlog: try again shortly, within the limit.
      if (Clock::now() + std::chrono::milliseconds(10) >= deadline) return std::unexpected(ErrTimeout);
      ::usleep(10000);
      continue;
    }
    if (e == EISCONN) break;
    return std::unexpected(internal::OsFailure("dial unix " + path, e));
  }
  // The limit covered the dial only: the returned Conn has no deadline until SetDeadline is
  // called.
  return c;
}

}  // namespace tunnel
