// The lock is the pipe itself: the first instance creates it (FILE_FLAG_FIRST_PIPE_INSTANCE, one
// instance only) and keeps it for the whole run, so a second CreateNamedPipeW fails while it lives and
// the system drops it with the process. The name carries the user's SID and the session.
#include <windows.h>
#include <sddl.h>

#include <optional>
#include <vector>

#include "host/instance.h"
#include "internal/format.h"
#include "internal/lineread.h"
#include "internal/system.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;
using internal::UniqueHandle;
using Clock = std::chrono::steady_clock;

namespace {

// Lets one run of the program own a per-user, per-session named pipe and has later runs pass their
// arguments to it. Acquire tries to create the pipe; when it exists already, forward connects as a
// client, checks who serves it, sends one encoded line and expects "ok". The owner runs serve on
// its own thread, taking one client at a time and calling deliver with the decoded arguments. Pipe
// I/O on both sides goes through transfer, which obeys a deadline and, on the serving side, the
// stop event that the destructor sets.
constexpr size_t kMaxLine = 1 << 20;
// One client may occupy the single pipe instance for this long, counting its read, the answer and
// the wait for its close together.
constexpr auto kServeLimit = std::chrono::seconds(2);

internal::Error sysError(const std::string& what, DWORD code) {
  return internal::Error(Sprintf("%s: error %d", what, static_cast<int>(code)));
}

// The user SID of a process's token as SID text.
Result<std::string> processUser(DWORD pid) {
  // The own process is reached through the pseudo handle of GetCurrentProcess, which needs no
  // closing, so the owning handle stays empty in that case.
  UniqueHandle process(pid == GetCurrentProcessId() ? nullptr : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  HANDLE p = pid == GetCurrentProcessId() ? GetCurrentProcess() : process.get();
  if (!p) return Fail(sysError(Sprintf("open process %d", static_cast<unsigned>(pid)), GetLastError()));
  HANDLE raw = nullptr;
  if (!OpenProcessToken(p, TOKEN_QUERY, &raw)) return Fail(sysError("open process token", GetLastError()));
  UniqueHandle token(raw);
  DWORD size = 0;
  // This call is expected to fail; it only reports the size needed, since a SID has no fixed
  // length.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // At least one byte, so that data() points at something; if the size query gave 0, the second
  // call fails and its error is returned.
  std::vector<BYTE> buf(size ? size : 1);
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size))
    return Fail(sysError("read token user", GetLastError()));
  LPWSTR text = nullptr;
  // The Sid pointer leads into buf, so buf has to live until the text is made. The text itself is
  // allocated by the system and must be released with LocalFree.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text))
    return Fail(sysError("convert SID", GetLastError()));
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

// Rounds down to whole milliseconds and clamps to 0 through 60000: 1.9 ms left gives 1, a passed
// deadline gives 0, 90 s left gives 60000. The clamp also keeps a negative or huge difference from
// wrapping in the DWORD.
DWORD remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left > 60000 ? 60000 : left);
}

// One overlapped read or write, waited for until the deadline or until stop is set.
Result<DWORD> transfer(HANDLE h, bool write, void* buf, DWORD len, HANDLE event, HANDLE stop,
                       Clock::time_point deadline) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  ResetEvent(event);
  // An operation that completes at once signals the event as well, so immediate and pending
  // completion share the wait below.
  BOOL ok = write ? WriteFile(h, buf, len, nullptr, &ov) : ReadFile(h, buf, len, nullptr, &ov);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return Fail(sysError(write ? "write" : "read", GetLastError()));
  // The event comes first because the lowest signalled index is reported: I/O that finished just
  // as stop was set still counts as done. Without a stop handle only the first entry is waited
  // for.
  HANDLE waits[2] = {event, stop};
  DWORD w = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, remainingMs(deadline));
  if (w != WAIT_OBJECT_0) {
    CancelIoEx(h, &ov);
    DWORD ignored = 0;
    // Waits for the cancelled operation to end. Until then the system may still write to ov and
    // buf, which must not go out of scope before that.
    GetOverlappedResult(h, &ov, &ignored, TRUE);
    return Fail(w == WAIT_TIMEOUT ? (write ? "write: timed out" : "read: timed out") : "stopped");
  }
  DWORD done = 0;
  if (!GetOverlappedResult(h, &ov, &done, FALSE)) return Fail(sysError(write ? "write" : "read", GetLastError()));
  return done;
}

// Takes its own copy of the data because transfer wants a writable pointer for both directions.
// One write may take only part of it, so off advances by what was written; the deadline covers the
// whole text, not each piece.
Result<> writeAll(HANDLE h, std::string data, HANDLE event, HANDLE stop, Clock::time_point deadline) {
  size_t off = 0;
  while (off < data.size()) {
    auto n = transfer(h, true, data.data() + off, static_cast<DWORD>(data.size() - off), event, stop, deadline);
    if (!n) return Fail(n.error());
    off += *n;
  }
  return {};
}

