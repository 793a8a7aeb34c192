// Connection control with the recording engine, system proxy values in memory and a helper that
// answers from a script over a real socket in the test's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/app.h"
#include "host/harness_test.h"
#include "host/traffic.h"
#include "internal/format.h"
#include "tunnel/sock.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using tunnel::HelperRequest;
using tunnel::HelperResponse;

// A helper service on a socket: each request is answered by the handler, on a thread of its own.
class ScriptedHelper {
 public:
  using Handler = std::function<HelperResponse(const HelperRequest&)>;

  // Listen runs before the acceptor starts, so a client can connect as soon as the constructor
  // returns. A failed Listen is reported as a test failure here.
  ScriptedHelper(std::string path, Handler handler) : handler_(std::move(handler)) {
    EXPECT_TRUE(listener_.Listen(path));
    // Started in the body rather than in the initialiser list: the thread uses mu_ and conns_,
    // which are declared after acceptor_ and so are constructed later than it.
    acceptor_ = std::thread([this] {
      for (;;) {
        auto conn = listener_.Accept();
        // Accept gives nothing once the destructor has closed the listener, and that ends the
        // loop.
        if (!conn) return;
        std::lock_guard lock(mu_);
        // The shared_ptr lets the lambda, which is not mutable, hand serve a non-const Conn, and
        // it keeps the connection open until the thread's callable is gone.
        conns_.emplace_back([this, c = std::make_shared<tunnel::Conn>(std::move(*conn))] { serve(*c); });
      }
    });
  }
  ~ScriptedHelper() {
    // Closing comes first because it ends the accept loop; with the acceptor joined, conns_ can no
    // longer grow while its threads are joined below.
    listener_.Close();
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (auto& t : conns_) t.join();
  }
  // The ops received, in order.
  Calls ops() {
    std::lock_guard lock(mu_);
    return ops_;
  }
  // Returns a copy taken under the lock, so a test can look through it while further requests
  // arrive.
  std::vector<HelperRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // One connection carries one request line and one answer line. A line that can't be read, parsed
  // or turned into a request is dropped: it gets no answer and does not show up in ops().
  void serve(tunnel::Conn& c) {
    // Bounds how long a client that sends nothing can hold this thread, which the destructor has
    // to join.
    c.SetDeadline(tunnel::Clock::now() + 10s);
    auto line = c.ReadLine(1 << 20);
    if (!line) return;
    auto doc = internal::json::Parse(*line);
    if (!doc) return;
    auto req = tunnel::RequestFromJSON(*doc);
    if (!req) return;
    {
      // Recorded before the answer goes out, so a client that has its answer can rely on ops()
      // including the request. The lock ends with this block because the handler may block, and
      // other connections must still be recorded meanwhile.
      std::lock_guard lock(mu_);
      ops_.push_back(req->Op);
      requests_.push_back(*req);
    }
    (void)c.WriteAll(tunnel::Line(tunnel::ToJSON(handler_(*req))));
  }

  Handler handler_;
  tunnel::Listener listener_;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  Calls ops_;
  std::vector<HelperRequest> requests_;
};

// The state behind a scripted helper: what its status says and how it answers.
struct HelperScript {
  std::mutex mu;
  // The tests treat 9 as the current protocol and 8 as an outdated one that calls for a reinstall.
  int protocol = 9;
  bool connected = false;
  std::string kind, tag, iface = "vornapp0";
  int proxyPort = 0;
  uint64_t rx = 0, tx = 0;
  int64_t since = 1700000000;

  // Applies the op first and builds the status from the result, so the answer to "connect" already
  // says connected. Other ops, such as "status" and "rules", change nothing and still get OK.
  HelperResponse answer(const HelperRequest& req) {
    std::lock_guard lock(mu);
    if (req.Op == "connect") {
      connected = true;
      kind = req.Kind;
      tag = req.Tag;
    } else if (req.Op == "disconnect") {
      connected = false;
    } else if (req.Op == "select") {
      tag = req.Tag;
    }
    HelperResponse r;
    r.OK = true;
    r.Status.Protocol = protocol;
    r.Status.Connected = connected;
    // While disconnected these fields keep their defaults in the answer, although the script
    // itself still remembers the last kind and tag.
    if (connected) {
      r.Status.Kind = kind;
      r.Status.Tag = tag;
      r.Status.Iface = iface;
      r.Status.ProxyPort = proxyPort;
      r.Status.Since = since;
      // Byte counts are reported for "both" only. For a "tunnel" they are 0, so totals expected in
      // a tunnel test have to come from the interface row hook.
      r.Status.RxBytes = kind == "both" ? rx : 0;
      r.Status.TxBytes = kind == "both" ? tx : 0;
    }
    return r;
  }
};

