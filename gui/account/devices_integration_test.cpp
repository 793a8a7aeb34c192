// The account state and the device-limit guard against the development server as a child process:
// the real account client over real HTTP on loopback, the server's rules for errors and delays, and
// its request log for what went over the wire. The backend around the client is the recording fake
// (the engine and the host are not part of these paths); its ChooseService goes to the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/client.h"
#include "devkit/engine/http.h"
#include "devkit/server/child_testing.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/devlimit.h"
#include "gui/model/fake_test.h"
#include "gui/shell/view.h"
#include "internal/format.h"
#include "internal/json.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using internal::json::Value;
using Clock = std::chrono::steady_clock;

// The account client's transport: the development engine's own HTTP request, with the session's token.
class Wire {
 public:
  explicit Wire(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

  account::SendFunc send() {
    return [this, busy = busy_](std::string_view method, std::string_view path,
                                const account::Body& body) -> internal::Result<account::Response> {
      ++*busy;
      struct Done {
        std::atomic<int>& n;
        ~Done() { --n; }
      } done{*busy};
      std::string text;
      if (const auto* s = std::get_if<std::string>(&body)) text = *s;
      if (const auto* v = std::get_if<Value>(&body)) text = internal::json::Write(*v);
      devkit::engine::HTTPResult r = devkit::engine::Fetch(method, base_ + std::string(path), text, token());
      account::Response out;
      out.StatusCode = r.status;
      out.Body = std::move(r.body);
      out.Error = std::move(r.error);
      return out;
    };
  }
  // Waits until no request is under way: a guard's late fetch outlives the test that started it, and
  // the process must not end under it.
  void settle() const {
    for (auto until = Clock::now() + 15s; *busy_ > 0 && Clock::now() < until;) std::this_thread::sleep_for(10ms);
  }
  void setToken(std::string t) {
    std::lock_guard lock(mu_);
    token_ = std::move(t);
  }
  std::string token() {
    std::lock_guard lock(mu_);
    return token_;
  }

  // A call of the server's control API; its JSON answer.
  Value control(std::string_view method, const std::string& path, const std::string& body = "") const {
    auto r = devkit::engine::Fetch(method, base_ + path, body, "");
    auto v = internal::json::Parse(r.body);
    return v ? *v : Value();
  }
  void rule(const std::string& json) const { control("POST", "/dev/rules", json); }
  // "METHOD path" of every request received since the log was last cleared, oldest first.
  std::vector<std::string> requests(const std::string& query = "") const {
    std::vector<std::string> out;
    Value log = control("GET", "/dev/requests" + query);
    if (!log.IsArray()) return out;
    for (const auto& r : log.Items()) out.push_back(std::string(r.Find("method")->Text()) + " " + std::string(r.Find("path")->Text()));
    return out;
  }

 private:
  std::string base_;
  std::shared_ptr<std::atomic<int>> busy_ = std::make_shared<std::atomic<int>>(0);
  std::mutex mu_;
  std::string token_;
};

// The recording backend with the real account client as its Shop.
class ServerBackend : public testing::LoggingBackend {
 public:
  std::shared_ptr<account::Client> client;
  std::shared_ptr<account::Shop> Shop() override { return client; }
};

class AgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "the development server did not start";
    wire = std::make_unique<Wire>(server.Port());
    backend->client = std::make_shared<account::Client>(wire->send());
    backend->chooseService = [c = backend->client](const Service& s) { return c->SelectService(s.ID); };
    t = std::make_unique<testing::Harness>(backend);
  }
  void TearDown() override {
    if (wire) wire->settle();
  }

  // Signs in as this computer ("it-pc" on Linux) and picks the service of that name when given.
  void SignIn(const char* email, const char* password, const char* serviceName = nullptr) {
    auto l = backend->client->Login(email, password, "", "it-pc", "linux", "6.1", "2.4.1");
    ASSERT_TRUE(l) << l.error().Text();
    wire->setToken(l->Token);
    int64_t chosen = l->ServiceID;
    // The demo services' names carry their cycle ("标准版（年付）"): known here by their plan's name.
    for (const auto& s : l->Services) {
      for (const char* plan : {"标准版", "专线 Pro", "轻享版"}) {
        if (!s.Name.starts_with(plan)) continue;
        ids[plan] = s.ID;
        names[plan] = s.Name;
        if (serviceName && std::string_view(plan) == serviceName) chosen = s.ID;
      }
    }
    if (serviceName) {
      ASSERT_NE(chosen, 0) << serviceName;
      auto r = backend->client->SelectService(chosen);
      ASSERT_TRUE(r) << r.error().Text();
    }
    ASSERT_NE(chosen, 0);
    Model& m = model();
    m.phase = Phase::Main;
    m.Email = email;
    for (const auto& s : l->Services)
      if (s.ID == chosen) m.Service = fromAccount(s);
    m.Selected = "香港 01";
  }

  Model& model() { return *t->m; }
  void load() {
    model().loadAccount();
    t->posts.drain();
    ASSERT_TRUE(model().acct.err.empty()) << model().acct.err;
  }
  const account::Device* deviceNamed(const std::string& name) {
    for (const auto& d : model().acct.devices)
      if (d.DeviceName == name) return &d;
    return nullptr;
  }

  devkit::testing::DevServerChild server;
  std::unique_ptr<Wire> wire;
  std::shared_ptr<ServerBackend> backend = std::make_shared<ServerBackend>();
  std::unique_ptr<testing::Harness> t;
  std::map<std::string, int64_t> ids;
  std::map<std::string, std::string> names;
};

