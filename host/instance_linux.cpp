/*
 * Decides by an flock on a lock file whether this process is the first instance, and carries
 * arguments over a Unix socket beside it. Acquire tries the lock; while another process has it,
 * forward connects, sends one line and waits for the answer, with retries until the deadline. The
 * winner clears the socket path, binds, listens and starts a thread in serve, which reads lines
 * and passes their lists to deliver. The destructor wakes that thread through a pipe, joins it,
 * and removes the socket before it releases the lock.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/instance.h"
#include "internal/format.h"
#include "internal/lineread.h"
#include "internal/system.h"

namespace host {

using internal::Fail;
using internal::OsErrorText;
using internal::Result;
using internal::Sprintf;
using internal::UniqueHandle;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxLine = 1 << 20;  // arguments of one start
// Connections are served one at a time, so a silent one keeps the next waiting for about this
// long.
constexpr auto kServeLimit = std::chrono::seconds(2);  // for one later start to send its line

// A folder only this user can enter, owned by them.
bool isPrivate(const std::string& dir) {
  struct stat st{};
  // lstat does not follow a link, so a link to a private folder is refused too. The mask covers
  // group and others: 0700 & 077 is 0, while 0755 & 077 is 055 and fails.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

Result<std::string> lockFolder(const Env& env, std::string_view name) {
  std::string runtime = env("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && isPrivate(runtime)) return runtime;
  std::string tmp = env("TMPDIR");
  if (tmp.empty() || tmp.front() != '/') tmp = "/tmp";
  std::string dir = Sprintf("%s/%s-%d", tmp, name, static_cast<unsigned>(::geteuid()));
  // A folder that exists already is accepted here because the checks below judge it like a new
  // one; in a shared /tmp another user may have taken the name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(Sprintf("mkdir %s: %s", dir, OsErrorText(errno)));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return Fail(Sprintf("stat %s: %s", dir, OsErrorText(errno)));
  if (!S_ISDIR(st.st_mode)) return Fail(Sprintf("%s is not a folder", dir));
  if (st.st_uid != ::geteuid()) return Fail(Sprintf("%s belongs to another user", dir));
  if ((st.st_mode & 077) != 0) return Fail(Sprintf("%s is open to other users", dir));
  return dir;
}

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Kept from going negative, as poll takes a negative time-out to mean no limit; 0 makes it look
  // once and return.
  return left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until fd is ready for events, or for wake (when >= 0) to become readable. False on time-out, a
// wake-up or an error.
bool waitFor(int fd, short events, Clock::time_point deadline, int wake = -1) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int n = ::poll(p, wake >= 0 ? 2 : 1, remainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (wake >= 0 && p[1].revents) return false;
    // A hang-up or error on fd ends here as well; the caller's next send or recv then reports it.
    return true;
  }
}

Result<> writeAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which would end
    // the process by default. send may take only part: of the 6 bytes of ["a"] and its line break,
    // 4 taken leave 2 for the next round.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && waitFor(fd, POLLOUT, deadline)) continue;
      return Fail(errno == EAGAIN ? "write: timed out" : "write: " + OsErrorText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// One line without its break; at most max bytes before it.
Result<std::string> readLine(int fd, size_t max, Clock::time_point deadline, int wake = -1) {
  auto more = [&](char* buf, size_t size) -> Result<size_t> {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n < 0) {
      if (errno == EINTR) return 0;
      if (errno == EAGAIN && waitFor(fd, POLLIN, deadline, wake)) return 0;
      return Fail(errno == EAGAIN ? "read: timed out" : "read: " + OsErrorText(errno));
    }
    // The callback returns 0 for "nothing yet", so the end of the stream has to be an error of its
    // own.
    if (n == 0) return Fail("read: connection closed early");
    return static_cast<size_t>(n);
  };
  std::string pending;  // one line per connection: what follows it is dropped
  return internal::ReadLine(pending, max, more, internal::Error("read: line too long"));
}

Result<uid_t> peerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so they do not depend on anything the peer writes.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return Fail("peer credentials: " + OsErrorText(errno));
  return cred.uid;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  // The path needs room for its closing NUL: with the 108 bytes of Linux, 107 characters fit and
  // 108 do not.
  if (path.size() >= sizeof addr.sun_path) return false;
  addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// NoListener is no failure: Acquire waits a little and tries both the lock and the socket again.
enum class Reach { Sent, NoListener };

// Hands args to the process listening at path and waits for its "ok".
Result<Reach> forward(const std::string& path, const std::vector<std::string>& args, Clock::time_point deadline) {
  sockaddr_un addr{};
  // Acquire has already checked that this same path fits.
  fillAddress(path, addr);
  UniqueHandle fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return Fail("socket: " + OsErrorText(errno));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return Reach::NoListener;
    // A full backlog: the other instance is busy; try again.
    if (errno == EAGAIN) return Reach::NoListener;
    return Fail(Sprintf("connect %s: %s", path, OsErrorText(errno)));
  }
  auto uid = peerUid(fd.get());
  if (!uid) return Fail(uid.error());
  // Checked before anything is written, so the arguments do not go to another user's process.
  if (*uid != ::geteuid())
    return Fail(Sprintf("%s is held by another user (uid %d)", path, static_cast<unsigned>(*uid)));
  if (auto w = writeAll(fd.get(), encodeArgs(args) + "\n", deadline); !w)
    return Fail(internal::Errorf("hand arguments to the running instance: %w", w.error()));
  auto answer = readLine(fd.get(), 64, deadline);
  if (!answer) return Fail(internal::Errorf("the running instance did not answer: %w", answer.error()));
  if (*answer != "ok") return Fail(Sprintf("the running instance answered %q", *answer));
  return Reach::Sent;
}

}  // namespace

struct InstanceLock::Impl {
  // The lock belongs to the open file, so the kernel frees it when the process dies, even if the
  // destructor never runs.
  UniqueHandle lock;
  UniqueHandle listener;
  UniqueHandle wakeRead, wakeWrite;
  std::string lockPath;
  dev_t dev = 0;  // the socket file we bound, so only that one is removed
  ino_t ino = 0;
};

InstanceLock::InstanceLock() : impl_(std::make_unique<Impl>()) {}

Result<std::unique_ptr<InstanceLock>> InstanceLock::Acquire(std::string_view name,
                                                            const std::vector<std::string>& args,
                                                            InstanceOptions options) {
  // The name becomes part of file names, and a slash would point them into some other folder.
  if (name.empty() || name.find('/') != std::string_view::npos) return Fail(Sprintf("bad instance name %q", name));
  Env env = options.env ? options.env : systemEnv();
  auto dir = lockFolder(env, name);
  if (!dir) return Fail(dir.error());

  std::unique_ptr<InstanceLock> self(new InstanceLock());
  Impl& impl = *self->impl_;
  self->address_ = Sprintf("%s/%s.sock", *dir, name);
  impl.lockPath = Sprintf("%s/%s.lock", *dir, name);
  sockaddr_un addr{};
  if (!fillAddress(self->address_, addr)) return Fail(Sprintf("socket path %s is too long", self->address_));

  impl.lock.reset(::open(impl.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (impl.lock.get() < 0) return Fail(Sprintf("open %s: %s", impl.lockPath, OsErrorText(errno)));

  auto deadline = Clock::now() + options.wait;
  for (;;) {
    // The lock is tried anew in each round, so if the holder ends while this start is waiting,
    // this start becomes the holder.
    if (::flock(impl.lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return Fail(Sprintf("lock %s: %s", impl.lockPath, OsErrorText(errno)));
    // Another process holds the lock; it listens once it has started.
    auto sent = forward(self->address_, args, deadline);
    if (!sent) return Fail(sent.error());
    if (*sent == Reach::Sent) {
      // held_ stays false and no thread was started, so the destructor of this object returns at
      // once and leaves the holder's socket alone.
      impl.lock.reset();
      return self;
    }
    // Tested after the attempt, so even a wait of 0 tries the lock and the socket once.
    if (Clock::now() >= deadline)
      return Fail(Sprintf("another instance holds %s but does not listen at %s", impl.lockPath, self->address_));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The lock is ours, so whatever sits at the socket path was left behind by an instance that is gone.
  if (::unlink(self->address_.c_str()) != 0 && errno != ENOENT)
    return Fail(Sprintf("remove stale %s: %s", self->address_, OsErrorText(errno)));
  impl.listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (impl.listener.get() < 0) return Fail("socket: " + OsErrorText(errno));
  ::fchmod(impl.listener.get(), 0600);  // Linux applies this at bind; the chmod below covers the rest
  if (::bind(impl.listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Fail(Sprintf("bind %s: %s", self->address_, OsErrorText(errno)));
  struct stat st{};
  if (::chmod(self->address_.c_str(), 0600) != 0 || ::lstat(self->address_.c_str(), &st) != 0) {
    // Saved first, as unlink may overwrite errno. held_ is still false and the destructor would
    // skip the socket, so the failures from here on remove it themselves.
    int e = errno;
    ::unlink(self->address_.c_str());
    return Fail(Sprintf("chmod %s: %s", self->address_, OsErrorText(e)));
  }
  impl.dev = st.st_dev;
  impl.ino = st.st_ino;
  // Until this call a connect is refused, which forward treats as NoListener; so later starts get
  // in only after the file mode is set.
  if (::listen(impl.listener.get(), 16) != 0) {
    int e = errno;
    ::unlink(self->address_.c_str());
    return Fail(Sprintf("listen %s: %s", self->address_, OsErrorText(e)));
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    int e = errno;
    ::unlink(self->address_.c_str());
    return Fail("pipe: " + OsErrorText(e));
  }
  impl.wakeRead.reset(pipeFds[0]);
  impl.wakeWrite.reset(pipeFds[1]);
  self->held_ = true;
  // The raw pointer stays valid when the unique_ptr is returned, since the object itself does not
  // move, and the destructor joins the thread before the members go.
  self->thread_ = std::thread([p = self.get()] { p->serve(); });
  return self;
}

InstanceLock::~InstanceLock() {
  if (!held_) return;
  if (thread_.joinable()) {
    char b = 1;
    while (::write(impl_->wakeWrite.get(), &b, 1) < 0 && errno == EINTR) {
    }
    // Waits for a handler that is still running on that thread, so what the handler uses must live
    // until then.
    thread_.join();
  }
  impl_->listener.reset();
  // Remove the socket while the lock is still ours, and only the one we made.
  struct stat st{};
  if (::lstat(address_.c_str(), &st) == 0 && st.st_dev == impl_->dev && st.st_ino == impl_->ino)
    ::unlink(address_.c_str());
  // The lock file itself stays on disk: if it were removed, one start could lock the old file
  // while another locks a new one of the same name.
  impl_->lock.reset();
}

void InstanceLock::serve() {
  const int listener = impl_->listener.get();
  const int wake = impl_->wakeRead.get();
  const uid_t self = ::geteuid();
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before accept, so a shutdown wins over connections that are still queued.
    if (p[1].revents) return;
    UniqueHandle conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (conn.get() < 0) {
      // Out of descriptors: back off rather than spin on a ready listener.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto uid = peerUid(conn.get());
    if (!uid || *uid != self) continue;  // someone else's process: not ours to obey
    auto deadline = Clock::now() + kServeLimit;
    // With wake passed in, the destructor can break off this read instead of sitting out the time
    // limit.
    auto line = readLine(conn.get(), kMaxLine, deadline, wake);
    if (!line) continue;
    auto args = decodeArgs(*line);
    if (!args) continue;
    (void)writeAll(conn.get(), "ok\n", deadline);
    // Answered and closed before the handler runs, so a slow handler does not hold up the start
    // that sent the list.
    conn.reset();
    deliver(std::move(*args));
  }
}

}  // namespace host
