#pragma once
// A private X display for window tests and tools: Xvfb picks a free display number itself
// (-displayfd), so runs side by side never share one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace host::testing {

// Xvfb on a display number of its own choosing (-displayfd), so parallel tests never collide.
class Xvfb {
 public:
  bool start(std::string& why) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::string fd = std::to_string(out[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = 0;
      why = "Xvfb is not installed (scripts/deps installs it)";
      return false;
    }
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (got.find('\n') == std::string::npos) {
      why = "Xvfb did not start";
      return false;
    }
    display = ":" + got.substr(0, got.find('\n'));
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display;

 private:
  pid_t pid_ = 0;
};

}  // namespace host::testing