// ---- The account state ----

TEST_F(AgainstServer, LoadGroupsTheDemoAccountsSignIns) {
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  load();
  Model& m = model();
  std::vector<devGroup> groups = m.deviceGroups();
  ASSERT_GE(groups.size(), 4u);
  EXPECT_EQ(groups[0].name, names["标准版"]);
  EXPECT_TRUE(groups[0].current);
  // The phone signed in twice counts once; with this computer the plan is at its limit of 3.
  EXPECT_EQ(groups[0].countText(), "已登录 3 / 最多 3 台");
  EXPECT_TRUE(groups[0].full());
  EXPECT_EQ(groups.back().name, "未选择套餐");
  for (const auto& g : groups) {
    if (g.id == ids["专线 Pro"]) {
      EXPECT_EQ(g.countText(), "已登录 3 台 · 不限设备数");
    }
  }
}

TEST_F(AgainstServer, RevokeOneSendsItsIdSetsTheLineAndReloads) {
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  load();
  const account::Device* phone = deviceNamed("XIAOMI-14");
  ASSERT_TRUE(phone);
  uint64_t id = phone->ID;
  wire->control("DELETE", "/dev/requests");

  Model& m = model();
  m.acct.confirm = *phone;
  m.revokeDevice(*m.acct.confirm);
  t->posts.drain();
  EXPECT_EQ(m.acct.devMsg, "XIAOMI-14 已下线");
  EXPECT_EQ(wire->requests(), (std::vector<std::string>{"DELETE /v1/app/sessions/" + std::to_string(id),
                                                        "GET /v1/app/services", "GET /v1/app/sessions",
                                                        "GET /v1/user/my-services"}));
  EXPECT_FALSE(deviceNamed("XIAOMI-14"));
  EXPECT_FALSE(m.acct.loading);
  EXPECT_EQ(m.deviceGroups()[0].countText(), "已登录 2 / 最多 3 台");

  // The same device again: the server no longer knows it.
  account::Device gone;
  gone.ID = id;
  gone.DeviceName = "XIAOMI-14";
  m.revokeDevice(gone);
  t->posts.drain();
  EXPECT_EQ(m.toast.rfind("下线失败：", 0), 0u) << m.toast;
}

TEST_F(AgainstServer, RevokeOthersLeavesOnlyThisComputer) {
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  load();
  wire->control("DELETE", "/dev/requests");
  Model& m = model();
  m.acct.confirmOthers = true;
  m.revokeOthers();
  t->posts.drain();
  EXPECT_EQ(m.acct.devMsg, "其他设备已全部下线");
  EXPECT_EQ(wire->requests("?path=/v1/app/sessions")[0], "POST /v1/app/sessions/revoke-others");
  ASSERT_EQ(m.acct.devices.size(), 1u);
  EXPECT_TRUE(m.acct.devices[0].Current);
  EXPECT_EQ(m.acct.devices[0].DeviceName, "it-pc");
}

