#pragma once
// A local mixed proxy on 127.0.0.1: HTTP CONNECT, plain HTTP forwarding and SOCKS5, each connection
// going straight to its target.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devkit/engine/net.h"
#include "internal/error.h"

namespace devkit::engine {

class MixedProxy {
 public:
  // Listens on 127.0.0.1:port (0: a free port). allowIPv6 is read for every new connection.
  static internal::Result<std::unique_ptr<MixedProxy>> Start(int port, std::shared_ptr<std::atomic<bool>> allowIPv6);
  // Closes the listener and every open connection, then waits for their threads.
  ~MixedProxy();
  MixedProxy(const MixedProxy&) = delete;
  MixedProxy& operator=(const MixedProxy&) = delete;

  int Port() const { return port_; }

 private:
  MixedProxy() = default;
  void acceptLoop();
  void serve(net::Socket fd);

  struct Conn {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  net::Socket listenFd_ = net::kNone;
  net::Wake wake_;  // fires when the proxy stops; every wait watches it
  int port_ = 0;
  std::shared_ptr<std::atomic<bool>> allowIPv6_;
  std::thread acceptThread_;
  std::list<Conn> conns_;  // touched by the accept thread only, and by the destructor after it ended
};

}  // namespace devkit::engine