// Fixture with an app over the recording engine, and system proxy values that begin as the user's
// own. No helper exists until a test starts one, so the absence of a helper is the default state.
class ConnectTest : public testing::HostTest {
 protected:
  ConnectTest() {
    app = makeApp();
    proxy->set(user);
  }
  // The helper's threads call into script and into the test's hooks, so they are joined while the
  // fixture is still whole.
  ~ConnectTest() override { helper.reset(); }

  // The helper's executable "installed" and a scripted service answering on the test's socket.
  void startHelper() {
    // An empty file is enough: the app goes by its presence to tell whether the helper is
    // installed.
    std::ofstream(helperExe()) << "";
    helper = std::make_unique<ScriptedHelper>(helperSocket(), [this](const HelperRequest& r) { return script.answer(r); });
  }
  // Port 0 means no choice was made; for the in-process kinds the app then falls back to 7897.
  backend::Settings settings(std::string kind, int64_t port = 0, std::string mode = "rule") {
    backend::Settings s;
    s.Kind = std::move(kind);
    s.ProxyPort = port;
    s.Mode = std::move(mode);
    return s;
  }
  // The file holds the user's saved proxy values, so it should exist just as long as the system
  // proxy is the program's.
  bool savedProxyExists() { return std::filesystem::exists(app->systemProxy.filePath()); }
  // Leaves out other engine calls, such as SetRules, so that the tests can compare the exact order
  // of starts and stops.
  Calls proxyCalls() { return testing::only(fake.calls(), {"StartProxy", "StopProxy", "SetProxyTagAndMode"}); }
  std::string selected() {
    std::lock_guard lock(app->mu);
    return app->prefs.Selected;
  }

  // The user's own proxy before the program touches it.
  const ProxyValues user{.Enable = 1, .Server = "proxy.corp.example:3128", .Override = "localhost;*.corp", .AutoConfigURL = ""};
  // Declared before helper because members are destroyed in reverse order, and the helper's
  // handler uses it.
  HelperScript script;
  std::unique_ptr<ScriptedHelper> helper;
};

// Each case connects and disconnects again, so the next one begins with the user's proxy. Ports 0
// and -3 both become 7897, while 7901 and 65000 are used as given.
TEST_F(ConnectTest, InProcessKindsStartTheEngineProxyOnTheirPort) {
  struct Case {
    std::string kind, mode;
    int64_t port;
    std::string wantStart;
    bool systemProxy;
  } cases[] = {
      {"proxy", "rule", 0, "StartProxy 香港 01 rule 7897", true},
      {"proxy", "global", -3, "StartProxy 香港 01 global 7897", true},
      {"port", "Global", 7901, "StartProxy 香港 01 rule 7901", false},  // only exactly "global" is global
      {"port", "", 65000, "StartProxy 香港 01 rule 65000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.mode + " " + std::to_string(c.port));
    fake.clear();
    ASSERT_TRUE(app->Connect("香港 01", settings(c.kind, c.port, c.mode)));
    auto start = testing::only(fake.calls(), {"StartProxy"});
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], c.wantStart);
    auto st = app->platformStatus();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->Kind, c.kind);
    // "proxy" points the system at the port actually in use; "port" leaves the user's server in
    // place, and then no saved file may exist either.
    EXPECT_EQ(proxy->now().Server, c.systemProxy ? ourServer(st->ProxyPort) : user.Server);
    EXPECT_EQ(savedProxyExists(), c.systemProxy);
    EXPECT_EQ(selected(), "香港 01");
    ASSERT_TRUE(app->Disconnect());
    EXPECT_FALSE(app->platformStatus());
    EXPECT_EQ(proxy->now(), user);
    EXPECT_FALSE(savedProxyExists());
  }
}