TEST_F(AgainstServer, ExpiredSessionOnTheDeviceListOffersRetryAndSignIn) {
  ASSERT_TRUE(loadResources());
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  wire->rule(R"({"path":"/v1/app/sessions","method":"GET","status":401})");
  Model& m = model();
  m.Look = "light";
  m.openDevices();
  t->posts.drain();
  EXPECT_EQ(m.acct.err, "账户会话已过期，请退出后重新登录");
  EXPECT_FALSE(m.acct.loaded);

  ui::testing::Harness h([&](ui::Context& ctx) { rootView(m, ctx); });
  h.Frame();
  EXPECT_TRUE(h.FindByText("账户会话已过期，请退出后重新登录"));
  ASSERT_TRUE(h.Find("btn-重试"));
  ASSERT_TRUE(h.Find("btn-重新登录"));

  // The session itself is fine: once the server answers again, a retry shows the list.
  wire->control("DELETE", "/dev/rules");
  h.Click("btn-重试");
  t->posts.drain();
  h.Frame();
  EXPECT_TRUE(m.acct.err.empty());
  EXPECT_TRUE(h.Find("devices"));
  EXPECT_TRUE(h.Find("dg-0"));

  wire->rule(R"({"path":"/v1/app/sessions","method":"GET","status":401})");
  m.loadAccount();
  t->posts.drain();
  h.Frame();
  EXPECT_FALSE(h.Find("devices"));  // a later failure shows the error in place of the list
  h.Click("btn-重新登录");
  EXPECT_EQ(backend->calls.count("Logout"), 1);
  EXPECT_EQ(m.phase, Phase::SignedOut);
  applyLook(false);
}

TEST_F(AgainstServer, FailingPlanDetailsGiveCountsWithoutLimits) {
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  wire->rule(R"({"path":"/v1/user/my-services","status":500})");
  load();
  Model& m = model();
  EXPECT_TRUE(m.acct.loaded);
  EXPECT_FALSE(m.acct.myOK);
  std::vector<devGroup> groups = m.deviceGroups();
  ASSERT_FALSE(groups.empty());
  for (const auto& g : groups) EXPECT_EQ(g.limit, -1) << g.name;
  EXPECT_EQ(groups[0].countText(), "已登录 3 台");

  // Once known, limits outlast a later failure.
  wire->control("DELETE", "/dev/rules");
  load();
  wire->rule(R"({"path":"/v1/user/my-services","status":500})");
  load();
  EXPECT_EQ(m.deviceGroups()[0].countText(), "已登录 3 / 最多 3 台");
}

TEST_F(AgainstServer, SwitchingTheService) {
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  load();
  Model& m = model();
  m.Servers = {testing::node("香港 01")};
  int64_t pro = ids["专线 Pro"];
  Service target;
  for (const auto& s : m.acct.services)
    if (s.ID == pro) target = s;
  ASSERT_EQ(target.ID, pro);

  m.switchService(target);
  t->posts.drain();
  EXPECT_EQ(m.toast, "已切换到 " + names["专线 Pro"]);
  EXPECT_EQ(m.acct.selected, pro);
  EXPECT_EQ(m.Service->ID, pro);
  EXPECT_TRUE(m.Servers.empty());
  auto list = backend->client->Services();
  ASSERT_TRUE(list) << list.error().Text();
  EXPECT_EQ(list->ServiceID, pro);  // the server keeps the new choice
  load();
  EXPECT_EQ(m.deviceGroups()[0].name, names["专线 Pro"]);

  // The expired plan cannot be chosen: the server's reason in the toast, the choice unchanged.
  m.switchService(Service{.ID = ids["轻享版"], .Name = names["轻享版"]});
  t->posts.drain();
  EXPECT_EQ(m.toast.rfind("切换服务失败：", 0), 0u) << m.toast;
  EXPECT_EQ(m.acct.selected, pro);
}

