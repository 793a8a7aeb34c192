/*
 * Drives a Model against a fake backend and shop and checks connecting, node probes, the proxy
 * port, the device guard, self-update and the shop catalogue. Work the model starts goes through
 * its Go hook, and the results wait in h.posts until drain or runOne applies them. Between those
 * two moments a test can look at the interim state, or sign out or start something newer so that
 * the waiting result is stale. Tests that replace Go with spawn run the work on real threads, so
 * they hold it with a Gate and use waitFor before draining. The guard tests call overDeviceLimit
 * directly, without a Model.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "account/client.h"
#include "gui/model/devlimit.h"
#include "gui/model/fake_test.h"
#include "gui/model/model.h"

namespace gui {
namespace {

using testing::FakeBackend;
using testing::FakeShop;
using testing::Gate;
using testing::Harness;
using testing::LoggingBackend;
using testing::node;
using namespace std::chrono_literals;

// A signed-in model with two nodes, "a" selected.
class ControlTest : public ::testing::Test {
 protected:
  // Declared before the harness because members are built in declaration order and h takes lb as
  // its backend. Tests keep lb to read the logged lines.
  std::shared_ptr<LoggingBackend> lb = std::make_shared<LoggingBackend>();
  Harness h{lb};
  Model& m = *h.m;
  void SetUp() override {
    m.ShowMain(Service{.ID = 5, .Name = "标准"}, "a@example.com");
    // "a" and "b" are what the general tab probes, while "d" shows up under the "dedi" tab;
    // ProbeTabPicksTheTabsNodes relies on this split.
    m.SetAppData(std::nullopt, std::vector<Server>{node("a", 1), node("b", 2), node("d", 0, 9, true)});
    // Applies what signing in has queued and then empties both call logs, so the counts in a test
    // cover its own actions alone. Clearing before the drain would let calls made by those results
    // leak into the counts.
    h.posts.drain();
    h.backend->calls.clear();
    h.shop().calls.clear();
  }
  // Puts the model into the connected state by hand, with no backend call and no guard run.
  // ConnKind is set along with State, since a live connection carries the kind it was made with.
  void connected() {
    m.State = ConnState::Connected;
    m.ConnKind = m.Kind;
  }
};

// With no node selected the toggle stops before the state changes or the backend is called.
TEST_F(ControlTest, ToggleWithoutANodeOnlyToasts) {
  m.Selected.clear();
  m.toggle();
  EXPECT_EQ(m.toast, "暂无可用服务器");
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_TRUE(h.backend->calls.all().empty());
}

TEST_F(ControlTest, PortKindWarnsOncePerDay) {
  m.Kind = "port";
  // Ticked beforehand to show that opening the warning resets the tick, so an earlier choice does
  // not carry over.
  m.portWarn.today = true;
  m.toggle();
  EXPECT_TRUE(m.portWarn.open);
  EXPECT_FALSE(m.portWarn.today);
  EXPECT_EQ(m.State, ConnState::Disconnected);

  m.portWarn.open = false;
  // PortWarnOff holds a day, not a flag: the warning is held back while it equals today(), and the
  // toggle then goes straight to connecting.
  m.PortWarnOff = m.today();
  m.toggle();
  EXPECT_FALSE(m.portWarn.open);
  EXPECT_EQ(m.State, ConnState::Connecting);
}

TEST_F(ControlTest, ConnectSucceeds) {
  // A leftover count from an earlier connection, which has to be back at 0 once the new one is up.
  m.RxTotal = 5;
  m.toggle();
  EXPECT_EQ(m.State, ConnState::Connecting);
  // The guard is marked as running as soon as the toggle returns, while its finding is still in
  // the queue.
  EXPECT_TRUE(m.devLimit.checking);
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Connect a proxy rule"), 1);
  EXPECT_EQ(m.State, ConnState::Connected);
  EXPECT_EQ(m.ConnKind, "proxy");
  EXPECT_EQ(m.Since, h.clock);
  EXPECT_EQ(m.RxTotal, 0u);
  EXPECT_FALSE(m.devLimit.checking);
  // The guard asked for the plan details and the devices, and logged its finding.
  EXPECT_EQ(h.shop().calls.count("MyServices"), 1);
  EXPECT_EQ(h.shop().calls.count("Devices"), 1);
  ASSERT_EQ(lb->lines.all().size(), 1u);
  // rfind with position 0 can match at the very start alone, so this is a prefix test that ignores
  // the elapsed time after the bracket. The fake shop has no plan details and no devices here,
  // hence "0 of 0".
  EXPECT_EQ(lb->lines.all()[0].rfind("[connect] device check: 0 of 0 (", 0), 0u);
}

TEST_F(ControlTest, ConnectFailureKeepsItsTextUntilTheNextConnect) {
  h.backend->connect = [](const std::string&, const Settings&) -> internal::Result<> {
    return internal::Fail("网络扩展服务未能启动");
  };
  m.toggle();
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  // A failed connect leaves no kind behind, so an empty ConnKind goes with the disconnected state.
  EXPECT_EQ(m.ConnKind, "");
  EXPECT_EQ(m.conn.err, "网络扩展服务未能启动");
  EXPECT_EQ(m.toast, "连接失败：网络扩展服务未能启动");
  // Not drained: the old error has to be gone when the new attempt starts, not when its result
  // arrives.
  m.toggle();
  EXPECT_EQ(m.conn.err, "");
}

TEST_F(ControlTest, OverTheDeviceLimitDoesNotConnect) {
  // Limit 1 against two devices of service 5 that differ in name and platform, so the count is 2
  // and 2 > 1 refuses the connection.
  h.shop().myServices = [] { return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = 1}}; };
  h.shop().devices = [] {
    return std::vector<account::Device>{{.ID = 1, .DeviceName = "PC", .Platform = "windows", .ServiceID = 5},
                                        {.ID = 2, .DeviceName = "Phone", .Platform = "ios", .ServiceID = 5}};
  };
  m.toggle();
  h.posts.drain();
  // count("Connect") also covers calls logged with arguments, such as "Connect a proxy rule", so 0
  // means that no connect of any kind reached the backend.
  EXPECT_EQ(h.backend->calls.count("Connect"), 0);
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_TRUE(m.devLimit.open);
  EXPECT_EQ(m.devLimit.limit, 1);
  EXPECT_EQ(m.devLimit.used, 2);
  EXPECT_FALSE(m.devLimit.checking);
  auto lines = lb->lines.all();
  // The guard's finding is logged first and the refusal second, which is why the refusal is at
  // index 1.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[connect] 2 devices over the limit of 1: not connecting");
}

TEST_F(ControlTest, AVerdictAfterTheSessionExpiredOpensNoDialog) {
  h.shop().myServices = [] { return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = 1}}; };
  h.shop().devices = [] {
    return std::vector<account::Device>{{.ID = 1, .DeviceName = "PC", .ServiceID = 5},
                                        {.ID = 2, .DeviceName = "Phone", .ServiceID = 5}};
  };
  // The toggle's finding, 2 devices over a limit of 1, is now queued. It belongs to the session
  // that the next line ends.
  m.toggle();
  m.ShowLogin("登录已失效，请重新登录");  // before the verdict lands
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_FALSE(m.devLimit.open);
  // A second sign-in checks that the old finding is not merely postponed: it must not surface in
  // the next account's session either.
  m.ShowMain(Service{.ID = 8, .Name = "旗舰"}, "b@example.com");
  h.posts.drain();
  EXPECT_FALSE(m.devLimit.open);
  EXPECT_EQ(h.backend->calls.count("Connect"), 0);
}

TEST_F(ControlTest, ReconnectAndNoServiceSkipTheGuard) {
  connected();
  // Changing the kind of a live connection connects again. The guard is left out there, as the
  // empty shop log shows.
  m.setKind("tunnel");  // a reconnect
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Connect a tunnel rule"), 1);
  EXPECT_EQ(h.shop().calls.all().size(), 0u);

  m.State = ConnState::Disconnected;
  // Without a service there is no plan whose limit could be checked, so connect goes straight to
  // the backend.
  m.Service.reset();
  m.connect();
  EXPECT_FALSE(m.devLimit.checking);
  h.posts.drain();
  EXPECT_EQ(h.shop().calls.all().size(), 0u);
  // Two in all: the reconnect from the first half and this one.
  EXPECT_EQ(h.backend->calls.count("Connect"), 2);
}

TEST_F(ControlTest, BusyStatesRefuseButModeChanges) {
  // The refused calls must leave state, kind and selection as they were, in both of the busy
  // states.
  for (ConnState s : {ConnState::Connecting, ConnState::Disconnecting}) {
    m.State = s;
    m.toggle();
    m.setKind("tunnel");
    m.toggleKind("tunnel");
    m.choose("b");
    EXPECT_EQ(m.State, s);
    EXPECT_EQ(m.Kind, "proxy");
    EXPECT_EQ(m.Selected, "a");
  }
  EXPECT_TRUE(h.backend->calls.all().empty());
  // State is still Disconnecting from the loop's last round. A mode change is accepted even then,
  // but it is just saved: no Select goes out without a running connection.
  m.setMode("global");
  EXPECT_EQ(m.Mode, "global");
  EXPECT_EQ(h.backend->calls.all(), (std::vector<std::string>{"SaveSettings"}));
  EXPECT_EQ(h.backend->savedSettings.back().Mode, "global");
}

TEST_F(ControlTest, ModeChosenWhileConnectingReachesTheConnection) {
  m.toggle();
  m.setMode("global");  // the connect task already has the old snapshot
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Connect a proxy rule"), 1);
  EXPECT_EQ(m.State, ConnState::Connected);
  // The connect went out with "rule". When it succeeds, the model notices that the mode has
  // changed since and sends the new one to the running connection.
  EXPECT_EQ(h.backend->calls.count("Select a global"), 1);

  // An unchanged mode sends nothing more.
  h.backend->calls.clear();
  // This reconnect starts with "global" already in its settings, so there is no difference to make
  // up afterwards.
  m.setKind("both");
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Select"), 0);
}

TEST_F(ControlTest, SignOutWhileConnectingTakesTheConnectionDown) {
  Gate gate;
  // Holds the connect inside the backend, so that the sign-out is certain to come before its
  // result.
  h.backend->connect = [&](const std::string&, const Settings&) -> internal::Result<> {
    gate.wait();
    return {};
  };
  m.Go = spawn;  // the connect runs on its own thread and waits at the gate
  m.toggle();
  m.logout();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  gate.open();
  ASSERT_TRUE(h.posts.waitFor(3));  // the prefill's, the guard's and the connect's results
  // Tasks run inline again, so the Disconnect that the stale connect result starts has finished by
  // the time the calls are counted. On its own thread it could still be missing.
  m.Go = [](Task t) { t(); };
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.ConnKind, "");
  // The late connect did succeed in the backend, so dropping its result is not enough: the
  // connection has to be taken down, or it would stay up with nobody signed in.
  EXPECT_EQ(h.backend->calls.count("Disconnect"), 1);
}

TEST_F(ControlTest, StaleConnectLeavesANewerConnectionAlone) {
  m.toggle();  // its result waits in the queue
  m.logout();
  m.ShowMain(Service{.ID = 5}, "a@example.com");
  m.SetAppData(std::nullopt, std::vector<Server>{node("a", 1)});
  // From here the first connect's result is outdated in two ways: there was a sign-out and there
  // is a newer connect. A Disconnect for the old one would cut off the new one, which is why none
  // is expected below.
  m.toggle();  // a new connect owns the connection now
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Connected);
  EXPECT_EQ(h.backend->calls.count("Connect"), 2);
  EXPECT_EQ(h.backend->calls.count("Disconnect"), 0);
}

TEST_F(ControlTest, DisconnectFromTheToggle) {
  connected();
  m.RxRate = 9;
  // Even a failed disconnect ends in Disconnected with the rates cleared. The error shows up in
  // the toast alone, so the switch cannot get stuck in Disconnecting.
  h.backend->disconnect = []() -> internal::Result<> { return internal::Fail("helper error"); };
  m.Toggle();
  EXPECT_EQ(m.State, ConnState::Disconnecting);
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_EQ(m.RxRate, 0);
  EXPECT_EQ(m.toast, "断开失败：helper error");
}

TEST_F(ControlTest, DisconnectResultAfterSignOutIsDropped) {
  connected();
  m.toggle();
  m.logout();
  m.ShowMain(Service{.ID = 5}, "a@example.com");
  m.SetAppData(std::nullopt, std::vector<Server>{node("a", 1)});
  // Drops the task unrun, so the state stays Connecting and a wrongly applied old disconnect would
  // show as Disconnected.
  m.Go = [](Task) {};  // the new connect never finishes here
  m.toggle();
  EXPECT_EQ(m.State, ConnState::Connecting);
  h.posts.drain();  // the old disconnect lands while the new connect runs
  EXPECT_EQ(m.State, ConnState::Connecting);
}

TEST_F(ControlTest, ResumeOnlyWhenIdleWithANode) {
  // Three cases in turn: already connected, idle without a node, and idle with one. Just the last
  // reaches the backend.
  m.State = ConnState::Connected;
  m.Resume();
  EXPECT_EQ(h.backend->calls.count("Connect"), 0);
  m.State = ConnState::Disconnected;
  m.Selected.clear();
  m.Resume();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  m.Selected = "b";
  m.Resume();
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Connect b"), 1);
}

TEST_F(ControlTest, ChooseSwitchesTheRunningConnection) {
  m.choose("b");  // idle: only the selection
  EXPECT_EQ(m.Selected, "b");
  EXPECT_EQ(h.backend->calls.count("Select"), 0);

  connected();
  // Moves the clock on so that a restarted Since can be told from an untouched one: switching
  // nodes counts the connection time afresh.
  h.clock += 1h;
  m.choose("a");
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Select a rule"), 1);
  EXPECT_EQ(m.Since, h.clock);

  h.backend->select = [](const std::string&, const std::string&) -> internal::Result<> {
    return internal::Fail("no such node");
  };
  m.choose("b");
  h.posts.drain();
  // The selection is not rolled back when the backend refuses the switch; the user sees the toast,
  // and "b" remains the choice. The failed mode change below behaves the same way.
  EXPECT_EQ(m.Selected, "b");
  EXPECT_EQ(m.toast, "切换失败：no such node");

  m.setMode("global");
  h.posts.drain();
  EXPECT_EQ(m.Mode, "global");
  EXPECT_EQ(m.toast, "切换模式失败：no such node");
}

TEST(KindTest, ToggleKindTable) {
  struct Case {
    const char* from;
    const char* flip;
    // Proxy and tunnel act as two switches. "proxy" with "tunnel" flipped has both on and gives
    // "both"; "proxy" with "proxy" flipped has neither on and gives "port", not an empty kind.
    const char* to;
  } cases[] = {{"proxy", "tunnel", "both"}, {"both", "tunnel", "proxy"}, {"both", "proxy", "tunnel"},
               {"proxy", "proxy", "port"},  {"tunnel", "tunnel", "port"}, {"port", "proxy", "proxy"},
               {"port", "tunnel", "tunnel"}};
  for (const auto& c : cases) {
    Harness h;
    h.m->Kind = c.from;
    h.m->toggleKind(c.flip);
    EXPECT_EQ(h.m->Kind, c.to) << c.from << " + " << c.flip;
    EXPECT_EQ(h.backend->savedSettings.back().Kind, c.to);
  }
  EXPECT_TRUE(kindPort("proxy") && kindPort("both") && kindPort("port"));
  EXPECT_FALSE(kindPort("tunnel") || kindPort(""));
  // Besides "both" covering the two switches, a kind has itself, as "port" does here.
  EXPECT_TRUE(kindHas("both", "tunnel") && kindHas("both", "proxy") && kindHas("port", "port"));
  EXPECT_FALSE(kindHas("proxy", "tunnel"));
}

TEST(ProxyPortTest, Table) {
  struct Case {
    const char* text;
    int64_t saved;  // PortSetting before
    // An empty field stores 0, and so does 7897 typed with blanks round it. The accepted range
    // includes both ends: 1024 and 65535 pass, 1023 and 65536 do not. The twenty-digit text is too
    // large for int64_t and is refused like any other bad number.
    int64_t want;   // PortSetting after
    const char* toast;
    bool saves;
  } cases[] = {
      {"", 8080, 0, "代理端口已保存", true},
      {" 7897 ", 8080, 0, "代理端口已保存", true},
      {"8080", 0, 8080, "代理端口已保存", true},
      {"1024", 0, 1024, "代理端口已保存", true},
      {"65535", 0, 65535, "代理端口已保存", true},
      {"8080", 8080, 8080, "", false},  // unchanged: only the field is cleared
      {"1023", 0, 0, "端口需为 1024–65535 之间的数字", false},
      {"65536", 0, 0, "端口需为 1024–65535 之间的数字", false},
      {"80a0", 0, 0, "端口需为 1024–65535 之间的数字", false},
      {"99999999999999999999", 0, 0, "端口需为 1024–65535 之间的数字", false},
  };
  for (const auto& c : cases) {
    Harness h;
    Model& m = *h.m;
    m.PortSetting = c.saved;
    m.portText = c.text;
    m.portEdited = true;
    m.setProxyPort();
    EXPECT_EQ(m.PortSetting, c.want) << c.text;
    EXPECT_EQ(m.toast, c.toast) << c.text;
    EXPECT_EQ(h.backend->savedSettings.size(), c.saves ? 1u : 0u) << c.text;
    // A refused text stays in the field, still marked as edited, so the user can correct it. An
    // accepted or unchanged one clears both.
    bool refused = std::string(c.toast).starts_with("端口需为");
    EXPECT_EQ(m.portText, refused ? c.text : "") << c.text;
    EXPECT_EQ(m.portEdited, refused) << c.text;
  }
}

TEST_F(ControlTest, ProxyPortByState) {
  // While a connect is under way the port is just saved, since that attempt already has its
  // settings; the toast says that the next connection uses it.
  m.State = ConnState::Connecting;
  m.portText = "9000";
  m.setProxyPort();
  EXPECT_EQ(m.toast, "代理端口已保存，下次连接生效");

  connected();
  m.portText = "9001";
  m.setProxyPort();
  EXPECT_EQ(m.toast, "代理端口已保存，正在重新连接");
  // With a live connection the new port takes effect through a reconnect, which is under way when
  // setProxyPort returns.
  EXPECT_EQ(m.State, ConnState::Connecting);
  h.posts.drain();
  EXPECT_EQ(m.State, ConnState::Connected);
  EXPECT_EQ(h.shop().calls.all().size(), 0u);  // a reconnect skips the guard
}

TEST_F(ControlTest, ProbeResults) {
  // The three outcomes a probe can have: a time, a negative time for an unreachable node, and an
  // error.
  h.backend->probe = [](const std::string& n) -> internal::Result<int64_t> {
    if (n == "a") return 35;
    if (n == "b") return -1;
    return internal::Fail("timeout");
  };
  m.conn.latencies["a"] = {.ms = 80, .failed = true};
  m.probe("a");
  // The earlier result is kept while a new probe runs; just the probing flag is added, so the
  // display need not go blank.
  EXPECT_EQ(m.conn.latencies["a"], (latency{.ms = 80, .failed = true, .probing = true}));
  m.probe("a");  // already probing
  EXPECT_EQ(h.backend->calls.count("Probe a"), 1);
  m.probe("b");
  m.probe("d");
  h.posts.drain();
  EXPECT_EQ(m.conn.latencies["a"], (latency{.ms = 35}));
  // A negative time counts as failed and is kept as it is, while an error on a node with no
  // earlier result reads as 0 and failed.
  EXPECT_EQ(m.conn.latencies["b"], (latency{.ms = -1, .failed = true}));
  EXPECT_EQ(m.conn.latencies["d"], (latency{.ms = 0, .failed = true}));
}

TEST_F(ControlTest, ProbeTabPicksTheTabsNodes) {
  struct Case {
    const char* tab;
    std::vector<std::string> probed;
  } cases[] = {{"", {"a", "b"}}, {"all", {"a", "b"}}, {"dedi", {"d"}}, {"fav", {"b", "d"}}};
  for (const auto& c : cases) {
    h.backend->calls.clear();
    // Each row starts without results or probing marks from the row before, as a node marked as
    // probing would be skipped.
    m.conn.latencies.clear();
    m.Favorites = {{"b", true}, {"d", true}, {"a", false}};
    m.nodeTab = c.tab;
    m.probeTab();
    h.posts.drain();
    std::vector<std::string> want;
    for (const auto& n : c.probed) want.push_back("Probe " + n);
    // Compares the whole log, so the order of the probes counts as well.
    EXPECT_EQ(h.backend->calls.all(), want) << c.tab;
  }
}

TEST_F(ControlTest, ProbeNamesRunsFourAtATime) {
  std::atomic<int> running{0}, most{0};
  Gate gate;
  h.backend->probe = [&](const std::string&) -> internal::Result<int64_t> {
    int now = ++running;
    int seen = most.load();
    // Raises the high-water mark without a lock. When the exchange fails, seen is reloaded: with
    // now = 3 and seen = 2, another thread storing 4 first makes seen 4 and the loop ends without
    // lowering the mark.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    gate.wait();
    --running;
    return 10;
  };
  m.Go = spawn;
  std::vector<std::string> list;
  for (int i = 0; i < 10; i++) list.push_back("n" + std::to_string(i));
  // Leaves 9 of the 10 names to probe, the number of results awaited below.
  m.conn.latencies["n3"].probing = true;  // already running: skipped
  m.probeNames(list);
  // The whole batch is marked at once, including the names still waiting for a slot, so that a
  // second request cannot start them again.
  for (const auto& n : list) EXPECT_TRUE(m.conn.latencies[n].probing) << n;

  // Four probes start, and no fifth while they wait.
  for (int i = 0; i < 200 && h.backend->calls.count("Probe") < 4; i++) std::this_thread::sleep_for(5ms);
  // Extra time in which a fifth probe would show up, since its absence cannot be waited for
  // directly.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.backend->calls.count("Probe"), 4);
  gate.open();
  ASSERT_TRUE(h.posts.waitFor(9));
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Probe"), 9);
  EXPECT_EQ(h.backend->calls.count("Probe n3"), 0);
  EXPECT_LE(most.load(), 4);
  for (const auto& n : list) {
    if (n != "n3") {
      EXPECT_EQ(m.conn.latencies[n], (latency{.ms = 10})) << n;
    }
  }
}

TEST_F(ControlTest, ProbeNamesStartsTheNextOnlyAfterAResultIsPosted) {
  // One gate per name; a single probe of a new node is not held.
  std::map<std::string, std::unique_ptr<Gate>> gates;
  std::vector<std::string> list;
  for (int i = 0; i < 6; i++) {
    list.push_back("n" + std::to_string(i));
    gates[list.back()] = std::make_unique<Gate>();
  }
  // The number of queued results seen when "n4", the fifth of the batch, starts. It is atomic
  // because a probe thread writes it and the test thread reads it.
  std::atomic<size_t> postedAtFifth{0};
  h.backend->probe = [&](const std::string& n) -> internal::Result<int64_t> {
    if (n == "n4") postedAtFifth = h.posts.size();
    // find does not insert, so probe threads can look names up at the same time. "solo" has no
    // gate and returns at once.
    if (auto it = gates.find(n); it != gates.end()) it->second->wait();
    return 20;
  };
  m.Go = spawn;
  m.probeNames(list);
  // Polls for up to 400 × 5 ms = 2 s and returns the count reached, so a failing check shows how
  // far the probes got.
  auto waitCalls = [&](int n) {
    for (int i = 0; i < 400 && h.backend->calls.count("Probe") < n; i++) std::this_thread::sleep_for(5ms);
    return h.backend->calls.count("Probe");
  };
  ASSERT_EQ(waitCalls(4), 4);

  // A node of the batch is not probed a second time; a single probe of another starts at once beside them.
  m.probe("n5");
  m.probe("solo");
  // Four of the batch plus "solo": a single probe does not take one of the batch's slots, nor wait
  // for one.
  EXPECT_EQ(waitCalls(5), 5);
  EXPECT_EQ(h.backend->calls.count("Probe solo"), 1);
  EXPECT_EQ(h.backend->calls.count("Probe n5"), 0);
  ASSERT_TRUE(h.posts.waitFor(1));  // the single probe's result
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(h.backend->calls.count("Probe n4"), 0);  // all four slots still taken

  gates["n1"]->open();
  EXPECT_EQ(waitCalls(6), 6);
  EXPECT_EQ(h.backend->calls.count("Probe n4"), 1);
  // Nothing is drained during the test, so the queue size counts all results so far. Had the slot
  // been freed before "n1" posted its result, a 1 could be seen here.
  EXPECT_GE(postedAtFifth.load(), 2u);  // "solo" and "n1" had posted their results
  for (auto& [n, g] : gates) g->open();
  // Six results from the batch and one from "solo".
  ASSERT_TRUE(h.posts.waitFor(7));
  h.posts.drain();
  EXPECT_EQ(h.backend->calls.count("Probe n5"), 1);
  for (const auto& n : list) EXPECT_EQ(m.conn.latencies[n], (latency{.ms = 20})) << n;
}

// ---- The device-limit guard ----

TEST(DeviceCountTest, DistinctDevicesOfOneService) {
  std::vector<account::Device> d = {
      {.ID = 1, .DeviceName = " My-PC ", .Platform = "windows", .OSArch = "amd64", .ServiceID = 5},
      {.ID = 2, .DeviceName = "my-pc", .Platform = "windows", .OSArch = "amd64", .ServiceID = 5},  // the same
      {.ID = 3, .DeviceName = "my-pc", .Platform = "windows", .OSArch = "arm64", .ServiceID = 5},
      {.ID = 4, .DeviceName = "  ", .Platform = "windows", .OSArch = "amd64", .ServiceID = 5},
      {.ID = 5, .DeviceName = "", .Platform = "windows", .OSArch = "amd64", .ServiceID = 5},
      {.ID = 6, .DeviceName = "phone", .Platform = "ios", .ServiceID = 6},
  };
  // IDs 1 and 2 are one device, as blanks at the ends and letter case do not matter. ID 3 has
  // another architecture. IDs 4 and 5 have no usable name, so they are not merged although the
  // rest is equal: 1 + 1 + 2 = 4.
  EXPECT_EQ(deviceCount(d, 5), 4);
  EXPECT_EQ(deviceCount(d, 6), 1);
  EXPECT_EQ(deviceCount(d, 7), 0);
}

struct GuardFixture : ::testing::Test {
  std::shared_ptr<LoggingBackend> lb = std::make_shared<LoggingBackend>();
  std::shared_ptr<testing::FakeShop> shop = lb->shop;
  // Runs the guard's fetches on the calling thread, so they are done before it would have to wait.
  GoFunc inline_ = [](Task t) { t(); };
};

TEST_F(GuardFixture, LimitIsTheLastDetailWithTheId) {
  shop->myServices = [] {
    return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = 1}, {.ID = 6, .DeviceLimit = 9},
                                           {.ID = 5, .DeviceLimit = 3}};
  };
  shop->devices = [] {
    std::vector<account::Device> d;
    for (uint64_t i = 1; i <= 3; i++) d.push_back({.ID = i, .DeviceName = "d" + std::to_string(i), .ServiceID = 5});
    return d;
  };
  DeviceCheck c = overDeviceLimit(lb, shop, 5, inline_);
  // Service 5 appears with limit 1 and then with limit 3. The later entry wins, and the three
  // devices just fit.
  EXPECT_EQ(c.limit, 3);
  EXPECT_EQ(c.count, 3);
  EXPECT_FALSE(c.over);  // equal is allowed
  EXPECT_EQ(overDeviceLimit(lb, shop, 7, inline_).limit, 0);  // no details: no limit
}

TEST_F(GuardFixture, APlanWithoutADeviceLimitNeverBlocks) {
  shop->devices = [] {
    std::vector<account::Device> d;
    for (uint64_t i = 1; i <= 4; i++) d.push_back({.ID = i, .DeviceName = "d" + std::to_string(i), .ServiceID = 5});
    return d;
  };
  // Zero and negative limits both mean no limit. The devices are still counted, but four of them
  // do not set over.
  for (int64_t limit : {0, -1}) {
    shop->myServices = [limit] { return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = limit}}; };
    DeviceCheck c = overDeviceLimit(lb, shop, 5, inline_);
    EXPECT_EQ(c.count, 4) << limit;
    EXPECT_FALSE(c.over) << limit;
  }
  shop->myServices = [] { return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = 3}}; };
  EXPECT_TRUE(overDeviceLimit(lb, shop, 5, inline_).over);  // the same devices over a real limit
}

TEST_F(GuardFixture, AnErrorLetsTheConnectionThrough) {
  shop->devices = [] { return internal::Fail("网络错误：refused"); };
  DeviceCheck c = overDeviceLimit(lb, shop, 5, inline_);
  EXPECT_FALSE(c.over);
  EXPECT_EQ(c.limit + c.count, 0);
  ASSERT_EQ(lb->lines.all().size(), 1u);
  // The elapsed time in brackets is the machine's; only the cause is fixed.
  EXPECT_EQ(lb->lines.all()[0].rfind("[connect] device check skipped: 网络错误：refused (", 0), 0u);
  EXPECT_EQ(lb->lines.all()[0].back(), ')');
}

TEST_F(GuardFixture, NoAnswerInTimeLetsTheConnectionThrough) {
  auto gate = std::make_shared<Gate>();  // outlives the test: the late fetch still waits on it
  shop->myServices = [] { return std::vector<account::MyService>{{.ID = 5, .DeviceLimit = 1}}; };
  shop->devices = [gate] {
    gate->wait();
    // Three nameless devices count as three, so this answer would be over the limit of 1 had it
    // come within the 30 ms.
    return std::vector<account::Device>(3, account::Device{.ServiceID = 5});
  };
  DeviceCheck c = overDeviceLimit(lb, shop, 5, GoFunc(spawn), 30ms);
  gate->open();  // the late fetch finishes without anyone waiting for it
  EXPECT_FALSE(c.over);
  ASSERT_EQ(lb->lines.all().size(), 1u);
  EXPECT_EQ(lb->lines.all()[0].rfind("[connect] device check skipped: timed out after 30ms (", 0), 0u);
}

// ---- Self-update ----

TEST(UpdateTest, ManualCheckFindsNothing) {
  Harness h;
  Model& m = *h.m;
  m.CheckUpdate(true);
  EXPECT_TRUE(m.update.checking);
  // The first result is still queued, so the checking flag turns this second call away before it
  // reaches the backend.
  m.CheckUpdate(true);  // while checking: nothing
  EXPECT_EQ(h.backend->calls.count("CheckUpdate"), 1);
  h.posts.drain();
  EXPECT_FALSE(m.update.checking);
  EXPECT_EQ(m.update.checkedAt, h.clock);
  EXPECT_FALSE(m.update.info);
  EXPECT_EQ(m.toast, "已是最新版本");
  EXPECT_FALSE(m.update.available());
}

TEST(UpdateTest, FailedCheckToastsOnlyWhenManual) {
  Harness h;
  Model& m = *h.m;
  h.backend->checkUpdate = [] { return internal::Fail("offline"); };
  // An update found earlier must survive a failed check; otherwise a short loss of the network
  // would hide it.
  m.update.info = Update{.Latest = "1.0.0"};
  m.CheckUpdate(false);
  h.posts.drain();
  EXPECT_EQ(m.update.err, "offline");
  EXPECT_EQ(m.toast, "");
  EXPECT_TRUE(m.update.info);  // kept
  m.CheckUpdate(true);
  h.posts.drain();
  EXPECT_EQ(m.toast, "检查更新失败：offline");
}

TEST(UpdateTest, PositiveCheckInstallsAtOnce) {
  Harness h;
  Model& m = *h.m;
  h.backend->checkUpdate = [] { return std::optional<Update>(Update{.Latest = "2.0.0", .Available = true}); };
  h.backend->installUpdate = [](const Update&, const std::function<void(double)>& progress) -> internal::Result<bool> {
    progress(0.5);
    return true;
  };
  // The version had been put off. Finding it in a manual check clears that and goes straight on to
  // the install.
  m.update.later = "2.0.0";
  m.CheckUpdate(true);
  h.posts.runOne();  // the check's result starts the install
  EXPECT_EQ(m.update.later, "");
  EXPECT_EQ(m.update.installing, "2.0.0");
  // The queue is stepped one entry at a time: first the check's result, then the progress report,
  // then the outcome, which drain applies. A plain drain would hide the 0.5.
  h.posts.runOne();
  EXPECT_EQ(m.update.progress, 0.5);
  h.posts.drain();
  EXPECT_EQ(m.update.installing, "");
  EXPECT_EQ(m.update.ready, "2.0.0");
  EXPECT_TRUE(m.update.available());
  EXPECT_EQ(m.toast, "");

  m.installUpdate(Update{.Latest = "2.0.0"});  // already ready
  EXPECT_EQ(h.backend->calls.count("InstallUpdate"), 1);
}

TEST(UpdateTest, InstallThatCannotFinishGoesManualAndANewerVersionTakesOver) {
  Harness h;
  Model& m = *h.m;
  h.backend->installUpdate = [](const Update& u, const std::function<void(double)>&) -> internal::Result<bool> {
    // The install has three outcomes: true leaves the version ready, false leaves it to the user
    // (manual), and an error fills err.
    if (u.Latest == "2.0.0") return false;
    return internal::Fail("bad signature");
  };
  m.update.err = "earlier";
  m.installUpdate(Update{.Latest = "2.0.0"});
  h.posts.drain();
  EXPECT_TRUE(m.update.manual);
  EXPECT_EQ(m.update.err, "earlier");  // no error: kept

  m.installUpdate(Update{.Latest = "2.1.0"});
  EXPECT_FALSE(m.update.manual);
  m.installUpdate(Update{.Latest = "2.2.0"});  // the 2.1.0 result is now stale
  // Applies the 2.1.0 failure, which must not end the 2.2.0 install that has taken its place.
  h.posts.runOne();
  EXPECT_EQ(m.update.installing, "2.2.0");
  h.posts.drain();
  EXPECT_EQ(m.update.err, "bad signature");
  EXPECT_EQ(m.update.installing, "");
  EXPECT_TRUE(isManifest("https://x/update-windows-amd64.json"));
  EXPECT_TRUE(isManifest("https://x/"));
  // The ending alone is not enough: something has to come before ".json". An address ending in a
  // slash counts as a manifest too.
  EXPECT_FALSE(isManifest(".json"));
  EXPECT_FALSE(isManifest("https://x/setup.exe"));
}

// ---- The store's catalogue ----

account::Plan plan(std::string uuid, std::string category, bool visible = true, std::optional<int64_t> onSale = {}) {
  account::Plan p;
  p.UUID = std::move(uuid);
  p.Category = std::move(category);
  p.OnSale = onSale;
  p.Cycles = {{.UUID = p.UUID + "-m", .Months = 1, .Visible = visible ? 1 : 0}};
  // The cheaper option comes second in sort order, so a test can tell a choice by price from a
  // choice by position.
  p.Devices = {{.UUID = p.UUID + "-d3", .Devices = 3, .Price = 5, .SortOrder = 1},
               {.UUID = p.UUID + "-d1", .Devices = 1, .Price = 0, .SortOrder = 2}};
  return p;
}

TEST(BuyTest, CatalogueLoad) {
  Harness h;
  Model& m = *h.m;
  FakeBackend& b = *h.backend;
  b.shop->plans = [] {
    return std::vector<account::Plan>{plan("p1", "B"), plan("p2", "hidden", false), plan("p3", "A"),
                                      plan("p4", "off", true, 0), plan("p5", "X")};
  };
  b.shop->categories = [] {
    return std::vector<account::Category>{{.Name = "A", .Content = "<p>适合日常使用</p>", .SortOrder = 2},
                                          {.Name = "B", .SortOrder = 1},
                                          {.Name = "off", .SortOrder = 0}};
  };
  b.shop->paymentMethods = [] { return std::vector<account::PaymentMethod>{{.UUID = "alipay"}, {.UUID = "usdt"}}; };
  b.shop->balance = [] { return account::Balance{.Balance = "8.50"}; };
  m.phase = Phase::Main;
  m.openBuy();
  EXPECT_EQ(m.page, Page::Buy);
  EXPECT_TRUE(m.buy.loading);
  h.posts.drain();
  EXPECT_FALSE(m.buy.loading);
  EXPECT_TRUE(m.buy.loaded);
  EXPECT_EQ(m.buy.all.size(), 5u);
  ASSERT_EQ(m.buy.plans.size(), 3u);
  // Tabs follow the categories' sort order, B (1) before A (2), and X, which has no category
  // entry, comes last. "off" would sort first, but its one plan has OnSale 0 and is not offered;
  // "hidden" drops out because its plan has no visible cycle.
  EXPECT_EQ(m.buy.categories, (std::vector<std::string>{"B", "A", "X"}));
  ASSERT_EQ(m.buy.intros.size(), 1u);  // only introductions with content
  EXPECT_FALSE(m.buy.intros["A"].Empty());
  EXPECT_EQ(m.buy.balance, "8.50");
  EXPECT_EQ(m.buy.payment, "alipay");
  // The first tab's first plan is selected, with its first cycle and the included device option.
  EXPECT_EQ(m.buy.plan, "p1");
  EXPECT_EQ(m.buy.cycle, "p1-m");
  EXPECT_EQ(m.buy.device, "p1-d1");

  // Opening again does not reload a loaded catalogue.
  m.openBuy();
  EXPECT_EQ(b.shop->calls.count("Plans"), 1);
}

TEST(BuyTest, SignedOutSkipsTheBalanceAndAFailureKeepsTheCatalogue) {
  Harness h;
  Model& m = *h.m;
  FakeShop& shop = h.shop();
  shop.plans = [] { return std::vector<account::Plan>{plan("p1", "")}; };
  m.phase = Phase::SignedOut;
  // Without a session the balance is not asked for, and the value already held is left alone.
  m.buy.balance = "1.00";
  m.loadBuy();
  h.posts.drain();
  EXPECT_EQ(shop.calls.count("Balance"), 0);
  EXPECT_EQ(m.buy.balance, "1.00");
  // Plans without a category still get a tab, under the empty name, so they stay reachable.
  EXPECT_EQ(m.buy.categories, (std::vector<std::string>{""}));

  // One failing request is enough to fail the whole load. The error gets its own text and the
  // plans of the earlier load remain.
  shop.paymentMethods = [] { return internal::Fail(account::ErrLoginExpired); };
  m.loadBuy();
  h.posts.drain();
  EXPECT_EQ(m.buy.err, "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(m.buy.plans.size(), 1u);
}

TEST(BuyTest, IncludedDeviceOption) {
  using D = account::DeviceOption;
  EXPECT_FALSE(includedDevice({}));
  // Lowest price, then fewer devices, then the earlier in sort order.
  EXPECT_EQ(includedDevice({D{.UUID = "a", .Devices = 3, .Price = 2, .SortOrder = 1},
                            D{.UUID = "b", .Devices = 5, .Price = 1, .SortOrder = 2}})->UUID, "b");
  EXPECT_EQ(includedDevice({D{.UUID = "a", .Devices = 3, .Price = 1, .SortOrder = 1},
                            D{.UUID = "b", .Devices = 2, .Price = 1, .SortOrder = 2}})->UUID, "b");
  // Price, device count and sort order are all equal here, and "y" is chosen although "z" is
  // listed first.
  EXPECT_EQ(includedDevice({D{.UUID = "z", .Devices = 2, .Price = 1, .SortOrder = 1},
                            D{.UUID = "y", .Devices = 2, .Price = 1, .SortOrder = 1}})->UUID, "y");
}

}  // namespace
}  // namespace gui
