#pragma once
// TCP sockets as the engine uses them, on both systems: connections with a deadline, a listener on
// loopback, and waits that a stop signal cuts short. BSD sockets on Linux, Winsock on Windows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/error.h"

namespace devkit::engine::net {

#ifdef _WIN32
using Socket = uintptr_t;  // SOCKET
#else
using Socket = int;
#endif
inline constexpr Socket kNone = static_cast<Socket>(-1);

using Clock = std::chrono::steady_clock;

void Close(Socket s);

// The calling thread's last socket error, and the system's text for an error.
int LastError();
std::string ErrorText(int err);

enum class Kind { Other, Again, Refused, NetUnreachable, HostUnreachable, TimedOut };
// What an error of LastError (or of a connection, SO_ERROR) means; Again covers "would block" and
// an interrupted call.
Kind Classify(int err);

// Waits until s can be read (write: written, or a connection attempt has ended), the wake socket
// fires or the deadline passes; true when s is ready. wake may be kNone.
bool WaitFor(Socket s, bool write, Socket wake, Clock::time_point deadline);
// Waits without a limit until a (when watchA) or b (when watchB) can be read or wake fires. False
// when wake fired or the wait failed; otherwise readyA and readyB say which can be read.
bool WaitEither(Socket a, bool watchA, Socket b, bool watchB, Socket wake, bool& readyA, bool& readyB);

// The text form of a 16-byte IPv6 address.
std::string IPv6Text(const unsigned char addr[16]);

// send and recv; a broken connection never raises a signal.
long Send(Socket s, const char* data, size_t n);
long Recv(Socket s, char* out, size_t n);
void ShutdownWrite(Socket s);

struct Dialed {
  Socket fd = kNone;  // non-blocking, no Nagle delay
  int err = 0;        // the last failure's error, when fd is kNone
  bool resolve = false;       // the name did not resolve
  std::string resolveError;   // and why
};
// A TCP connection to host:port, trying each address in turn until one connects or the deadline
// passes. IPv6 addresses only when allowed. wake (or kNone) ends the attempt early.
Dialed Dial(const std::string& host, const std::string& port, bool allowIPv6, Socket wake,
            Clock::time_point deadline);

// A listener on 127.0.0.1:port (0: a free port); bound is the port it got.
internal::Result<Socket> ListenLoopback(int port, int& bound);
// Waits up to timeout for a connection on the listener or for wake. Accepted: the new connection
// (non-blocking, no Nagle delay); Stop: wake fired or the listener failed.
enum class Waited { Accepted, Timeout, Stop };
Waited AcceptOrWake(Socket listener, Socket wake, std::chrono::milliseconds timeout, Socket& conn);

// A stop signal: its read end becomes readable, and stays so, once Fire has been called.
struct Wake {
  Socket read = kNone;
  Socket write = kNone;
};
internal::Result<Wake> MakeWake();
void Fire(const Wake& w);
void CloseWake(Wake& w);

}  // namespace devkit::engine::net
