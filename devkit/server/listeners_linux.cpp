/*
 * Opens loopback TCP sockets on ports the kernel picks and runs one thread that accepts and drops
 * connections. Open builds an Impl step by step, starts its Run loop last and hands it to the
 * ProbeListeners object. A pipe connects the two threads: Run sleeps in poll on the pipe and the
 * sockets, and a byte from the Impl destructor ends it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "devkit/server/listeners.h"

namespace devkit {

struct ProbeListeners::Impl {
  std::vector<int> fds;
  int wake[2] = {-1, -1};
  std::thread loop;

  // Also cleans up after an Open that failed halfway: the thread is then not joinable, and only
  // what was opened is closed. The join comes before the closes because Run still polls these
  // descriptors.
  ~Impl() {
    if (loop.joinable()) {
      char c = 0;
      [[maybe_unused]] ssize_t n = write(wake[1], &c, 1);
      loop.join();
    }
    for (int fd : fds) close(fd);
    if (wake[0] >= 0) close(wake[0]);
    if (wake[1] >= 0) close(wake[1]);
  }

  void Run() {
    std::vector<pollfd> polls;
    polls.push_back({wake[0], POLLIN, 0});
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    for (;;) {
      if (poll(polls.data(), polls.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake pipe sits at index 0, so the listeners start at 1. The byte is left unread since
      // the loop ends here.
      if (polls[0].revents) return;
      for (size_t i = 1; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        // Takes one connection per listener and pass; if more are queued, the next poll returns at
        // once. The listener is non-blocking, so a client that has already gone cannot hold up the
        // loop.
        int c = accept4(polls[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) close(c);
      }
    }
  }
};

ProbeListeners::ProbeListeners(std::unique_ptr<Impl> impl, std::vector<int> ports)
    : impl_(std::move(impl)), ports_(std::move(ports)) {}

ProbeListeners::~ProbeListeners() = default;

internal::Result<std::unique_ptr<ProbeListeners>> ProbeListeners::Open(int count) {
  auto impl = std::make_unique<Impl>();
  std::vector<int> ports;
  if (pipe2(impl->wake, O_CLOEXEC) != 0) return internal::Fail(std::string("pipe: ") + std::strerror(errno));
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return internal::Fail(std::string("socket: ") + std::strerror(errno));
    // Stored before bind, so that the returns below leave the closing to the Impl destructor.
    impl->fds.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0)
      return internal::Fail(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return internal::Fail(std::string("getsockname: ") + std::strerror(errno));
    ports.push_back(ntohs(addr.sin_port));
  }
  // The thread keeps a plain pointer. It stays valid because moving the unique_ptr does not move
  // the Impl, and the destructor joins before the members go away.
  Impl* raw = impl.get();
  impl->loop = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<ProbeListeners>(new ProbeListeners(std::move(impl), std::move(ports)));
}

}  // namespace devkit