TEST_F(ConnectTest, SamePortKeepsTheProxyAndItsStartOtherPortRestartsIt) {
  ASSERT_TRUE(app->Connect("n1", settings("proxy", 7897)));
  // Since counts whole seconds, so a restart within the same second would look like the old start.
  // The loop below waits for the second to change.
  int64_t since = app->platformStatus()->Since;
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  // Into the next second, so a new start would show.
  while (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() ==
         since)
    std::this_thread::sleep_for(20ms);

  // "proxy" to "port" on the same port: still running, same start, the user's system proxy back.
  fake.clear();
  ASSERT_TRUE(app->Connect("n2", settings("port", 7897)));
  // StartProxy is called again with the new node but without a StopProxy before it, which is why
  // the start time may stay.
  EXPECT_EQ(proxyCalls(), (Calls{"StartProxy n2 rule 7897"}));
  EXPECT_EQ(app->platformStatus()->Since, since);
  EXPECT_EQ(app->platformStatus()->Tag, "n2");
  EXPECT_EQ(proxy->now(), user);
  EXPECT_FALSE(savedProxyExists());

  // Another port: the old proxy stops first and the new one has a start of its own.
  fake.clear();
  ASSERT_TRUE(app->Connect("n2", settings("proxy", 7898)));
  EXPECT_EQ(proxyCalls(), (Calls{"StopProxy", "StartProxy n2 rule 7898"}));
  // Strictly greater is certain only because of the wait above for the next second.
  EXPECT_GT(app->platformStatus()->Since, since);
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7898");
  ASSERT_TRUE(app->Disconnect());
  EXPECT_EQ(proxy->now(), user);
}

TEST_F(ConnectTest, AFailedSystemProxyTakesTheConnectionDownAndLeavesNoDeadPort) {
  proxy->failSet = true;  // the server is written, then enabling fails
  auto r = app->Connect("n1", settings("proxy", 7897));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "设置系统代理失败：write enable refused");
  // The engine proxy is already running when the system proxy is set, so the failure has to stop
  // it again.
  EXPECT_EQ(proxyCalls(), (Calls{"StartProxy n1 rule 7897", "StopProxy"}));
  EXPECT_FALSE(app->platformStatus());
  EXPECT_EQ(proxy->now(), user);  // not left pointing at 127.0.0.1:7897
  EXPECT_FALSE(savedProxyExists());
  // The selection is stored only after the whole connect has succeeded.
  EXPECT_EQ(selected(), "");
}

TEST_F(ConnectTest, EngineFailuresAreTheResult) {
  fake.proxyErr["StartProxy"] = internal::Error("StartProxy: port in use");
  fake.proxyErr["SetRules"] = internal::Error("rules refused");  // ignored at connect time
  auto r = app->Connect("n1", settings("proxy"));
  ASSERT_FALSE(r);
  // The engine's text comes through unchanged, without the prefix that a system proxy failure
  // gets.
  EXPECT_EQ(r.error().Text(), "StartProxy: port in use");
  EXPECT_FALSE(app->platformStatus());
  EXPECT_EQ(proxy->now(), user);

  fake.proxyErr.erase("StartProxy");
  // SetRules is still set to fail here, so this success shows that connecting does not depend on
  // it.
  ASSERT_TRUE(app->Connect("n1", settings("port")));
  fake.proxyErr["SetProxyTagAndMode"] = internal::Error("unknown node");
  r = app->Select("n9", "global");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "unknown node");
  // A refused switch changes neither the running status nor the stored selection; both still name
  // n1.
  EXPECT_EQ(app->platformStatus()->Tag, "n1");
  EXPECT_EQ(selected(), "n1");
}

TEST_F(ConnectTest, AnEngineThatDidNotLoadIsNeverReached) {
  fake.loadErr = internal::Error("dlopen libvornapp.so: no such file");
  app->startup();
  // Drops whatever startup itself recorded, so the empty list expected below speaks for Probe,
  // Refresh and Connect alone.
  fake.clear();
  auto probe = app->Probe("n1");
  auto refresh = app->Refresh();
  auto connect = app->Connect("n1", settings("proxy"));
  for (const auto* err : {&probe.error(), &refresh.error(), &connect.error()})
    EXPECT_EQ(err->Text(), "dlopen libvornapp.so: no such file");
  EXPECT_EQ(fake.calls(), Calls{});
  EXPECT_EQ(proxy->now(), user);
}

