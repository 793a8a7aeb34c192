#include "tunnel/serve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "devkit/engine/testing.h"
#include "tunnel/testkit_test.h"

#ifndef VORN_TEST_ENGINE
#error "VORN_TEST_ENGINE names the development engine"
#endif

namespace tunnel {
namespace {

using internal::json::Parse;
using ::testing::HasSubstr;
using testing::TempDir;

// The development engine's TUN side as it reports it.
internal::json::Value engineState() {
  auto v = Parse(devkit::testing::EngineText(VORN_TEST_ENGINE, "vorn_GetTunnelNetworkSettings"));
  return v ? *v : internal::json::Value();
}
std::string field(const internal::json::Value& v, const char* key) {
  const auto* f = v.Find(key);
  if (!f) return "(none)";
  return f->IsString() ? std::string(f->Text()) : internal::json::Write(*f);
}

// Forwards to another engine; connects only after a pause.
class SlowEngine : public Engine {
 public:
  SlowEngine(Engine& e, std::chrono::milliseconds pause) : e_(e), pause_(pause) {}
  Result<> Load() override { return e_.Load(); }
  Result<> SetDebug(bool on) override { return e_.SetDebug(on); }
  Result<> SetAppDirectory(std::string_view f) override { return e_.SetAppDirectory(f); }
  Result<> SetAllowIPv6(bool a) override { return e_.SetAllowIPv6(a); }
  Result<> SetMixedInboundPort(int32_t p) override { return e_.SetMixedInboundPort(p); }
  Result<> SetTagAndMode(std::string_view t, std::string_view m) override { return e_.SetTagAndMode(t, m); }
  Result<> Connect(int32_t f) override {
    std::this_thread::sleep_for(pause_);
    return e_.Connect(f);
  }
  Result<> Disconnect() override { return e_.Disconnect(); }
  Result<> SetRules(const core::Rules& r) override { return e_.SetRules(r); }
  Result<> OnNetworkChange() override { return e_.OnNetworkChange(); }

