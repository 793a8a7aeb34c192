#pragma once
// One running program per user: the first start holds the lock, a later start hands its arguments to it
// and ends.
//   Linux: the socket "<name>.sock" beside the lock file "<name>.lock" (flock) in $XDG_RUNTIME_DIR, or,
//   when that is not a private folder of the user's, in "<name>-<uid>" (0700) under $TMPDIR or /tmp.
//   Windows: the mutex "Local\<name>-<user SID>" and the pipe "\\.\pipe\<name>-<user SID>-<session>".
// A later start sends its arguments as one JSON line (a list of texts) and waits for "ok"; each side
// checks that the other runs as the same user.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/platform.h"
#include "internal/error.h"

namespace host {

struct InstanceOptions {
  Env env;  // empty: the process environment (Linux: XDG_RUNTIME_DIR, TMPDIR)
  // How long a later start keeps trying to reach the first one (which may be starting up itself).
  std::chrono::milliseconds wait{5000};
};

class InstanceLock {
 public:
  using Handler = std::function<void(std::vector<std::string> args)>;

  // Takes the lock for name, or hands args to the process that holds it. held() tells which.
  static internal::Result<std::unique_ptr<InstanceLock>> Acquire(std::string_view name,
                                                                 const std::vector<std::string>& args,
                                                                 InstanceOptions options = {});
  ~InstanceLock();  // stops listening and gives the lock up
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True in the first instance; false when the arguments went to another.
  bool held() const { return held_; }

  // The argument lists of later starts, in the order they came and never two at once: on the lock's
  // own thread, except that lists which arrived before a handler was set are handed to it at once on the
  // calling thread. The handler must not call back into the lock.
  void onSecondInstance(Handler handler);

  // Where the lock lives (Linux: the socket's path; Windows: the pipe's name).
  const std::string& address() const { return address_; }

 private:
  struct Impl;
  InstanceLock();
  void deliver(std::vector<std::string> args);
  void serve();

  bool held_ = false;
  std::string address_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;

  std::mutex mu_;  // guards handler_, pending_ and draining_; never held while the handler runs
  Handler handler_;
  std::vector<std::vector<std::string>> pending_;
  bool draining_ = false;  // a thread is handing lists to the handler
  void drain(std::unique_lock<std::mutex>& lock);
};

// The argument list as it travels: a JSON list of texts, no line break.
std::string encodeArgs(const std::vector<std::string>& args);
internal::Result<std::vector<std::string>> decodeArgs(std::string_view line);

}  // namespace host
