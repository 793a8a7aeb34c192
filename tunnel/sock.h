#pragma once
// AF_UNIX stream sockets with deadlines, and the identity of the process at the other end.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/error.h"

namespace tunnel {

using internal::Error;
using internal::Result;
using Clock = std::chrono::steady_clock;

// The user of the process at the other end of a connection.
struct Peer {
  std::string User;    // Linux: the uid in decimal; Windows: the user SID as text
  bool Admin = false;  // Linux: uid 0; Windows: an elevated token
  int64_t Pid = 0;
};

// One connected stream socket. Every operation waits at most until the deadline.
class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(Conn&& o) noexcept;
  Conn& operator=(Conn&& o) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Valid() const;
  void SetDeadline(Clock::time_point t) { deadline_ = t; }
  Clock::time_point Deadline() const { return deadline_; }

  // Reads up to and including the first line break; the text comes back without it. More than max
  // bytes before the break fail with TooLong; the peer closing before it fails with "unexpected EOF".
  Result<std::string> ReadLine(size_t max);
  Result<> WriteAll(std::string_view data);
  // Ends both directions now, waking a reader or writer on another thread.
  void Shutdown();
  void Close();

  Result<Peer> PeerOf() const;

  // Platform handle (an fd or a SOCKET).
  intptr_t Handle() const { return h_; }
  static Conn FromHandle(intptr_t h);

 private:
  intptr_t h_ = -1;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::string buf_;  // bytes read past the last line
};

// "line too long": ReadLine met more than its maximum before a line break.
extern const Error ErrLineTooLong;
// "i/o timeout": the deadline passed.
extern const Error ErrTimeout;

class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds path after removing a leftover file there; the socket file's access is set by the platform
  // (Linux: 0666, Windows: read and write for authenticated users).
  Result<> Listen(const std::string& path);
  // Takes a listening socket handed over by the service manager (socket activation).
  Result<> Adopt(intptr_t handle);
  // Blocks until a client connects; fails once Close was called.
  Result<Conn> Accept();
  // Wakes Accept and closes the socket; safe from another thread.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Dials path within limit; any failure is returned (Call turns it into ErrNotRunning).
Result<Conn> Dial(const std::string& path, std::chrono::milliseconds limit);

#ifdef _WIN32
// Sets the protected DACL of an SDDL text on a file or folder; owner, group and SACL stay as they are.
Result<> secure(const std::string& path, const wchar_t* sddl);
#endif

}  // namespace tunnel