 private:
  Engine& e_;
  std::chrono::milliseconds pause_;
};

// One raw exchange: writes data as it is, reads what comes back until the helper closes.
std::string rawExchange(const std::string& path, const std::string& data, std::chrono::milliseconds limit) {
  auto c = Dial(path, limits::Dial);
  if (!c) return "dial: " + c.error().Text();
  c->SetDeadline(Clock::now() + limit);
  (void)c->WriteAll(data);
  std::string out;
  for (;;) {
    auto line = c->ReadLine(64 << 20);
    if (!line) break;
    out += *line + "\n";
  }
  return out;
}

HelperResponse parsed(const std::string& line) {
  auto doc = Parse(line);
  if (!doc) return HelperResponse{false, "unparsable: " + line, {}};
  auto r = ResponseFromJSON(*doc);
  return r ? *r : HelperResponse{false, "unreadable: " + line, {}};
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The binding loads the development engine, once for the process, and keeps it quiet.
    ::setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
    ::setenv(core::LogFilterVar, "off", 1);
    ASSERT_FALSE(tmp.path().empty());
    sock = tmp / "h.sock";
    work = tmp / "work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  }
  void start(ServeOptions opts = {}) {
    opts.WatchEvery = std::chrono::milliseconds(0);
    server = std::make_unique<Server>(sock, tmp / "data", *engine, Net::System(), opts);
    ASSERT_TRUE(server->Start());
  }
  CallResult call(HelperRequest q, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return CallAt(sock, limit, q);
  }
  HelperRequest connect(std::string kind, std::string tag = "HK 01") {
    HelperRequest q;
    q.Op = "connect";
    q.Kind = kind;
    q.Tag = tag;
    q.Mode = "rule";
    q.Dir = work;
    return q;
  }
  static HelperRequest op(std::string o) {
    HelperRequest q;
    q.Op = o;
    return q;
  }

  TempDir tmp;
  std::string sock, work;
  std::unique_ptr<Engine> engine = CoreEngine();
  std::unique_ptr<Server> server;
};

TEST_F(ServeTest, StatusConnectSelectRulesDisconnect) {
  std::ofstream(work + "/cache.json") << "{}";
  start();
  // The socket is open to every local user; what each may do is decided per request.
  struct stat st{};
  ASSERT_EQ(::stat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  EXPECT_EQ(rawExchange(sock, "{\"op\":\"status\"}\n", std::chrono::seconds(5)),
            "{\"ok\":true,\"status\":{\"connected\":false,\"protocol\":9}}\n");

  // Rules before a connection are kept, and reach the engine with it.
  HelperRequest rules = op("rules");
  rules.Rules = core::Rules{{"early.example"}, {}, {}, {}};
  ASSERT_TRUE(call(rules).Ok());

  HelperRequest q = connect("tunnel");
  q.AllowIPv6 = true;
  q.Rules = core::Rules{{"early.example"}, {}, {"10.0.0.0/8"}, {}};
  auto r = call(q, limits::Connect);
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  EXPECT_TRUE(r.Resp->Status.Connected);
  EXPECT_EQ(r.Resp->Status.Kind, "tunnel");
  EXPECT_EQ(r.Resp->Status.Iface, "vornapp");  // the engine makes no adapter here: the fallback name
  EXPECT_EQ(r.Resp->Status.ProxyPort, 0);
  EXPECT_GT(r.Resp->Status.Since, 0);
  auto e = engineState();
  EXPECT_EQ(field(e, "connected"), "true");
  EXPECT_EQ(field(e, "tag"), "HK 01");
  EXPECT_EQ(field(e, "allowIPv6"), "true");
  // The engine works in the helper's own folder, filled from the user's.
  std::string mine = tmp / "data/users/" + std::to_string(::geteuid());
  EXPECT_EQ(field(e, "appDirectory"), mine);
  EXPECT_TRUE(std::filesystem::exists(mine + "/cache.json"));
  EXPECT_EQ(internal::json::Write(*e.Find("rules")),
            R"({"directDomains":["early.example"],"proxyDomains":[],"directIPs":["10.0.0.0/8"],"proxyIPs":[]})");

  HelperRequest sel = op("select");
  sel.Tag = "JP 02";
  sel.Mode = "global";
  r = call(sel);
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  EXPECT_EQ(r.Resp->Status.Tag, "JP 02");
  EXPECT_EQ(r.Resp->Status.Mode, "global");
  EXPECT_EQ(field(engineState(), "mode"), "global");

  rules.Rules = core::Rules{{}, {"later.example"}, {}, {}};
  ASSERT_TRUE(call(rules).Ok());
  EXPECT_EQ(internal::json::Write(*engineState().Find("rules")),
            R"({"directDomains":[],"proxyDomains":["later.example"],"directIPs":[],"proxyIPs":[]})");

  // "both": another kind, so the connection is set up again, and the engine's mixed port is found
  // among this process's new listeners.
  r = call(connect("both"), limits::Connect);
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  EXPECT_EQ(r.Resp->Status.Kind, "both");
  e = engineState();
  EXPECT_GT(r.Resp->Status.ProxyPort, 0);
  EXPECT_EQ(std::to_string(r.Resp->Status.ProxyPort), field(e, "listenPort"));
  EXPECT_EQ(field(e, "allowIPv6"), "false");

  // A wanted port is the one reported.
  q = connect("both");
  q.ProxyPort = devkit::testing::FreePort();
  r = call(q, limits::Connect);
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  EXPECT_EQ(r.Resp->Status.ProxyPort, q.ProxyPort);

  r = call(op("disconnect"));
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  EXPECT_FALSE(r.Resp->Status.Connected);
  EXPECT_EQ(r.Resp->Status.ProxyPort, 0);
  EXPECT_EQ(r.Resp->Status.Tag, "HK 01");  // kept after a disconnect
  EXPECT_EQ(field(engineState(), "connected"), "false");

  // Rules now are kept by the helper only.
  rules.Rules = core::Rules{{"after.example"}, {}, {}, {}};
  ASSERT_TRUE(call(rules).Ok());
  EXPECT_EQ(internal::json::Write(*engineState().Find("rules")),
            R"({"directDomains":[],"proxyDomains":[],"directIPs":[],"proxyIPs":[]})");
}

TEST_F(ServeTest, RefusalsCarryTheStatus) {
  start();
  auto r = call(op("frob"));
  EXPECT_EQ(r.Err.Text(), "unknown op frob");
  ASSERT_TRUE(r.Resp);
  EXPECT_EQ(r.Resp->Status.Protocol, 9);
  EXPECT_EQ(call(op("")).Err.Text(), "unknown op ");
  EXPECT_EQ(rawExchange(sock, "{\"kind\":\"tunnel\"}\n", std::chrono::seconds(5)),
            "{\"ok\":false,\"error\":\"unknown op \",\"status\":{\"connected\":false,\"protocol\":9}}\n");

  for (const char* bad : {"not json\n", "[1,2]\n", "{\"op\":\"connect\",\"proxyPort\":\"80\"}\n"}) {
    std::string reply = rawExchange(sock, bad, std::chrono::seconds(5));
    EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"bad request\",\"status\":{\"connected\":false,\"protocol\":9}}\n")
        << bad;
  }

  // A refused connect is remembered in the status until a new connection starts.
  HelperRequest bad = connect("tunnel");
  bad.Dir = "relative";
  EXPECT_EQ(call(bad).Err.Text(), "the working directory must be an absolute path");
  r = call(op("status"));
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.Resp->Status.Error, "the working directory must be an absolute path");
}

TEST_F(ServeTest, AnOverlongLineIsRefusedAndASilentClientDropped) {
  ServeOptions opts;
  opts.MaxLine = 64 << 10;
  opts.Deadline = std::chrono::milliseconds(400);
  start(opts);
  std::string huge = "{\"op\":\"rules\",\"rules\":{\"directDomains\":[\"" + std::string(100 << 10, 'a') + "\"]}}\n";
  std::string reply = rawExchange(sock, huge, std::chrono::seconds(5));
  EXPECT_THAT(reply, HasSubstr("\"error\":\"request too long\""));

  // A client that never writes (or stops before its line break) gets no reply and is cut off at
  // the deadline.
  for (const char* partial : {"", "{\"op\":\"status\""}) {
    auto start = Clock::now();
    EXPECT_EQ(rawExchange(sock, partial, std::chrono::seconds(5)), "");
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::seconds(4));
  }
  // The helper still serves.
  EXPECT_TRUE(call(op("status")).Ok());
}

