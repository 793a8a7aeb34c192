#include "host/support_window.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "internal/error.h"
#include "internal/format.h"

extern char** environ;

namespace host {

using internal::Fail;
using internal::Result;

namespace supportwire {

namespace {

constexpr uint32_t kMaxFrame = 64u << 20;

Result<> writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail(internal::Sprintf("support window: write: %s", std::strerror(errno)));
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// False at a clean end before the first byte.
Result<bool> readAll(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(internal::Sprintf("support window: read: %s", std::strerror(errno)));
    if (r == 0) {
      if (got == 0) return false;
      return Fail("support window: connection closed inside a message");
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

uint32_t getU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

Result<> write(int fd, const Frame& f) {
  size_t total = 1 + 4;
  for (const auto& s : f.fields) total += 4 + s.size();
  if (total > kMaxFrame) return Fail("support window: message too large");
  std::string head;
  putU32(head, static_cast<uint32_t>(total));
  head += f.kind;
  putU32(head, static_cast<uint32_t>(f.fields.size()));
  if (auto r = writeAll(fd, head.data(), head.size()); !r) return r;
  for (const auto& s : f.fields) {
    std::string n;
    putU32(n, static_cast<uint32_t>(s.size()));
    if (auto r = writeAll(fd, n.data(), n.size()); !r) return r;
    if (auto r = writeAll(fd, s.data(), s.size()); !r) return r;
  }
  return {};
}

Result<Frame> read(int fd) {
  char len[4];
  auto first = readAll(fd, len, 4);
  if (!first) return Fail(first.error());
  if (!*first) return Fail("support window: closed");
  uint32_t total = getU32(len);
  if (total < 5 || total > kMaxFrame) return Fail("support window: bad message length");
  std::string body(total, '\0');
  auto got = readAll(fd, body.data(), total);
  if (!got) return Fail(got.error());
  if (!*got) return Fail("support window: connection closed inside a message");
  Frame f;
  f.kind = body[0];
  uint32_t count = getU32(body.data() + 1);
  size_t at = 5;
  for (uint32_t i = 0; i < count; i++) {
    if (body.size() - at < 4) return Fail("support window: bad message");
    uint32_t n = getU32(body.data() + at);
    at += 4;
    if (body.size() - at < n) return Fail("support window: bad message");
    f.fields.emplace_back(body, at, n);
    at += n;
  }
  if (at != body.size()) return Fail("support window: bad message");
  return f;
}

}  // namespace supportwire

struct SupportWindow::Child {
  pid_t pid = 0;
  int fd = -1;
  std::atomic<bool> ended = false;  // its reader has read the end
  std::mutex writeMu;
  ~Child() {
    if (fd >= 0) ::close(fd);
    // The child ends on its own once its socket closes; reap it so it leaves no zombie, and end one
    // that hangs.
    if (pid <= 0) return;
    for (int i = 0; i < 100; i++) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
      ::usleep(30000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  Result<> write(const supportwire::Frame& f) {
    std::lock_guard lock(writeMu);
    return supportwire::write(fd, f);
  }
};

SupportWindow::SupportWindow(SupportOptions options) : options_(std::move(options)) {}

SupportWindow::~SupportWindow() {
  std::vector<std::thread> threads;
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(mu_);
    child = std::move(child_);
    threads.swap(threads_);
  }
  if (child) {
    // The child ends once its side reads the end; what it sent until then (its last place) is still
    // read. One that does not end within a few seconds is cut off.
    ::shutdown(child->fd, SHUT_WR);
    for (int i = 0; i < 100 && !child->ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::shutdown(child->fd, SHUT_RDWR);
    child.reset();
  }
  // The last reference to the owner may go on one of our own threads (a callback held it).
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
  std::unique_lock lock(busyMu_);
  idle_.wait(lock, [&] { return busy_ == 0; });
}

bool SupportWindow::isOpen() {
  std::lock_guard lock(mu_);
  return child_ != nullptr;
}

Result<> SupportWindow::open(const std::string& address) {
  std::lock_guard lock(mu_);
  if (child_) {
    bool reload = address != at_;
    auto sent = reload ? child_->write({supportwire::Load, {address}}) : internal::Result<>();
    if (sent) sent = child_->write({supportwire::Show, {}});
    if (sent) {
      at_ = address;
      return {};
    }
    // The window went away before its reader noticed: a new one takes its place.
    ::shutdown(child_->fd, SHUT_RDWR);
    child_.reset();
  }

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return Fail(internal::Sprintf("support window: socketpair: %s", std::strerror(errno)));
  // The child's end goes to descriptor 3 (dup2 clears close-on-exec; an end that is already 3 is moved
  // first, since dup2 onto itself would keep the flag).
  int theirs = sv[1];
  if (theirs == 3) {
    theirs = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
    ::close(sv[1]);
  }
  std::vector<std::string> args = {options_.exe, kSupportVerb, address};
  if (auto p = options_.place ? options_.place() : std::nullopt) {
    args.push_back(std::to_string(p->first));
    args.push_back(std::to_string(p->second));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, theirs, 3);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, options_.exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(theirs);
  if (rc != 0) {
    ::close(sv[0]);
    return Fail(internal::Sprintf("support window: start %s: %s", options_.exe, std::strerror(rc)));
  }
  auto child = std::make_shared<Child>();
  child->pid = pid;
  child->fd = sv[0];
  child_ = child;
  at_ = address;
  // Readers of windows closed earlier have ended; only the new one runs on.
  for (auto& t : threads_) t.join();
  threads_.clear();
  threads_.emplace_back([this, child] { readLoop(child); });
  return {};
}

void SupportWindow::readLoop(std::shared_ptr<Child> child) {
  std::optional<std::pair<int, int>> place;
  while (true) {
    auto f = supportwire::read(child->fd);
    if (!f) break;
    switch (f->kind) {
      case supportwire::Request: serve(child, std::move(*f)); break;
      case supportwire::OpenLink:
        if (f->fields.size() == 1 && options_.openURL) options_.openURL(f->fields[0]);
        break;
      case supportwire::Place:
        if (f->fields.size() == 2) {
          char* end = nullptr;
          long x = std::strtol(f->fields[0].c_str(), &end, 10);
          bool okX = end && *end == '\0' && !f->fields[0].empty();
          long y = std::strtol(f->fields[1].c_str(), &end, 10);
          bool okY = end && *end == '\0' && !f->fields[1].empty();
          if (okX && okY) place = std::pair{static_cast<int>(x), static_cast<int>(y)};
        }
        break;
      default: break;
    }
  }
  // The window closed (or the child ended): keep its last place, and forget it unless a newer one has
  // taken its place.
  child->ended = true;
  if (place && options_.savePlace) options_.savePlace(place->first, place->second);
  std::lock_guard lock(mu_);
  if (child_ == child) child_.reset();
}

void SupportWindow::serve(std::shared_ptr<Child> child, supportwire::Frame f) {
  if (f.fields.size() != 6) return;
  {
    std::lock_guard lock(busyMu_);
    busy_++;
  }
  // Requests run side by side: a slow one (a long poll of the chat) never holds up the others.
  std::thread([this, child, f = std::move(f)] {
    SupportRequest req{.method = f.fields[1], .url = f.fields[2], .contentType = f.fields[3], .body = f.fields[4],
                       .bodyFailed = f.fields[5] == "1"};
    SupportAnswer a = serveSupport(req, options_.send);
    supportwire::Frame out{supportwire::Answer, {f.fields[0], std::to_string(a.status), std::to_string(a.headers.size())}};
    for (auto& [k, v] : a.headers) {
      out.fields.push_back(k);
      out.fields.push_back(v);
    }
    out.fields.push_back(std::move(a.body));
    if (!child->write(out)) {
      // Too large for one message (or the window is gone): the page gets a failed answer, not none.
      (void)child->write({supportwire::Answer, {f.fields[0], "502", "0", ""}});
    }
    std::lock_guard lock(busyMu_);
    if (--busy_ == 0) idle_.notify_all();
  }).detach();
}

std::optional<int> runSupportCommand(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != kSupportVerb) return std::nullopt;
  return runSupportWindow(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace host
