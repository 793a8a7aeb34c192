#include "tunnel/serve.h"

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "internal/format.h"
#include "internal/json.h"

namespace tunnel {

namespace {
// Lines up to this length are parsed at once; longer ones wait for each other.
constexpr size_t kShortLine = 64u << 10;
}  // namespace

Server::Server(std::string socketPath, std::string dataDir, Engine& engine, Net net, ServeOptions opts)
    : path_(std::move(socketPath)), opts_(opts), helper_(engine, std::move(dataDir), std::move(net)) {
#ifdef __GLIBC__
  // Request buffers and documents are large and short-lived, each on a thread of its own. glibc
  // raises its mmap threshold after the first such free, and later ones then stay behind in the
  // per-thread arenas; a fixed threshold hands them back to the system at once.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
}

Server::~Server() { Stop(); }

Result<> Server::Start() {
  if (auto r = listener_.Listen(path_); !r) return r;
  ownsPath_ = true;
  acceptor_ = std::thread([this] { acceptLoop(); });
  if (opts_.WatchEvery.count() > 0) watcher_ = std::thread([this] { watchLoop(); });
  return {};
}

Result<> Server::StartAdopted(intptr_t listener) {
  if (auto r = listener_.Adopt(listener); !r) return r;
  acceptor_ = std::thread([this] { acceptLoop(); });
  if (opts_.WatchEvery.count() > 0) watcher_ = std::thread([this] { watchLoop(); });
  return {};
}

void Server::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  listener_.Close();
  if (acceptor_.joinable()) acceptor_.join();
  if (ownsPath_) std::remove(path_.c_str());
  helper_.Stop();
  if (watcher_.joinable()) watcher_.join();
  std::unique_lock lock(mu_);
  // Clients still being read from or written to are cut off; an operation already running ends on
  // its own.
  for (Conn* c : open_) c->Shutdown();
  cv_.wait(lock, [this] { return active_ == 0; });
}

void Server::acceptLoop() {
  for (;;) {
    auto conn = listener_.Accept();
    if (!conn) return;  // the socket was closed
    auto peer = conn->PeerOf();
    if (!admit(peer)) continue;  // closed at once, no reply
    std::thread([this, c = std::move(*conn), p = std::move(peer)]() mutable { serve(std::move(c), std::move(p)); })
        .detach();
  }
}

bool Server::admit(const Result<Peer>& peer) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  // A caller whose identity is unknown counts as any other user; it only gets its refusal.
  bool admin = peer && peer->Admin;
  bool owner = peer && !owner_.empty() && peer->User == owner_;
  int limit = admin ? opts_.MaxConns : owner ? opts_.MaxConns - 1 : opts_.MaxConns - 2;
  if (active_ >= limit) return false;
  if (peer && !admin) {
    auto it = perUser_.try_emplace(peer->User, 0).first;
    if (it->second >= opts_.MaxPerUser) {
      if (it->second == 0) perUser_.erase(it);
      return false;
    }
    it->second++;
  }
  active_++;
  return true;
}

void Server::release(const Result<Peer>& peer) {
  std::lock_guard lock(mu_);
  if (peer && !peer->Admin) {
    auto it = perUser_.find(peer->User);
    if (it != perUser_.end() && --it->second <= 0) perUser_.erase(it);
  }
  active_--;
  cv_.notify_all();
}

void Server::watchLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (cv_.wait_for(lock, opts_.WatchEvery, [this] { return stopping_; })) break;
    lock.unlock();
    helper_.Watch();
    lock.lock();
  }
}

void Server::reply(Conn& conn, bool ok, const std::string& err) {
  HelperResponse resp;
  resp.OK = ok;
  resp.Error = ok ? std::string() : err;
  resp.Status = helper_.GetStatus();
  // Past the deadline nobody waits for the answer any more.
  if (Clock::now() >= conn.Deadline()) return;
  (void)conn.WriteAll(Line(ToJSON(resp)));
}

std::string Server::dispatch(const Peer& peer, const HelperRequest& req) {
  Result<> r;
  if (req.Op == "status") {
    return {};
  } else if (req.Op == "connect") {
    ConnectArgs a{req.Kind, req.Tag, req.Mode, req.Dir, req.AllowIPv6, req.ProxyPort, req.Rules};
    r = helper_.Connect(peer, a);
  } else if (req.Op == "select") {
    r = helper_.Select(peer, req.Tag, req.Mode);
  } else if (req.Op == "rules") {
    r = helper_.SetRules(peer, req.Rules);
  } else if (req.Op == "disconnect") {
    r = helper_.Disconnect(peer);
  } else {
    return "unknown op " + req.Op;
  }
  if (!r) {
    // An error without text still has to read as a refusal.
    return r.error().Text().empty() ? std::string("helper error") : r.error().Text();
  }
  return {};
}

std::string Server::handle(const Peer& peer, std::string line, bool& ok) {
  ok = false;
  std::unique_lock gate(big_, std::defer_lock);
  if (line.size() > kShortLine) gate.lock();
  Result<HelperRequest> req = [&]() -> Result<HelperRequest> {
    auto doc = internal::json::Parse(line, internal::json::ParseOptions{opts_.MaxDocument});
    std::string().swap(line);  // the document holds what is needed
    if (!doc) return std::unexpected(doc.error());
    return RequestFromJSON(*doc);
  }();
  if (!req) return internal::Is(req.error(), internal::json::ErrTooLarge) ? "request too large" : "bad request";
  std::string err = dispatch(peer, *req);
  ok = err.empty();
  if (ok && req->Op == "connect" && !peer.Admin) {
    std::lock_guard lock(mu_);
    owner_ = peer.User;
  }
  return err;
}

void Server::serve(Conn conn, Result<Peer> peer) {
  bool stopping;
  {
    std::lock_guard lock(mu_);
    open_.insert(&conn);
    stopping = stopping_;
  }
  auto start = Clock::now();
  conn.SetDeadline(start + opts_.Deadline);
  [&] {
    if (stopping) return;  // registered after Stop cut the others off
    if (!peer) {
      reply(conn, false, "peer: " + peer.error().Text());
      return;
    }
    conn.SetDeadline(start + std::min(opts_.RequestDeadline, opts_.Deadline));
    auto line = conn.ReadLine(opts_.MaxLine);
    conn.SetDeadline(start + opts_.Deadline);
    if (!line) {
      if (internal::Is(line.error(), ErrLineTooLong)) reply(conn, false, "request too long");
      return;  // cut off, silent, too slow or gone: no reply
    }
    bool ok = false;
    std::string err = handle(*peer, std::move(*line), ok);
    reply(conn, ok, err);
  }();
  {
    std::lock_guard lock(mu_);
    open_.erase(&conn);
  }
  conn.Close();
  release(peer);
}

}  // namespace tunnel