TEST_F(ServeTest, ConnectionsBeyondTheBoundAreClosedAtOnce) {
  ServeOptions opts;
  opts.MaxConns = 2;
  opts.Deadline = std::chrono::milliseconds(1500);
  start(opts);
  auto a = Dial(sock, limits::Dial);
  auto b = Dial(sock, limits::Dial);
  ASSERT_TRUE(a && b);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both taken up by the helper
  auto start = Clock::now();
  auto r = call(op("status"), std::chrono::seconds(5));
  EXPECT_FALSE(r.Ok());
  EXPECT_FALSE(r.Resp);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  a->Close();
  b->Close();
  // Slots come back once the silent clients are gone.
  bool served = false;
  for (int i = 0; i < 50 && !served; i++) {
    served = call(op("status")).Ok();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST_F(ServeTest, AReplyPastTheDeadlineIsNotDelivered) {
  // A connect that outlasts the connection's deadline.
  SlowEngine slow(*engine, std::chrono::milliseconds(600));
  Server s(sock, tmp / "data", slow, Net::System(), ServeOptions{std::chrono::milliseconds(300), 1 << 20, 8, {}});
  ASSERT_TRUE(s.Start());
  auto r = CallAt(sock, std::chrono::seconds(5), connect("tunnel"));
  EXPECT_FALSE(r.Ok());
  EXPECT_FALSE(r.Resp);
  // The operation itself was not cut short.
  EXPECT_TRUE(s.State().GetStatus().Connected);
}

TEST_F(ServeTest, StopDisconnectsAndRemovesTheSocket) {
  start();
  ASSERT_TRUE(call(connect("tunnel"), limits::Connect).Ok());
  auto silent = Dial(sock, limits::Dial);  // a client the stop must not wait 120 s for
  ASSERT_TRUE(silent);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = Clock::now();
  server->Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(field(engineState(), "connected"), "false");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sock)));
  EXPECT_TRUE(internal::Is(call(op("status")).Err, ErrNotRunning));
}

