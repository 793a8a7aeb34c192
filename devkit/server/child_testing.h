/*
 * Runs the server binary as a child whose standard output feeds a pipe, and learns the port from
 * what it prints. Call Start first: it spawns the child, waits for the first line and stores the
 * number that Port then returns. The destructor ends and reaps the child, also after a Start that
 * failed once the child was running.
 */
#pragma once
// For tests: vornapp-devserver as a child process on a free port ("--port 0" and the port from the
// first line of its output). Tests define VORN_DEVSERVER_BIN and VORN_DEVSERVER_DATA.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace devkit::testing {

class DevServerChild {
 public:
  bool Start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char* argv[] = {VORN_DEVSERVER_BIN, "--port", "0", "--data", VORN_DEVSERVER_DATA, nullptr};
    int rc = posix_spawn(&pid_, VORN_DEVSERVER_BIN, &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its own write end so that a child that exits early gives end of file on the
    // read instead of a wait until the deadline.
    close(out[1]);
    if (rc != 0) {
      pid_ = 0;
      close(out[0]);
      return false;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      // Short polls let the loop check the deadline again even while the child prints nothing.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    const std::string head = "listening on 127.0.0.1:";
    if (!line.starts_with(head)) return false;
    port_ = std::stoi(line.substr(head.size()));
    return port_ > 0;
  }
  ~DevServerChild() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace devkit::testing
