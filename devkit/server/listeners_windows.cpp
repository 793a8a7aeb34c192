/*
 * Does the same job with Winsock: loopback sockets on ports the system picks, and one thread that
 * accepts and drops connections. Open starts Winsock, fills an Impl with listening sockets and
 * starts its Run loop last. The thread is stopped by an atomic flag, which Run looks at between
 * short select calls.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>
#include <thread>

#include "devkit/server/listeners.h"

namespace devkit {

struct ProbeListeners::Impl {
  bool wsa = false;
  std::vector<SOCKET> socks;
  std::atomic<bool> stop{false};
  std::thread loop;

  // The order matters: the flag ends Run, the join makes sure the sockets are no longer in use,
  // and WSACleanup follows the last closesocket. After an Open that failed early there is no
  // thread to join.
  ~Impl() {
    stop = true;
    if (loop.joinable()) loop.join();
    for (SOCKET s : socks) closesocket(s);
    if (wsa) WSACleanup();
  }

  void Run() {
    while (!stop) {
      // select overwrites the set with the sockets that are ready, so it is filled again on each
      // pass.
      fd_set set;
      FD_ZERO(&set);
      for (SOCKET s : socks) FD_SET(s, &set);
      timeval tv{0, 50 * 1000};  // a short wait lets the destructor stop the loop promptly
      // Winsock ignores the first argument. With no sockets at all the call fails, which ends the
      // loop; the destructor then joins a finished thread.
      int n = select(0, &set, nullptr, nullptr, &tv);
      if (n == SOCKET_ERROR) return;
      for (SOCKET s : socks) {
        if (!FD_ISSET(s, &set)) continue;
        SOCKET c = accept(s, nullptr, nullptr);
        if (c != INVALID_SOCKET) closesocket(c);
      }
    }
  }
};

ProbeListeners::ProbeListeners(std::unique_ptr<Impl> impl, std::vector<int> ports)
    : impl_(std::move(impl)), ports_(std::move(ports)) {}

ProbeListeners::~ProbeListeners() = default;

internal::Result<std::unique_ptr<ProbeListeners>> ProbeListeners::Open(int count) {
  auto impl = std::make_unique<Impl>();
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return internal::Fail("WSAStartup failed");
  // Set only after a successful start, so that the destructor calls WSACleanup just for a start
  // that counts.
  impl->wsa = true;
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return internal::Fail("socket: " + std::to_string(WSAGetLastError()));
    impl->socks.push_back(s);
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the chosen number back.
    addr.sin_port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR ||
        listen(s, 64) == SOCKET_ERROR)
      return internal::Fail("listen: " + std::to_string(WSAGetLastError()));
    int len = sizeof addr;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == SOCKET_ERROR)
      return internal::Fail("getsockname: " + std::to_string(WSAGetLastError()));
    ports.push_back(ntohs(addr.sin_port));
  }
  // The Impl keeps its address when the unique_ptr moves, so the thread's pointer stays good until
  // the destructor has joined it.
  Impl* raw = impl.get();
  impl->loop = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<ProbeListeners>(new ProbeListeners(std::move(impl), std::move(ports)));
}

}  // namespace devkit