TEST_F(ServeTest, TheWatchRunsOnItsOwn) {
  int physicalReads = 0;
  std::mutex mu;
  Net net = Net::System();
  net.Physical = [&] {
    std::lock_guard l(mu);
    return ++physicalReads < 2 ? std::string("eth0") : std::string("wlan0");
  };
  ServeOptions opts;
  opts.WatchEvery = std::chrono::milliseconds(20);
  Server s(sock, tmp / "data", *engine, net, opts);
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(CallAt(sock, limits::Connect, connect("tunnel")).Ok());
  bool changed = false;
  for (int i = 0; i < 200 && !changed; i++) {
    changed = s.State().GetStatus().Physical == "wlan0";
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(field(engineState(), "networkChanges"), "1");
}

TEST_F(ServeTest, TheRequestLineHasAShortLimitOfItsOwn) {
  // The operation outlasts the request line's limit and is still answered.
  SlowEngine slow(*engine, std::chrono::milliseconds(600));
  ServeOptions opts;
  opts.RequestDeadline = std::chrono::milliseconds(300);
  opts.WatchEvery = {};
  Server s(sock, tmp / "data", slow, Net::System(), opts);
  ASSERT_TRUE(s.Start());

  // A client that trickles white space and never ends its line is cut off at the request's limit.
  auto c = Dial(sock, limits::Dial);
  ASSERT_TRUE(c);
  auto begin = Clock::now();
  bool closed = false;
  while (!closed && Clock::now() - begin < std::chrono::seconds(5)) {
    c->SetDeadline(Clock::now() + std::chrono::milliseconds(50));
    if (!c->WriteAll(" ")) {
      closed = true;
      break;
    }
    auto got = c->ReadLine(1 << 10);
    closed = !got && !internal::Is(got.error(), ErrTimeout);
    EXPECT_FALSE(got) << "a reply: " << *got;
  }
  auto took = Clock::now() - begin;
  EXPECT_TRUE(closed);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(1500));

  auto r = CallAt(sock, std::chrono::seconds(5), connect("tunnel"));
  EXPECT_TRUE(r.Ok()) << r.Err.Text();
}

TEST_F(ServeTest, LongLinesAtOnceAreAnsweredWithinTheirBudget) {
  start();
  std::ofstream(work + "/cache.json") << "{}";
  ASSERT_TRUE(call(connect("tunnel"), limits::Connect).Ok());
  auto padded = [](std::string op, std::string pad) { return "{\"op\":\"" + op + "\",\"pad\":" + pad + "}\n"; };
  std::string zeros = "[0";
  while (zeros.size() < (4u << 20) - 64) zeros += ",0";
  zeros += "]";
  std::string domains = "{\"op\":\"rules\",\"rules\":{\"directDomains\":[\"d0.example\"";
  size_t listed = 1;
  for (; domains.size() < (2u << 20); listed++) domains += ",\"d" + std::to_string(listed) + ".example\"";
  domains += "]}}\n";
  struct Case {
    std::string line;
    bool ok;
    std::string error;
  } cases[] = {
      // Millions of tiny values: their document would take far more than the line.
      {padded("status", zeros), false, "request too large"},
      // One long text costs its bytes only.
      {padded("status", "\"" + std::string((4u << 20) - 64, 'x') + "\""), true, ""},
      // A long rule list is served.
      {domains, true, ""},
      {padded("status", "\"" + std::string(4u << 20, 'x') + "\""), false, "request too long"},
  };
  std::vector<std::string> replies(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < replies.size(); i++)
    clients.emplace_back([&, i] { replies[i] = rawExchange(sock, cases[i % 4].line, std::chrono::seconds(30)); });
  for (auto& t : clients) t.join();
  for (size_t i = 0; i < replies.size(); i++) {
    const Case& c = cases[i % 4];
    HelperResponse r = parsed(replies[i]);
    EXPECT_EQ(r.OK, c.ok) << "case " << i % 4 << ": " << replies[i];
    EXPECT_EQ(r.Error, c.error) << "case " << i % 4;
    EXPECT_EQ(r.Status.Protocol, 9) << "case " << i % 4;
  }
  // The rule list reached the engine whole.
  auto e = engineState();
  const auto* direct = e.Find("rules");
  ASSERT_TRUE(direct && direct->Find("directDomains"));
  EXPECT_EQ(direct->Find("directDomains")->Size(), listed);
}

// ---- Two local users: needs root to act as them. ----

// Runs one exchange as uid from a forked child and returns what it read. Only system calls after
// the fork: the parent has threads.
std::string exchangeAs(uid_t uid, const std::string& path, const std::string& request) {
  int out[2];
  if (::pipe(out) != 0) return "pipe";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    // A refused connection may be closed before the request is out: that reads as no reply.
    ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) ::_exit(0);
    if (sent != static_cast<ssize_t>(request.size())) ::_exit(5);
    static char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      if (::write(out[1], buf, static_cast<size_t>(n)) != n) ::_exit(6);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed " + std::to_string(status);
  return got;
}

