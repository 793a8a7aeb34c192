#include "tunnel/serve.h"

#include <cstdio>

#include "internal/format.h"
#include "internal/json.h"

namespace tunnel {

Server::Server(std::string socketPath, std::string dataDir, Engine& engine, Net net, ServeOptions opts)
    : path_(std::move(socketPath)), opts_(opts), helper_(engine, std::move(dataDir), std::move(net)) {}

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
    std::unique_lock lock(mu_);
    if (stopping_ || active_ >= opts_.MaxConns) continue;  // closed at once, no reply
    active_++;
    lock.unlock();
    std::thread([this, c = std::move(*conn)]() mutable { serve(std::move(c)); }).detach();
  }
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

void Server::serve(Conn conn) {
  bool stopping;
  {
    std::lock_guard lock(mu_);
    open_.insert(&conn);
    stopping = stopping_;
  }
  conn.SetDeadline(Clock::now() + opts_.Deadline);
  [&] {
    if (stopping) return;  // registered after Stop cut the others off
    auto peer = conn.PeerOf();
    if (!peer) {
      reply(conn, false, "peer: " + peer.error().Text());
      return;
    }
    auto line = conn.ReadLine(opts_.MaxLine);
    if (!line) {
      if (internal::Is(line.error(), ErrLineTooLong)) reply(conn, false, "request too long");
      return;  // cut off, silent or gone: no reply
    }
    auto doc = internal::json::Parse(*line);
    Result<HelperRequest> req = doc ? RequestFromJSON(*doc) : std::unexpected(doc.error());
    if (!req) {
      reply(conn, false, "bad request");
      return;
    }
    std::string err = dispatch(*peer, *req);
    reply(conn, err.empty(), err);
  }();
  std::unique_lock lock(mu_);
  open_.erase(&conn);
  lock.unlock();
  conn.Close();
  lock.lock();
  active_--;
  cv_.notify_all();
}

}  // namespace tunnel