TEST_F(AgainstServer, TheServicePickerOfTheAccountTabSwitches) {
  ASSERT_TRUE(loadResources());
  SignIn("demo@vornapp.dev", "demo1234", "标准版");
  Model& m = model();
  m.Look = "light";
  m.page = Page::Settings;
  ui::testing::Harness h([&](ui::Context& ctx) { rootView(m, ctx); });
  h.Frame();
  EXPECT_FALSE(h.Find("btn-切换套餐")) << "no services until the tab's load lands";
  h.Click("st-account");
  t->posts.drain();
  ASSERT_TRUE(m.acct.err.empty()) << m.acct.err;
  h.Frame();
  EXPECT_EQ(h.Find("acct-plan").text, names["标准版"]);

  h.Click("btn-切换套餐");
  std::string pro = "svc-" + std::to_string(ids["专线 Pro"]);
  ASSERT_TRUE(h.Find(pro));
  EXPECT_TRUE(h.Find("svc-" + std::to_string(ids["标准版"])).checked.value_or(false));
  h.Click(pro);
  h.Click("svc-ok");
  t->posts.drain();
  h.Frame();
  EXPECT_FALSE(h.Find("services-dialog"));
  EXPECT_EQ(m.toast, "已切换到 " + names["专线 Pro"]);
  EXPECT_EQ(h.Find("acct-plan").text, names["专线 Pro"]);
  auto list = backend->client->Services();
  ASSERT_TRUE(list) << list.error().Text();
  EXPECT_EQ(list->ServiceID, ids["专线 Pro"]);
  applyLook(false);
}

// ---- The device-limit guard ----

TEST_F(AgainstServer, GuardVerdicts) {
  struct Case {
    const char* name;
    const char* email;
    const char* password;
    const char* service;
    const char* rule;  // for my-services; nullptr for none
    int64_t limit, count;
    bool over;
  } cases[] = {
      // Two phones and this computer on a plan for two.
      {"over", "solo@vornapp.dev", "solo1234", nullptr, nullptr, 2, 3, true},
      // The phone twice counts once: with this computer exactly three of three.
      {"at the limit", "demo@vornapp.dev", "demo1234", "标准版", nullptr, 3, 3, false},
      {"no limit", "demo@vornapp.dev", "demo1234", "专线 Pro", nullptr, 0, 4, false},
      // The last entry of an id counts.
      {"duplicate ids", "solo@vornapp.dev", "solo1234", nullptr,
       R"([{"id":ID,"device_limit":9},{"id":7777,"device_limit":1},{"id":ID,"device_limit":2}])", 2, 3, true},
      {"not among the details", "solo@vornapp.dev", "solo1234", nullptr, R"([{"id":7777,"device_limit":1}])", 0, 3,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire->control("POST", "/dev/reset");
    SignIn(c.email, c.password, c.service);
    int64_t id = model().Service->ID;
    if (c.rule) {
      std::string data = c.rule;
      for (size_t p; (p = data.find("ID")) != std::string::npos;) data.replace(p, 2, std::to_string(id));
      Value rule = Value::Object();
      rule.Set("path", Value("/v1/user/my-services"));
      rule.Set("body", Value(R"({"code":0,"message":"ok","data":)" + data + "}"));
      wire->rule(internal::json::Write(rule));
    }
    backend->lines.clear();
    DeviceCheck v = overDeviceLimit(backend, backend->client, id, GoFunc(spawn));
    EXPECT_EQ(v.limit, c.limit);
    EXPECT_EQ(v.count, c.count);
    EXPECT_EQ(v.over, c.over);
    ASSERT_EQ(backend->lines.all().size(), 1u);
    EXPECT_EQ(backend->lines.all()[0].rfind(internal::Sprintf("[connect] device check: %d of %d (", c.count, c.limit), 0),
              0u)
        << backend->lines.all()[0];
  }
}

// connect through the guard: the time from the click to Connect of the backend, or to the refusal.
class ConnectAgainstServer : public AgainstServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AgainstServer::SetUp());
    model().Go = spawn;  // the guard's two fetches run beside each other, as in the program
    backend->connect = [this](const std::string&, const Settings&) -> internal::Result<> {
      std::lock_guard lock(mu);
      connectedAt = Clock::now();
      return {};
    };
  }
  // Clicks connect and waits for its last result; the time until Connect, if it was called.
  std::optional<std::chrono::milliseconds> connect() {
    auto start = Clock::now();
    model().connect();
    for (auto deadline = Clock::now() + 10s; model().State == ConnState::Connecting && Clock::now() < deadline;) {
      t->posts.waitFor(1, 100ms);
      t->posts.drain();
    }
    std::lock_guard lock(mu);
    if (!connectedAt) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*connectedAt - start);
  }

  std::mutex mu;
  std::optional<Clock::time_point> connectedAt;
};