// Another user's connections, held by a forked child acting as uid: silent ones and ones that
// trickle white space every 100 ms and never end their line. Only system calls after the fork.
class Flood {
 public:
  Flood(uid_t uid, const std::string& path, int silent, int trickling) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int report[2], ask[2];
    if (::pipe(report) != 0 || ::pipe(ask) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Copies of the helper's own connections (and of other children's pipes) would keep those
      // open after the helper closes them.
      if (::dup2(report[1], 1000) < 0 || ::dup2(ask[0], 1001) < 0) ::_exit(2);
      ::close_range(3, 999, 0);
      ::close_range(1002, ~0u, 0);
      report[1] = 1000;
      ask[0] = 1001;
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
      int n = silent + trickling;
      int fds[256];
      if (n > 256) ::_exit(4);
      for (int i = 0; i < n; i++) {
        fds[i] = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fds[i] >= 0 && ::connect(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
          ::close(fds[i]);
          fds[i] = -1;
        }
      }
      if (::write(report[1], "r", 1) != 1) ::_exit(5);
      for (;;) {
        pollfd p{ask[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          char c;
          if (::read(ask[0], &c, 1) != 1) ::_exit(0);  // the parent is done
          // How many of them the helper still holds open.
          int open = 0;
          for (int i = 0; i < n; i++) {
            pollfd q{fds[i], POLLIN | POLLRDHUP, 0};
            if (fds[i] >= 0 && ::poll(&q, 1, 0) == 0) open++;
          }
          if (::write(report[1], &open, sizeof open) != sizeof open) ::_exit(6);
        }
        for (int i = silent; i < n; i++)
          if (fds[i] >= 0) (void)::send(fds[i], " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    ::close(report[1]);
    ::close(ask[0]);
    report_ = report[0];
    ask_ = ask[1];
    char c = 0;
    ready_ = pid_ > 0 && ::read(report_, &c, 1) == 1 && c == 'r';
  }
  ~Flood() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (ask_ >= 0) ::close(ask_);
    if (report_ >= 0) ::close(report_);
  }
  // Every connection was dialled (some may have been closed by the helper at once).
  bool Ready() const { return ready_; }
  // The connections the helper holds open now; -1 when the child is gone.
  int Open() {
    int open = -1;
    if (::write(ask_, "c", 1) != 1 || ::read(report_, &open, sizeof open) != sizeof open) return -1;
    return open;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1, ask_ = -1;
  bool ready_ = false;
};

// The owner's answers, timed.
struct Timed {
  HelperResponse resp;
  Clock::duration took;
};
Timed timedAs(uid_t uid, const std::string& path, const HelperRequest& q) {
  auto begin = Clock::now();
  HelperResponse r = parsed(exchangeAs(uid, path, Line(ToJSON(q))));
  return {r, Clock::now() - begin};
}

TEST_F(ServeTest, TheOwnerIsAnsweredWhileAnotherUserFloodsTheHelper) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root; running as uid " << ::geteuid();
  const uid_t alice = 65533, bob = 65534;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(work.c_str(), alice, alice), 0);
  std::ofstream(work + "/cache.json") << "{}";
  ServeOptions opts;
  opts.RequestDeadline = std::chrono::milliseconds(1500);
  start(opts);
  ASSERT_TRUE(timedAs(alice, sock, connect("tunnel")).resp.OK);

  Flood flood(bob, sock, 32, 40);
  ASSERT_TRUE(flood.Ready());
  auto flooded = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(flood.Open(), opts.MaxPerUser);  // the rest were closed at once

  Timed st = timedAs(alice, sock, op("status"));
  EXPECT_TRUE(st.resp.OK) << st.resp.Error;
  EXPECT_TRUE(st.resp.Status.Connected);
  EXPECT_LT(st.took, std::chrono::seconds(1));
  Timed down = timedAs(alice, sock, op("disconnect"));
  EXPECT_TRUE(down.resp.OK) << down.resp.Error;
  EXPECT_FALSE(down.resp.Status.Connected);
  EXPECT_LT(down.took, std::chrono::seconds(1));

  // The slow ones give their slots back at the request line's limit, long before the deadline.
  std::this_thread::sleep_until(flooded + std::chrono::milliseconds(2500));
  EXPECT_EQ(flood.Open(), 0);
  EXPECT_TRUE(call(op("status")).Ok());
}

