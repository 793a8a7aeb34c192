#pragma once
// The helper's socket server: one request per connection, one JSON line each way, every reply with
// the current status; plus the network watch. RunHelper runs one on the service's socket; tests run
// one in-process on a socket path of their own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tunnel/sock.h"
#include "tunnel/state.h"

namespace tunnel {

struct ServeOptions {
  // Time for reading the request and writing the reply of one connection.
  std::chrono::milliseconds Deadline{120000};
  // Longest request line; merged rule lists stay far below it.
  size_t MaxLine = 4u << 20;
  // Connections served at once; more are closed without a reply. The last of them is kept for
  // administrators and the one before for the user of the TUN connection, so a flood of other
  // users' connections never locks them out.
  int MaxConns = 32;
  // The network watch's period; zero leaves the watch off.
  std::chrono::milliseconds WatchEvery{3000};
  // Time for the request line alone: a slow or silent client gives its slot back after this, while
  // the operation and its reply still have the whole Deadline.
  std::chrono::milliseconds RequestDeadline{5000};
  // Connections of one user at once (administrators have no cap of their own).
  int MaxPerUser = 8;
  // The most memory a parsed request may take (internal::json::ParseOptions::MaxBytes); requests
  // with long lines are parsed and served one at a time, so only one such document exists at once.
  size_t MaxDocument = 32u << 20;
};

class Server {
 public:
  // socketPath: where to listen (a leftover socket there is replaced). dataDir: the helper's own
  // folder for the engine's per-user folders.
  Server(std::string socketPath, std::string dataDir, Engine& engine, Net net = Net::System(),
         ServeOptions opts = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the socket path, or on a socket the service manager handed over (activation), then
  // starts accepting and the watch.
  Result<> Start();
  Result<> StartAdopted(intptr_t listener);
  // The service's stop: ends the TUN connection under the lock, closes the socket, removes the socket
  // file (when this server made it), wakes the connections still waiting on a slow client and waits
  // for every task to end.
  void Stop();

  Helper& State() { return helper_; }

 private:
  // Serves one accepted connection to its end, on a task of its own.
  void serve(Conn conn, Result<Peer> peer);
  // Takes a slot for a caller; false when the caller has to be turned away.
  bool admit(const Result<Peer>& peer);
  void release(const Result<Peer>& peer);
  void acceptLoop();
  void watchLoop();
  std::string dispatch(const Peer& peer, const HelperRequest& req);
  // Parses and serves one request line.
  std::string handle(const Peer& peer, std::string line, bool& ok);
  void reply(Conn& conn, bool ok, const std::string& err);

  std::string path_;
  ServeOptions opts_;
  Helper helper_;
  Listener listener_;
  bool ownsPath_ = false;

  std::thread acceptor_, watcher_;
  std::mutex mu_;  // guards the bookkeeping below, never held while serving
  std::condition_variable cv_;
  bool stopping_ = false;
  int active_ = 0;
  std::map<std::string, int> perUser_;  // open connections by user, administrators left out
  std::string owner_;  // the ordinary user whose connect last succeeded
  std::set<Conn*> open_;
  std::mutex big_;  // one long request at a time, so their documents never add up
};

}  // namespace tunnel