TEST_F(ConnectTest, SelectSwitchesTheRunningConnection) {
  // Nothing runs and no helper answers: an error.
  auto r = app->Select("n2", "rule");
  ASSERT_FALSE(r);
  EXPECT_TRUE(internal::Is(r.error(), tunnel::ErrNotRunning));

  ASSERT_TRUE(app->Connect("n1", settings("proxy")));
  ASSERT_TRUE(app->Select("n2", "global"));
  // In the process a mode other than exactly "global" reaches the engine as "rule". The helper's
  // part of this test below differs: it receives "Global" as written.
  ASSERT_TRUE(app->Select("n3", "whatever"));
  EXPECT_EQ(testing::only(fake.calls(), {"SetProxyTagAndMode"}),
            (Calls{"SetProxyTagAndMode n2 global", "SetProxyTagAndMode n3 rule"}));
  EXPECT_EQ(app->platformStatus()->Mode, "rule");
  EXPECT_EQ(selected(), "n3");
  // A running in-process proxy would take the switch itself, so it has to end before the helper's
  // path can be tested.
  ASSERT_TRUE(app->Disconnect());

  // The helper's connection gets the node and the mode unchanged.
  startHelper();
  ASSERT_TRUE(app->Connect("t1", settings("tunnel", 0, "global")));
  ASSERT_TRUE(app->Select("t2", "Global"));
  auto reqs = helper->requests();
  EXPECT_EQ(reqs.back().Op, "select");
  EXPECT_EQ(reqs.back().Tag, "t2");
  EXPECT_EQ(reqs.back().Mode, "Global");
  EXPECT_EQ(selected(), "t2");
}

TEST_F(ConnectTest, DisconnectWithNothingRunningSucceeds) {
  ASSERT_TRUE(app->Disconnect());  // no helper socket at all
  startHelper();
  ASSERT_TRUE(app->Disconnect());
  // One op in total: the first Disconnect had no socket to talk to and still succeeded.
  EXPECT_EQ(helper->ops(), Calls{"disconnect"});
  // The in-process proxy: stopped, and the helper not asked.
  ASSERT_TRUE(app->Connect("n1", settings("proxy")));
  Calls before = helper->ops();
  ASSERT_TRUE(app->Disconnect());
  EXPECT_EQ(helper->ops(), before);
  EXPECT_EQ(proxyCalls().back(), "StopProxy");
}

TEST_F(ConnectTest, TunnelConnectSendsEverythingAndStopsTheLocalProxy) {
  {
    // The app's prefs are guarded by its mutex, so tests take it for reading and writing alike.
    std::lock_guard lock(app->mu);
    app->prefs.Rules.DirectDomains = {"a.example"};
    app->prefs.ImportedRules.DirectDomains = {"a.example", "b.example"};
  }
  ASSERT_TRUE(app->Connect("n1", settings("proxy")));
  startHelper();
  // Three values that show what is passed on: the unknown kind turns into "tunnel", while port
  // 7950 and the mode "Global" go out as they are.
  backend::Settings s = settings("weird", 7950, "Global");
  s.AllowIPv6 = true;
  ASSERT_TRUE(app->Connect("t1", s));
  EXPECT_FALSE(app->platformStatus());
  EXPECT_EQ(proxyCalls().back(), "StopProxy");
  EXPECT_EQ(proxy->now(), user);
  auto reqs = helper->requests();
  ASSERT_FALSE(reqs.empty());
  // The whole request is compared, so a field that was dropped or altered on the way fails the
  // test. The rules are the merged ones: a.example is in both lists and is sent once.
  HelperRequest want;
  want.Op = "connect";
  want.Kind = "tunnel";  // any kind but the three is a tunnel
  want.Tag = "t1";
  want.Mode = "Global";
  want.Dir = app->coreDir;
  want.AllowIPv6 = true;
  want.ProxyPort = 7950;
  want.Rules = core::Rules{.DirectDomains = {"a.example", "b.example"}};
  EXPECT_EQ(reqs.back(), want);
  EXPECT_EQ(selected(), "t1");
}