Result<std::string> readLine(HANDLE h, size_t max, HANDLE event, HANDLE stop, Clock::time_point deadline) {
  auto more = [&](char* buf, size_t size) -> Result<size_t> {
    auto n = transfer(h, false, buf, static_cast<DWORD>(size), event, stop, deadline);
    if (!n) return Fail(n.error());
    return *n;
  };
  std::string pending;  // one line per connection: what follows it is dropped
  return internal::ReadLine(pending, max, more, internal::Error("read: line too long"));
}

// Waits until the other end has closed, so disconnecting does not throw away what it has not read yet.
void awaitClose(HANDLE h, HANDLE event, HANDLE stop, Clock::time_point deadline) {
  char b;
  // Received bytes are thrown away. The loop ends on the first failed read, be it the other end
  // closing, the deadline or stop.
  while (transfer(h, false, &b, 1, event, stop, deadline)) {
  }
}

// NoListener means the pipe vanished between the failed creation and the attempt to open it, so
// the caller can try to become the owner itself.
enum class Reach { Sent, NoListener };

Result<Reach> forward(const std::wstring& pipe, const std::string& user, const std::vector<std::string>& args,
                      Clock::time_point deadline) {
  UniqueHandle h;
  for (;;) {
    // Identification only: the other end may learn who we are but cannot act as us.
    h.reset(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (h.valid()) break;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return Reach::NoListener;
    if (e != ERROR_PIPE_BUSY) return Fail(sysError("open " + narrow(pipe), e));
    if (remainingMs(deadline) == 0) return Fail("the running instance is busy");
    // Waits in slices of at most 200 ms and ignores the result: a free instance is not reserved
    // for this process, so only the next CreateFileW tells whether it got in.
    WaitNamedPipeW(pipe.c_str(), remainingMs(deadline) < 200 ? remainingMs(deadline) : 200);
  }
  ULONG serverPid = 0;
  if (!GetNamedPipeServerProcessId(h.get(), &serverPid)) return Fail(sysError("pipe server", GetLastError()));
  // Checked before anything is written, because any process could have created a pipe of this name
  // first; the arguments go only to a server running as the same user.
  auto owner = processUser(serverPid);
  if (!owner) return Fail(owner.error());
  if (*owner != user) return Fail(Sprintf("%s is held by another user (%s)", narrow(pipe), *owner));
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return Fail(sysError("create event", GetLastError()));
  // The newline ends the message for the reader at the other end. No stop event exists on this
  // side, so the deadline alone bounds the exchange.
  if (auto w = writeAll(h.get(), encodeArgs(args) + "\n", event.get(), nullptr, deadline); !w)
    return Fail(internal::Errorf("hand arguments to the running instance: %w", w.error()));
  auto answer = readLine(h.get(), 64, event.get(), nullptr, deadline);
  if (!answer) return Fail(internal::Errorf("the running instance did not answer: %w", answer.error()));
  if (*answer != "ok") return Fail(Sprintf("the running instance answered %q", *answer));
  return Reach::Sent;
}

}  // namespace

struct InstanceLock::Impl {
  // The server end; holding this handle is holding the lock.
  UniqueHandle pipe;
  UniqueHandle stop;  // manual-reset: set when the lock is given up
  // SID text of this process, which serve compares with the SID of each client.
  std::string user;
};

InstanceLock::InstanceLock() : impl_(std::make_unique<Impl>()) {}

