#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/core.h"
#include "internal/crashlog/crashlog.h"
#include "internal/format.h"
#include "tunnel/helper.h"
#include "tunnel/paths.h"
#include "tunnel/serve.h"

namespace tunnel {

using internal::Fail;
using internal::Sprintf;

namespace {

// The first descriptor systemd hands over with socket activation.
constexpr int kListenFdsStart = 3;

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

// The socket passed by vornapp-helper.socket, as sd_listen_fds reads it: LISTEN_PID names this
// process and LISTEN_FDS counts from descriptor 3. -1 when there is none.
int activatedSocket() {
  std::string_view pid = env("LISTEN_PID"), fds = env("LISTEN_FDS");
  long p = 0, n = 0;
  if (std::from_chars(pid.data(), pid.data() + pid.size(), p).ec != std::errc() ||
      std::from_chars(fds.data(), fds.data() + fds.size(), n).ec != std::errc())
    return -1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (p != ::getpid() || n < 1) return -1;
  return kListenFdsStart;
}

}  // namespace

Result<> RunHelper() {
  // systemd gives every unit it starts an invocation id.
  if (env("INVOCATION_ID").empty() && env("LISTEN_FDS").empty())
    return Fail("the helper runs as the systemd service vornapp-helper");

  std::error_code ec;
  std::filesystem::create_directories(HelperDataDir(), ec);
  if (!ec) ::chmod(HelperDataDir().c_str(), 0755);
  (void)internal::crashlog::Open(HelperCrashLog(), "helper " + HelperVersion);
  ::setenv(core::LogFilterVar, "off", 1);

  // Stop and shutdown arrive as signals; every task of the service inherits the blocked set, and this
  // thread takes them with sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto engine = CoreEngine();
  Server server(SocketPath(), HelperDataDir(), *engine);
  int fd = activatedSocket();
  Result<> started;
  if (fd >= 0) {
    started = server.StartAdopted(fd);
  } else {
    std::string run = std::filesystem::path(SocketPath()).parent_path().string();
    if (::mkdir(run.c_str(), 0755) != 0 && errno != EEXIST)
      return Fail(Sprintf("mkdir %s: %s", run, std::strerror(errno)));
    started = server.Start();
  }
  if (!started) return started;

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  server.Stop();
  return {};
}

}  // namespace tunnel
