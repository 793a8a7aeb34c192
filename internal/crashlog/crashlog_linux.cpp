/*
 * Redirects standard error to an append-only log and has fatal signals write a stack trace there
 * before the process ends. Open empties an oversized log, appends a header, puts the file on
 * descriptor 2 and only then installs the handlers. The handler writes to descriptor 2, so
 * handlers installed once follow a later Open to its new file.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "internal/crashlog/crashlog.h"
#include "internal/format.h"

namespace internal::crashlog {

namespace {

void writeAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    // write may accept only part of the text, so the loop goes on from there; an interrupted call
    // is retried, any other failure drops the rest.
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void writeStr(const char* s) { writeAll(2, s, std::strlen(s)); }

// Only async-signal-safe calls in here: write, backtrace_symbols_fd (after backtrace was warmed up),
// sigaction, raise.
void onFatal(int sig) {
  const char* name = "signal";
  switch (sig) {
    case SIGSEGV: name = "SIGSEGV"; break;
    case SIGBUS: name = "SIGBUS"; break;
    case SIGFPE: name = "SIGFPE"; break;
    case SIGILL: name = "SIGILL"; break;
    case SIGABRT: name = "SIGABRT"; break;
  }
  writeStr("fatal error: ");
  writeStr(name);
  writeStr("\nstack of the crashing thread:\n");
  void* frames[128];
  int n = backtrace(frames, 128);
  backtrace_symbols_fd(frames, n, 2);
  writeStr("\n");
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  // The signal is blocked while its handler runs, so this one stays pending until the return. The
  // default action then ends the process, and the parent still sees the original signal.
  raise(sig);
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // backtrace() loads libgcc on first use, which is not safe inside a handler.
  void* warm[4];
  backtrace(warm, 4);
  // Static because the kernel uses this memory after the function returns. SA_ONSTACK below runs
  // the handler here, since a stack overflow leaves no room on the normal stack.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_handler = onFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace

Result<> Open(const std::string& path, std::string_view label) {
  struct stat st{};
  // A file of exactly kMaxBytes is kept; for a missing one stat fails and open creates it.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxBytes) {
    if (::truncate(path.c_str(), 0) != 0) {
      // Go on: appending to the old file is better than no log.
    }
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(Sprintf("open %s: %s", path, std::strerror(errno)));
  std::string header = Header(label, static_cast<long long>(std::time(nullptr)), static_cast<long long>(::getpid())) + "\n";
  writeAll(fd, header.data(), header.size());
  if (::dup2(fd, 2) < 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return Fail(Sprintf("redirect standard error: %s", std::strerror(e)));
  }
  ::close(fd);
  installHandlers();
  return {};
}

}  // namespace internal::crashlog