// Success has two forms: held_ is true and the thread serves, or held_ is false because a running
// instance took the arguments. Failing to do either before options.wait runs out is an error.
Result<std::unique_ptr<InstanceLock>> InstanceLock::Acquire(std::string_view name,
                                                            const std::vector<std::string>& args,
                                                            InstanceOptions options) {
  // The name becomes part of the pipe path, where a backslash is not allowed.
  if (name.empty() || name.find_first_of("\\/") != std::string_view::npos)
    return Fail(Sprintf("bad instance name %q", name));
  auto user = processUser(GetCurrentProcessId());
  if (!user) return Fail(user.error());
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return Fail(sysError("session id", GetLastError()));

  std::unique_ptr<InstanceLock> self(new InstanceLock());
  Impl& impl = *self->impl_;
  impl.user = *user;
  // For name "demo" in session 1 this gives \\.\pipe\demo-<SID>-1, so different users or sessions
  // do not compete for one lock.
  self->address_ = Sprintf("\\\\.\\pipe\\%s-%s-%d", name, *user, static_cast<unsigned>(session));
  std::wstring pipeName = widen(self->address_);

  // Only this user may open the pipe.
  PSECURITY_DESCRIPTOR sd = nullptr;
  // A protected access list with a single entry: full access for this SID, nothing inherited.
  std::wstring sddl = widen("D:P(A;;GA;;;" + *user + ")");
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return Fail(sysError("pipe security", GetLastError()));
  // FALSE keeps child processes from inheriting the handle; an inherited copy would keep the pipe,
  // and with it the lock, alive after this process ends.
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};

  auto deadline = Clock::now() + options.wait;
  for (;;) {
    HANDLE p = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
                                4096, 0, &sa);
    if (p != INVALID_HANDLE_VALUE) {
      impl.pipe.reset(p);
      break;
    }
    DWORD e = GetLastError();
    // These two codes are how an existing pipe shows itself; anything else is a real failure and
    // is not retried.
    if (e != ERROR_ACCESS_DENIED && e != ERROR_PIPE_BUSY) {
      LocalFree(sd);
      return Fail(sysError("create pipe " + self->address_, e));
    }
    // The pipe exists: another instance runs.
    auto sent = forward(pipeName, impl.user, args, deadline);
    if (!sent) {
      LocalFree(sd);
      return Fail(sent.error());
    }
    // The returned object has held_ false and no thread, so its destructor has nothing to undo.
    if (*sent == Reach::Sent) {
      LocalFree(sd);
      return self;
    }
    // Tested after the attempt, so even a wait of zero tries once to create and once to forward.
    if (Clock::now() >= deadline) {
      LocalFree(sd);
      return Fail(Sprintf("another instance holds %s but does not answer", self->address_));
    }
    Sleep(20);
  }
  LocalFree(sd);

  // Must exist before the thread starts, since serve fetches the handle once at its beginning.
  impl.stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl.stop.valid()) return Fail(sysError("create event", GetLastError()));
  self->held_ = true;
  // The raw pointer stays valid when the unique_ptr is moved, and the destructor joins the thread
  // before the object goes away.
  self->thread_ = std::thread([p = self.get()] { p->serve(); });
  return self;
}

// Signals, joins, then closes the pipe, because serve works with raw copies of both handles. The
// join also waits for a running deliver, so the lock must not be destroyed from inside that call
// on the serving thread.
InstanceLock::~InstanceLock() {
  if (!held_) return;
  if (thread_.joinable()) {
    SetEvent(impl_->stop.get());
    thread_.join();
  }
  impl_->pipe.reset();
}

void InstanceLock::serve() {
  HANDLE pipe = impl_->pipe.get();
  HANDLE stop = impl_->stop.get();
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return;
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ResetEvent(event.get());
    BOOL ok = ConnectNamedPipe(pipe, &ov);
    // A client that connected before this call is reported as failure with ERROR_PIPE_CONNECTED.
    // Both ways of being connected are folded into that one code, and only a pending connect is
    // waited for.
    DWORD e = ok ? ERROR_PIPE_CONNECTED : GetLastError();
    if (e == ERROR_IO_PENDING) {
      HANDLE waits[2] = {event.get(), stop};
      DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        DWORD ignored = 0;
        // As in transfer, ov must outlive the cancelled operation.
        GetOverlappedResult(pipe, &ov, &ignored, TRUE);
        return;
      }
      DWORD ignored = 0;
      e = GetOverlappedResult(pipe, &ov, &ignored, FALSE) ? ERROR_PIPE_CONNECTED : GetLastError();
    }
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return;
    if (e != ERROR_PIPE_CONNECTED) {
      // Resets the instance, for example after a client that opened the pipe and closed it again
      // before being accepted; without this the next connect would fail too.
      DisconnectNamedPipe(pipe);
      if (WaitForSingleObject(stop, 100) == WAIT_OBJECT_0) return;  // no busy loop on a failing pipe
      continue;
    }

    // Filled while the client is connected but delivered after the disconnect, so the sender is
    // not kept waiting by deliver. It is set whether or not the "ok" could be written.
    std::optional<std::vector<std::string>> received;
    ULONG clientPid = 0;
    auto deadline = Clock::now() + kServeLimit;
    if (GetNamedPipeClientProcessId(pipe, &clientPid)) {
      auto user = processUser(clientPid);
      if (user && *user == impl_->user) {  // someone else's process: not ours to obey
        if (auto line = readLine(pipe, kMaxLine, event.get(), stop, deadline)) {
          if (auto args = decodeArgs(*line)) {
            if (writeAll(pipe, "ok\n", event.get(), stop, deadline)) awaitClose(pipe, event.get(), stop, deadline);
            received = std::move(*args);
          }
        }
      }
    }
    DisconnectNamedPipe(pipe);
    // Runs on this thread: the next client is accepted only once deliver returns.
    if (received) deliver(std::move(*received));
  }
}

}  // namespace host