TEST_F(ConnectAgainstServer, OverTheLimitOpensTheDialogInsteadOfConnecting) {
  SignIn("solo@vornapp.dev", "solo1234");
  EXPECT_FALSE(connect());
  Model& m = model();
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_TRUE(m.devLimit.open);
  EXPECT_EQ(m.devLimit.limit, 2);
  EXPECT_EQ(m.devLimit.used, 3);
  EXPECT_EQ(backend->lines.count("[connect] 3 devices over the limit of 2: not connecting"), 1);
}

TEST_F(ConnectAgainstServer, AFastFailureConnectsAtOnce) {
  SignIn("solo@vornapp.dev", "solo1234");
  // The devices fail at once while the plan details would take 3 s.
  wire->rule(R"({"path":"/v1/app/sessions","method":"GET","status":500})");
  wire->rule(R"({"path":"/v1/user/my-services","delay_ms":3000})");
  auto after = connect();
  ASSERT_TRUE(after);
  EXPECT_LT(*after, 800ms);  // well before the 1 s limit
  EXPECT_EQ(model().State, ConnState::Connected);
  EXPECT_FALSE(model().devLimit.open);
  EXPECT_EQ(backend->lines.count("[connect] device check skipped: "), 1);
}

TEST_F(ConnectAgainstServer, NoAnswerWithinASecondConnectsAfterIt) {
  SignIn("solo@vornapp.dev", "solo1234");
  wire->rule(R"({"path":"/v1/user/my-services","delay_ms":3000})");
  auto after = connect();
  ASSERT_TRUE(after);
  EXPECT_GE(*after, 950ms);
  EXPECT_LT(*after, 2500ms);  // not waiting for the late answer
  EXPECT_EQ(model().State, ConnState::Connected);
  EXPECT_EQ(backend->lines.count("[connect] device check skipped: timed out after 1s ("), 1);
}

// Many guards at once against a server slower than the limit: each gives up on its own clock, and
// the late answers land in their own slots after every guard has returned (run under ASan too).
TEST_F(AgainstServer, FiftyGuardsAgainstASlowServerAllGiveUpAfterASecond) {
  SignIn("solo@vornapp.dev", "solo1234");
  int64_t id = model().Service->ID;
  wire->rule(R"({"path":"/v1/user/my-services","delay_ms":3000})");
  constexpr int kGuards = 50;
  std::vector<std::thread> guards;
  std::vector<std::chrono::milliseconds> took(kGuards);
  std::atomic<int> over{0};
  for (int i = 0; i < kGuards; i++) {
    guards.emplace_back([&, i] {
      auto start = Clock::now();
      DeviceCheck v = overDeviceLimit(backend, backend->client, id, GoFunc(spawn));
      took[size_t(i)] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (v.over) over++;
    });
  }
  for (auto& g : guards) g.join();
  EXPECT_EQ(over.load(), 0);
  for (int i = 0; i < kGuards; i++) {
    EXPECT_GE(took[size_t(i)], 950ms) << i;
    EXPECT_LT(took[size_t(i)], 2500ms) << i;  // not waiting for the delayed answers
  }
  EXPECT_EQ(backend->lines.count("[connect] device check skipped: timed out after 1s ("), kGuards);

  // Wait for the late answers, so that they land while the test still runs.
  auto answered = [&] {
    int n = 0;
    Value log = wire->control("GET", "/dev/requests?path=/v1/user/my-services");
    if (log.IsArray())
      for (const auto& r : log.Items()) n += r.Find("status") && r.Find("status")->Int() == 200;
    return n;
  };
  for (auto deadline = Clock::now() + 30s; answered() < kGuards && Clock::now() < deadline;) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(answered(), kGuards);
  std::this_thread::sleep_for(300ms);  // the fetches read their replies and fill their slots
}

}  // namespace
}  // namespace gui