TEST_F(ConnectTest, BothSetsTheSystemProxyToTheHelpersPort) {
  startHelper();
  // The helper reports a connection but no port to point the system at. Connect asks for the
  // status once more, gives up, and disconnects the helper so that no half-made connection stays
  // behind.
  script.proxyPort = 0;
  auto r = app->Connect("b1", settings("both", 7897));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "设置系统代理失败：代理端口未就绪");
  Calls ops = helper->ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], "status");
  EXPECT_EQ(ops.back(), "disconnect");
  EXPECT_FALSE(script.connected);
  EXPECT_EQ(proxy->now(), user);
  EXPECT_EQ(selected(), "");

  script.proxyPort = 7897;
  ASSERT_TRUE(app->Connect("b1", settings("both", 7897)));
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  auto model = attachModel();
  // The poll keeps it while the helper's "both" runs, and gives the user's back once it is gone.
  app->pollOnce();
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  EXPECT_EQ(model->State, gui::ConnState::Connected);
  EXPECT_EQ(model->ConnKind, "both");
  ASSERT_TRUE(app->Disconnect());
  // For "both", Disconnect only ends the helper's connection. The system proxy still points at its
  // port until the next poll pass finds the connection gone and restores the user's values.
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  app->pollOnce();
  EXPECT_EQ(proxy->now(), user);
  EXPECT_EQ(model->State, gui::ConnState::Disconnected);
  EXPECT_FALSE(savedProxyExists());
}

TEST_F(ConnectTest, APollThatReadTheStatusBeforeABothConnectDoesNotUndoItsProxy) {
  // The poll's status request gets its answer, "not connected", only after the connect has finished.
  std::ofstream(helperExe()) << "";
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool pollAsked = false, release = false;
  std::atomic<int> statusCalls{0};
  helper = std::make_unique<ScriptedHelper>(helperSocket(), [&](const HelperRequest& r) {
    // The answer is taken before the wait, so it says "not connected" however late it is sent. The
    // script's lock is released again by then, which lets the connect below go through.
    HelperResponse resp = script.answer(r);
    // Only the first status request is held. Later ones, including any that Connect makes, pass
    // straight through; otherwise Connect would wait for a gate that opens only after it returns.
    if (r.Op == "status" && statusCalls++ == 0) {
      std::unique_lock lock(gateMu);
      pollAsked = true;
      gateCv.notify_all();
      gateCv.wait(lock, [&] { return release; });
    }
    return resp;
  });
  script.proxyPort = 7897;
  auto model = attachModel();
  // Opening twice does no harm, which matters because the guard below opens the gate again at the
  // end of the test.
  auto open = [&] {
    std::lock_guard lock(gateMu);
    release = true;
    gateCv.notify_all();
  };
  std::thread poll([&] { app->pollOnce(); });
  // A failing ASSERT returns from the test early, and destroying a thread that is still joinable
  // ends the process. Declared after poll, this guard runs first: it opens the gate, then joins
  // unless that has been done.
  struct Join {
    std::function<void()> open;
    std::thread& t;
    ~Join() {
      open();
      if (t.joinable()) t.join();
    }
  } join{open, poll};
  {
    std::unique_lock lock(gateMu);
    // Connect must not begin before the poll's stale answer exists; without this wait the poll
    // might read the new connection and the test would prove nothing.
    ASSERT_TRUE(gateCv.wait_for(lock, 10s, [&] { return pollAsked; }));
  }
  ASSERT_TRUE(app->Connect("b1", settings("both", 7897)));
  ASSERT_EQ(proxy->now().Server, "127.0.0.1:7897");
  open();
  poll.join();
  // The poll has now handled "not connected" after the connect finished, and must not have taken
  // that as a reason to restore the user's proxy.
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  EXPECT_TRUE(savedProxyExists());
  // The next pass reads the live connection and keeps it too.
  app->pollOnce();
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
}

TEST_F(ConnectTest, AnOutdatedHelperIsReinstalledAtOnce) {
  startHelper();
  script.protocol = 8;
  Calls seenAtInstall;
  std::string installedFrom;
  app->hooks.installHelper = [&](const std::string& exe, const std::string& lib) -> internal::Result<> {
    // Shows how many requests came before the installation; the count would grow if the app kept
    // polling an outdated helper.
    seenAtInstall = helper->ops();
    installedFrom = exe + " " + lib;
    std::lock_guard lock(script.mu);
    // From here on the status reports the current protocol, which lets the same Connect call carry
    // on to its "connect" request.
    script.protocol = 9;
    return {};
  };
  ASSERT_TRUE(app->Connect("t1", settings("tunnel")));
  // One status to see it is outdated, one to make sure: no waiting for it to change.
  EXPECT_EQ(seenAtInstall, (Calls{"status", "status"}));
  EXPECT_TRUE(installedFrom.ends_with(" /fake/engine/libvornapp.so")) << installedFrom;
  EXPECT_EQ(helper->ops().back(), "connect");
}

