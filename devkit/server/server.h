#pragma once
// The development account server: every "/v1/" endpoint of the account service on 127.0.0.1,
// the app-data document for the development engine, pay and chat pages, generated pictures, and a
// control API under "/dev/" that tests use to force statuses, delays and malformed bodies, script
// order statuses and read back the requests received.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/error.h"

namespace devkit {

struct ServerOptions {
  std::string data_file;  // the demo data (JSON)
  // Where the store's state is kept across runs: loaded at start when it exists (else the demo data
  // is), written after every change. Empty: the state lives in memory only.
  std::string state_file;
  int port = 0;           // 0 picks a free port
  std::function<int64_t()> clock;  // Unix seconds; the wall clock when empty
  int probe_listeners = 4;         // local listeners the nodes of the app data point at
};

class DevServer {
 public:
  // Loads the demo data (and the state file), binds 127.0.0.1 and starts serving on a thread of its
  // own. A state file that exists but cannot be read or is broken is an error; it is left as it is.
  static internal::Result<std::unique_ptr<DevServer>> Start(ServerOptions opts);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int Port() const;
  std::string Origin() const;  // "http://127.0.0.1:PORT"
  void Stop();                 // idempotent; the destructor calls it

 private:
  struct Impl;
  explicit DevServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace devkit
