/*
 * Implements connections, the listener and dialing over Winsock's AF_UNIX support, and sets access
 * lists on files. Listen and Dial start Winsock first, since socket calls fail before that. The
 * listening socket stays blocking, so closing it is what ends Accept, while accepted and dialed
 * sockets are switched to non-blocking and wait in waitFor before each transfer. A peer is
 * identified by going from its process id to its process token.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tunnel/win_windows.h"
// afunix.h needs the Winsock types above.
#include <afunix.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <mutex>

#include "internal/format.h"
#include "internal/lineread.h"
#include "tunnel/sock.h"

namespace tunnel {

const Error ErrLineTooLong = Error::Sentinel("line too long");
const Error ErrTimeout = Error::Sentinel("i/o timeout");

namespace {

// The socket file: full control for SYSTEM and Administrators, read and write for authenticated users.
constexpr const wchar_t* kSocketSddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGW;;;AU)";

// Winsock is started once for the process and stays up.
bool winsockUp() {
  // Initialised on first use, with other threads waiting for the result; a failed start is
  // remembered too and not tried again.
  static const bool up = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return up;
}

Error wsaErr(std::string_view what, int code) { return win::SysErr(what, static_cast<DWORD>(code)); }

// The result goes to WSAPoll as it is, where -1 waits without end. 2.7 ms left gives 2; less than
// 1 ms gives 0, which the callers treat as passed.
int msLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
}

Result<> waitFor(SOCKET s, short events, Clock::time_point deadline) {
  WSAPOLLFD p{s, events, 0};
  int ms = msLeft(deadline);
  if (ms == 0) return std::unexpected(ErrTimeout);
  int n = WSAPoll(&p, 1, ms);
  if (n == SOCKET_ERROR) return std::unexpected(wsaErr("poll", WSAGetLastError()));
  if (n == 0) return std::unexpected(ErrTimeout);
  // A hang-up or error on the socket counts as ready too; the recv or send after it returns the
  // actual code.
  return {};
}

Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused as well, leaving room for the NUL that the
  // zeroed struct provides.
  if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos)
    return internal::Fail(internal::Sprintf("bad socket path %q", path));
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

bool setNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &mode) == 0;
}

}  // namespace

Result<> secure(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
    return std::unexpected(win::SysErr("security descriptor", GetLastError()));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  Result<> out;
  // Without this test, a text lacking a DACL would pass a null one on, which grants everyone full
  // access.
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present) {
    out = internal::Fail("security descriptor has no DACL");
  } else {
    std::wstring w = win::Wide(path);
    // The protected flag stops entries inherited from the parent folder from being added to these.
    DWORD rc = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, dacl, nullptr);
    if (rc != ERROR_SUCCESS) out = std::unexpected(win::SysErr("set security of " + path, rc));
  }
  // dacl points into sd, so the descriptor is freed only after the call that uses it, on success
  // and failure alike.
  LocalFree(sd);
  return out;
}

Conn::~Conn() { Close(); }
// Clearing the source's handle leaves one owner; buf_ goes along because it may hold the start of
// the next line.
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

// INVALID_SOCKET has all bits set and becomes -1 as intptr_t. SOCKET is unsigned, so no other
// value is ruled out.
bool Conn::Valid() const { return h_ != -1; }

void Conn::Close() {
  if (h_ != -1) closesocket(static_cast<SOCKET>(h_));
  h_ = -1;
}

void Conn::Shutdown() {
  if (h_ != -1) shutdown(static_cast<SOCKET>(h_), SD_BOTH);
}

Result<std::string> Conn::ReadLine(size_t max) {
  SOCKET s = static_cast<SOCKET>(h_);
  auto more = [&](char* chunk, size_t size) -> Result<size_t> {
    if (auto w = waitFor(s, POLLRDNORM, deadline_); !w) return std::unexpected(w.error());
    int n = recv(s, chunk, static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
      int e = WSAGetLastError();
      // Zero tells the line reader that nothing came this time; a peer that closed is the separate
      // error below.
      if (e == WSAEWOULDBLOCK || e == WSAEINTR) return 0;
      return std::unexpected(wsaErr("read", e));
    }
    if (n == 0) return internal::Fail("unexpected EOF");
    return static_cast<size_t>(n);
  };
  return internal::ReadLine(buf_, max, more, ErrLineTooLong);
}

Result<> Conn::WriteAll(std::string_view data) {
  SOCKET s = static_cast<SOCKET>(h_);
  while (!data.empty()) {
    if (auto w = waitFor(s, POLLWRNORM, deadline_); !w) return w;
    // send takes an int length, so large data goes in pieces of at most 1 MiB: 2.5 MiB needs at
    // least three sends.
    int chunk = data.size() > (1u << 20) ? (1 << 20) : static_cast<int>(data.size());
    int n = send(s, data.data(), chunk, 0);
    if (n == SOCKET_ERROR) {
      int e = WSAGetLastError();
      if (e == WSAEWOULDBLOCK || e == WSAEINTR) continue;
      return std::unexpected(wsaErr("write", e));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<Peer> Conn::PeerOf() const {
  ULONG pid = 0;
  DWORD got = 0;
  if (WSAIoctl(static_cast<SOCKET>(h_), SIO_AF_UNIX_GETPEERPID, nullptr, 0, &pid, sizeof pid, &got, nullptr,
               nullptr) == SOCKET_ERROR)
    return std::unexpected(wsaErr("peer process id", WSAGetLastError()));
  win::Handle proc(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!proc.valid()) return std::unexpected(win::SysErr("open peer process", GetLastError()));
  HANDLE raw = nullptr;
  if (!OpenProcessToken(proc.get(), TOKEN_QUERY, &raw))
    return std::unexpected(win::SysErr("open peer token", GetLastError()));
  win::Handle token(raw);

  DWORD size = 0;
  // This call is expected to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size))
    return std::unexpected(win::SysErr("peer token user", GetLastError()));
  // The SID that User.Sid points to lies in buf as well, so buf must live until the text is made.
  auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &sid)) return std::unexpected(win::SysErr("peer SID", GetLastError()));
  Peer p;
  p.User = win::Utf8(sid);
  LocalFree(sid);

  TOKEN_ELEVATION elevation{};
  DWORD len = sizeof elevation;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, len, &len))
    return std::unexpected(win::SysErr("peer elevation", GetLastError()));
  // Elevation counts, not group membership: an administrator's ordinary, unelevated process gives
  // false.
  p.Admin = elevation.TokenIsElevated != 0;
  p.Pid = pid;
  return p;
}

struct Listener::Impl {
  // Guards s and closed, but is not held during accept; otherwise Close would wait until a client
  // came.
  std::mutex mu;
  SOCKET s = INVALID_SOCKET;
  bool closed = false;
};

Listener::Listener() = default;
Listener::~Listener() { Close(); }

Result<> Listener::Listen(const std::string& path) {
  if (!winsockUp()) return internal::Fail("winsock did not start");
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  std::wstring w = win::Wide(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  // bind fails if the path exists, so a leftover goes first; a folder is refused instead.
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return internal::Fail(internal::Sprintf("%s exists and is a folder", path));
    if (!DeleteFileW(w.c_str())) return std::unexpected(win::SysErr("remove " + path, GetLastError()));
  }
  SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return std::unexpected(wsaErr("socket", WSAGetLastError()));
  if (bind(s, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == SOCKET_ERROR ||
      listen(s, SOMAXCONN) == SOCKET_ERROR) {
    // Read before closesocket, which may replace the last error.
    int e = WSAGetLastError();
    closesocket(s);
    return std::unexpected(wsaErr("listen unix " + path, e));
  }
  // bind creates the file, so its access list can be set only after that.
  if (auto r = secure(path, kSocketSddl); !r) {
    closesocket(s);
    return r;
  }
  impl_ = std::make_unique<Impl>();
  impl_->s = s;
  return {};
}

Result<> Listener::Adopt(intptr_t) { return internal::Fail("socket activation is not available on Windows"); }

Result<Conn> Listener::Accept() {
  if (!impl_) return internal::Fail("accept: not listening");
  SOCKET ls;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return internal::Fail("accept: listener closed");
    ls = impl_->s;
  }
  // Blocking: closing the socket from Close ends the call with an error.
  SOCKET c = accept(ls, nullptr, nullptr);
  if (c == INVALID_SOCKET) return std::unexpected(wsaErr("accept", WSAGetLastError()));
  // The waits in waitFor bound a transfer only if recv and send themselves cannot block.
  if (!setNonBlocking(c, true)) {
    closesocket(c);
    return std::unexpected(wsaErr("accept", WSAGetLastError()));
  }
  return Conn::FromHandle(static_cast<intptr_t>(c));
}

void Listener::Close() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return;
  impl_->closed = true;
  if (impl_->s != INVALID_SOCKET) closesocket(impl_->s);
  impl_->s = INVALID_SOCKET;
}

Result<Conn> Dial(const std::string& path, std::chrono::milliseconds limit) {
  if (!winsockUp()) return internal::Fail("winsock did not start");
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  auto deadline = Clock::now() + limit;
  SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return std::unexpected(wsaErr("socket", WSAGetLastError()));
  // Owns the socket from here on, so the error returns below close it.
  Conn c = Conn::FromHandle(static_cast<intptr_t>(s));
  if (!setNonBlocking(s, true)) return std::unexpected(wsaErr("socket", WSAGetLastError()));
  if (connect(s, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == SOCKET_ERROR) {
    int e = WSAGetLastError();
    // On a non-blocking socket this code means the connect has started and its result is still to
    // come.
    if (e != WSAEWOULDBLOCK) return std::unexpected(wsaErr("dial unix " + path, e));
    WSAPOLLFD p{s, POLLWRNORM, 0};
    int ms = msLeft(deadline);
    int n = ms == 0 ? 0 : WSAPoll(&p, 1, ms);
    if (n == 0) return std::unexpected(ErrTimeout);
    if (n == SOCKET_ERROR) return std::unexpected(wsaErr("dial unix " + path, WSAGetLastError()));
    int err = 0;
    int len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    // err holds the outcome of the connect. If it is 0 but the poll flagged an error or hang-up,
    // WSAECONNREFUSED takes its place, so a failed dial is not reported with code 0.
    if (err != 0 || (p.revents & (POLLERR | POLLHUP))) return std::unexpected(wsaErr("dial unix " + path, err ? err : WSAECONNREFUSED));
  }
  return c;
}

}  // namespace tunnel