TEST_F(ConnectTest, AMissingHelperIsInstalledAndAFailedInstallIsTheResult) {
  // No executable and no socket exist yet, so Connect has to install first, and the installer's
  // error becomes its result.
  app->hooks.installHelper = [](const std::string&, const std::string&) -> internal::Result<> {
    return internal::Fail("authorisation dismissed");
  };
  auto r = app->Connect("t1", settings("tunnel"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "authorisation dismissed");

  int installs = 0;
  app->hooks.installHelper = [&](const std::string&, const std::string&) -> internal::Result<> {
    installs++;
    // Creates both the executable and the listening socket, so the Connect that asked for the
    // installation can go on and use them.
    startHelper();  // the service comes up after the installation
    return {};
  };
  ASSERT_TRUE(app->Connect("t1", settings("tunnel")));
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(app->HelperInstalled());
  EXPECT_TRUE(script.connected);
}

TEST_F(ConnectTest, HelperAtStartInstallsStartsOrLeavesAlone) {
  struct Case {
    std::string name;
    bool exe, running;
    int protocol;
    Calls want;
  } cases[] = {
      {"current and answering", true, true, 9, {}},
      {"missing", false, false, 9, {"install"}},
      {"outdated", true, true, 8, {"install"}},
      {"silent, starts", true, false, 9, {"start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old service goes before the executable is removed, so each case sets up its own
    // combination from nothing.
    helper.reset();
    std::filesystem::remove(helperExe());
    if (c.exe) std::ofstream(helperExe()) << "";
    script.protocol = c.protocol;
    if (c.running) helper = std::make_unique<ScriptedHelper>(helperSocket(), [this](const HelperRequest& r) { return script.answer(r); });
    Calls seen;
    app->hooks.installHelper = [&](const std::string&, const std::string&) -> internal::Result<> {
      seen.push_back("install");
      return {};
    };
    app->hooks.startHelperService = [&]() -> internal::Result<> {
      // Unlike the install hook, this one brings up a service on the same socket, so the app finds
      // an answer after starting it.
      seen.push_back("start");
      helper = std::make_unique<ScriptedHelper>(helperSocket(), [this](const HelperRequest& r) { return script.answer(r); });
      return {};
    };
    app->helperAtStart();
    EXPECT_EQ(seen, c.want);
  }
}

TEST_F(ConnectTest, InProcessConnectionsReportNoTraffic) {
  auto model = attachModel();
  ASSERT_TRUE(app->Connect("n1", settings("port", 7905)));
  app->pollOnce();
  // A second pass, because a rate needs two samples: after one pass a rate of 0 would say nothing.
  app->pollOnce();
  EXPECT_EQ(model->State, gui::ConnState::Connected);
  EXPECT_EQ(model->ConnKind, "port");
  EXPECT_EQ(model->ProxyPort, 7905);
  EXPECT_EQ(model->Selected, "n1");
  EXPECT_EQ(model->RxRate, 0);
  EXPECT_EQ(model->TxRate, 0);
  EXPECT_EQ(model->RxTotal, 0u);
  EXPECT_EQ(model->TxTotal, 0u);
}

TEST_F(ConnectTest, TunnelTotalsSurviveTheDisconnectUntilTheNextConnection) {
  startHelper();
  // The receive counter begins 256 bytes below the 32-bit limit, so the next sample can wrap.
  uint32_t rxNow = 0xFFFFFF00u, txNow = 100;
  std::mutex rowMu;
  app->hooks.ifRow = [&](const std::string& name) {
    std::lock_guard lock(rowMu);
    // Windows' rows carry 64-bit fields; only their low 32 bits count.
    return tunnel::IfRow{name == "vornapp0", (uint64_t{7} << 32) | rxNow, txNow};
  };
  auto model = attachModel();
  ASSERT_TRUE(app->Connect("t1", settings("tunnel")));
  app->pollOnce();  // the first sample of the interface
  EXPECT_EQ(model->RxTotal, 0u);
  {
    std::lock_guard lock(rowMu);
    rxNow = 0x100;  // wrapped
    txNow = 600;
  }
  app->pollOnce();
  // From 0xFFFFFF00 to the wrap is 0x100 bytes and from there to 0x100 another 0x100, so 0x200 in
  // all. The sent bytes are 600 - 100 = 500.
  EXPECT_EQ(model->RxTotal, 0x200u);
  EXPECT_EQ(model->TxTotal, 500u);
  EXPECT_GT(model->RxRate, 0);

  // Disconnected underneath (another client of the helper): the next pass shows it, totals kept.
  ASSERT_TRUE(tunnel::CallAt(helperSocket(), 5s, HelperRequest{.Op = "disconnect"}).Ok());
  // The model still says connected because only a poll pass brings it the helper's state.
  EXPECT_EQ(model->State, gui::ConnState::Connected);
  app->pollOnce();
  EXPECT_EQ(model->State, gui::ConnState::Disconnected);
  EXPECT_EQ(model->RxTotal, 0x200u);
  EXPECT_EQ(model->RxRate, 0);

  // The next connection starts from 0.
  ASSERT_TRUE(app->Connect("t1", settings("tunnel")));
  app->pollOnce();
  EXPECT_EQ(model->State, gui::ConnState::Connected);
  // The first sample of the new connection is its baseline, so the counter's value of 0x100 does
  // not count.
  EXPECT_EQ(model->RxTotal, 0u);
  EXPECT_EQ(model->TxTotal, 0u);
}

// The accounting takes its time as an argument, so the rates can be checked exactly without
// waiting.
TEST(Traffic, AccountingFollowsTheSource) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{std::chrono::seconds(1000)};
  struct Step {
    // Empty when nothing could be read. In the samples, true at the end marks an interface, whose
    // first value is only a baseline; false marks counters that are the totals themselves.
    std::optional<TrafficSample> sample;
    bool connected;
    double after;  // seconds since t0
    uint64_t rxTotal, txTotal;
    // Bytes since the last sample divided by the seconds since then: 900 - 300 = 600 over 0.5 s
    // gives 1200. A pass without a sample doesn't restart the clock, so 40 - 10 = 30 over 2 s
    // gives 15.
    double rxRate;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  } cases[] = {
      {"an interface counts from its first sample",
       {{TrafficSample{"vornapp0", 5000, 7000, true}, true, 0, 0, 0, 0},
        {TrafficSample{"vornapp0", 7000, 7100, true}, true, 2, 2000, 100, 1000}}},
      {"a 32-bit counter that wraps still adds",
       {{TrafficSample{"vornapp0", 0xFFFFFFF0u, 0, true}, true, 0, 0, 0, 0},
        {TrafficSample{"vornapp0", 0x10, 0, true}, true, 1, 0x20, 0, 0x20}}},
      {"the proxy's counters are the connection's totals",
       {{TrafficSample{"proxy:17", 300, 400, false}, true, 0, 300, 400, 0},
        {TrafficSample{"proxy:17", 900, 400, false}, true, 0.5, 900, 400, 1200}}},
      {"a new source starts over",
       {{TrafficSample{"proxy:17", 300, 400, false}, true, 0, 300, 400, 0},
        {TrafficSample{"vornapp0", 50, 60, true}, true, 1, 0, 0, 0},
        {TrafficSample{"vornapp0", 150, 60, true}, true, 2, 100, 0, 100}}},
      {"no time between samples: no rate",
       {{TrafficSample{"vornapp0", 10, 10, true}, true, 0, 0, 0, 0},
        {TrafficSample{"vornapp0", 20, 10, true}, true, 0, 10, 0, 0}}},
      {"gone: the totals stay until the next connection, which counts from 0",
       {{TrafficSample{"vornapp0", 10, 10, true}, true, 0, 0, 0, 0},
        {TrafficSample{"vornapp0", 60, 10, true}, true, 1, 50, 0, 50},
        {std::nullopt, false, 2, 50, 0, 0},
        {std::nullopt, false, 3, 50, 0, 0},
        {TrafficSample{"vornapp0", 90, 10, true}, true, 4, 0, 0, 0},
        {TrafficSample{"vornapp0", 100, 10, true}, true, 5, 10, 0, 10}}},
      {"connected without a sample keeps the source",
       {{TrafficSample{"vornapp0", 10, 10, true}, true, 0, 0, 0, 0},
        {std::nullopt, true, 1, 0, 0, 0},
        {TrafficSample{"vornapp0", 40, 10, true}, true, 2, 30, 0, 15}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One state per case, carried through its steps, since each reading depends on the samples
    // before it.
    Traffic t;
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      auto at = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.after));
      TrafficReading r = account(t, s.sample, s.connected, at);
      EXPECT_EQ(r.rxTotal, s.rxTotal);
      EXPECT_EQ(r.txTotal, s.txTotal);
      EXPECT_DOUBLE_EQ(r.rxRate, s.rxRate);
    }
  }
}

TEST_F(ConnectTest, RulesMergeAndReachTheRunningConnection) {
  {
    std::lock_guard lock(app->mu);
    app->prefs.Rules = Rules{.DirectDomains = {"x.example", "x.example"}, .ProxyIPs = {"10.0.0.0/8"}};
    app->prefs.ImportedRules = Rules{.DirectDomains = {"x.example", "y.example", "X.example"},
                                     .ProxyDomains = {"y.example", "z.example"},
                                     .DirectIPs = {"10.0.0.0/8"}};
  }
  Rules want{.DirectDomains = {"x.example", "x.example", "y.example", "X.example"},
             .ProxyDomains = {"z.example"},
             .ProxyIPs = {"10.0.0.0/8"}};
  EXPECT_EQ(app->rules(), want);

  // Nothing connected: stored for the next connect, no error.
  ASSERT_TRUE(app->applyRules());
  EXPECT_EQ(testing::only(fake.calls(), {"SetRules"}), Calls{});

  ASSERT_TRUE(app->Connect("n1", settings("port")));
  fake.clear();
  ASSERT_TRUE(app->applyRules());
  // The groups are direct domains, proxy domains, direct IPs and proxy IPs; the third is empty
  // because its only entry was dropped in the merge.
  EXPECT_EQ(fake.calls(), (Calls{"SetRules x.example,x.example,y.example,X.example|z.example||10.0.0.0/8"}));
  // Here the engine's refusal is the result, whereas Connect ignores the same failure.
  fake.proxyErr["SetRules"] = internal::Error("SetDirectDomains: bad entry");
  EXPECT_EQ(app->applyRules().error().Text(), "SetDirectDomains: bad entry");
  ASSERT_TRUE(app->Disconnect());

  startHelper();
  ASSERT_TRUE(app->applyRules());  // the helper answers but is not connected
  // The app asks whether the helper is connected and, as it is not, sends no "rules" request.
  EXPECT_EQ(helper->ops().back(), "status");
  ASSERT_TRUE(app->Connect("t1", settings("tunnel")));
  ASSERT_TRUE(app->applyRules());
  auto reqs = helper->requests();
  EXPECT_EQ(reqs.back().Op, "rules");
  ASSERT_TRUE(reqs.back().Rules);
  EXPECT_EQ(reqs.back().Rules->ProxyDomains, (std::vector<std::string>{"z.example"}));
}

TEST_F(ConnectTest, ShutdownStopsTheLocalProxyAndGivesTheSystemProxyBack) {
  startHelper();
  ASSERT_TRUE(app->Connect("n1", settings("proxy")));
  EXPECT_EQ(proxy->now().Server, "127.0.0.1:7897");
  Calls before = helper->ops();
  app->shutdown();
  EXPECT_EQ(proxyCalls().back(), "StopProxy");
  EXPECT_EQ(proxy->now(), user);
  Calls after = helper->ops();
  // Shutdown also sends the helper a "disconnect", exactly one, although the connection ran in
  // this process; Disconnect would not have asked it.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "disconnect");
}

TEST_F(ConnectTest, ThePollTicksUntilStopped) {
  auto model = attachModel();
  ASSERT_TRUE(app->Connect("n1", settings("port", 7910)));
  // The poll's results run on the test's thread, the model's own.
  testing::UiQueue ui;
  // Set before the poll thread starts, so that its very first result already goes through the
  // queue.
  model->Post = ui.post();
  std::thread poll([this] { app->pollTunnel(); });
  bool seen = ui.runUntil([&] { return model->ProxyPort != 0; }, 3s);
  // pollTunnel returns only after this, so the join has to follow it.
  app->stopPoll();
  poll.join();
  // Runs results that were posted between the last check and the end of the poll, while the model
  // still exists.
  ui.drain();
  EXPECT_TRUE(seen);
  EXPECT_EQ(model->ProxyPort, 7910);
}

}  // namespace
}  // namespace host