TEST_F(ServeTest, SlotsAreKeptForTheOwnerAndForAdministrators) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as several users needs root; running as uid " << ::geteuid();
  const uid_t alice = 65533;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(work.c_str(), alice, alice), 0);
  std::ofstream(work + "/cache.json") << "{}";
  ServeOptions opts;
  opts.MaxConns = 6;
  opts.MaxPerUser = 2;
  opts.RequestDeadline = std::chrono::seconds(30);  // the held connections stay for the whole test
  start(opts);
  ASSERT_TRUE(timedAs(alice, sock, connect("tunnel")).resp.OK);

  // Three other users fill what is open to everybody: four slots, two each at most.
  std::vector<std::unique_ptr<Flood>> others;
  int held = 0;
  for (uid_t u : {65530u, 65531u, 65532u}) {
    others.push_back(std::make_unique<Flood>(u, sock, 3, 0));
    ASSERT_TRUE(others.back()->Ready());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& f : others) held += f->Open();
  EXPECT_EQ(held, opts.MaxConns - 2);
  Flood late(65529, sock, 1, 0);
  ASSERT_TRUE(late.Ready());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(late.Open(), 0);

  // The owner still gets one, and the last one is the administrators'.
  Timed st = timedAs(alice, sock, op("status"));
  EXPECT_TRUE(st.resp.OK) << st.resp.Error;
  EXPECT_LT(st.took, std::chrono::seconds(1));
  Flood aliceHolds(alice, sock, 2, 0);
  ASSERT_TRUE(aliceHolds.Ready());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(aliceHolds.Open(), 1);
  EXPECT_EQ(exchangeAs(alice, sock, Line(ToJSON(op("status")))), "");
  auto r = call(op("disconnect"));
  EXPECT_TRUE(r.Ok()) << r.Err.Text();
}

TEST_F(ServeTest, AnotherUserCannotTakeOverTheConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root; running as uid " << ::geteuid();
  const uid_t alice = 65533, bob = 65534;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);  // lets the users reach the socket
  ASSERT_EQ(::chown(work.c_str(), alice, alice), 0);
  std::string bobWork = tmp / "bob";
  ASSERT_EQ(::mkdir(bobWork.c_str(), 0700), 0);
  ASSERT_EQ(::chown(bobWork.c_str(), bob, bob), 0);
  std::ofstream(work + "/cache.json") << "{}";
  start();

  auto line = [](HelperRequest q) { return Line(ToJSON(q)); };
  HelperResponse r = parsed(exchangeAs(alice, sock, line(connect("tunnel"))));
  ASSERT_TRUE(r.OK) << r.Error;
  EXPECT_TRUE(std::filesystem::exists(tmp / "data/users/65533/cache.json"));

  // Bob's own folder, but Alice's connection is up.
  HelperRequest bobConnect = connect("tunnel");
  bobConnect.Dir = bobWork;
  HelperRequest sel = op("select");
  sel.Tag = "JP";
  HelperRequest rules = op("rules");
  rules.Rules = core::Rules{{"bob.example"}, {}, {}, {}};
  for (const auto& q : {bobConnect, sel, rules, op("disconnect")}) {
    r = parsed(exchangeAs(bob, sock, line(q)));
    EXPECT_FALSE(r.OK) << q.Op;
    EXPECT_EQ(r.Error, "the TUN connection belongs to another user") << q.Op;
    EXPECT_TRUE(r.Status.Connected) << q.Op;
  }
  // Alice's folder named by Bob fails the folder check in any case.
  r = parsed(exchangeAs(bob, sock, line(connect("tunnel"))));
  EXPECT_FALSE(r.OK);
  auto e = engineState();
  EXPECT_EQ(field(e, "connected"), "true");
  EXPECT_EQ(field(e, "tag"), "HK 01");
  EXPECT_EQ(field(e, "appDirectory"), tmp / "data/users/65533");
  // Status stays open.
  r = parsed(exchangeAs(bob, sock, line(op("status"))));
  EXPECT_TRUE(r.OK);
  EXPECT_EQ(r.Status.Tag, "HK 01");

  // Alice controls her connection; once it is down Bob may start his own.
  r = parsed(exchangeAs(alice, sock, line(sel)));
  EXPECT_TRUE(r.OK) << r.Error;
  r = parsed(exchangeAs(alice, sock, line(op("disconnect"))));
  EXPECT_TRUE(r.OK) << r.Error;
  r = parsed(exchangeAs(bob, sock, line(bobConnect)));
  EXPECT_TRUE(r.OK) << r.Error;
  // root may end anyone's connection.
  EXPECT_TRUE(call(op("disconnect")).Ok());
}

}  // namespace
}  // namespace tunnel
