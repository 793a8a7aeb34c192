// Gallery views of the root view: the real Model::View over a backend that answers nothing, with the
// model set up for each phase.
#include <memory>
#include <string>
#include <vector>

#include "gui/gallery/gallery.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui::gallery {
namespace {

// A backend for pictures: the view only asks for the version; everything else does nothing.
class Still : public Backend {
 public:
  Result<std::optional<Update>> CheckUpdate() override { return std::optional<Update>{}; }
  Result<> ChooseService(const Service&) override { return {}; }
  Result<> Connect(const std::string&, const Settings&) override { return {}; }
  void CopyText(const std::string&) override {}
  Result<> Disconnect() override { return {}; }
  Result<> ForgotPassword(const std::string&) override { return {}; }
  bool HelperInstalled() override { return false; }
  Result<bool> InstallUpdate(const Update&, std::function<void(double)>) override { return false; }
  Result<LoginResult> Login(const std::string&, const std::string&) override { return LoginResult{}; }
  void Logout() override {}
  std::vector<std::string> Logs() override { return {}; }
  void OpenSupport(const std::string&, const std::string&) override {}
  void OpenURL(const std::string&) override {}
  Result<std::string> PickRulesFile() override { return std::string(); }
  Result<int64_t> Probe(const std::string&) override { return int64_t(0); }
  Result<> Refresh() override { return {}; }
  Result<> Register(const std::string&, const std::string&) override { return {}; }
  void Relaunch() override {}
  void RememberLogin(const std::string&, const std::string&, bool) override {}
  Result<> RemoveLegacy() override { return {}; }
  Result<> ResetPassword(const std::string&, const std::string&, const std::string&) override { return {}; }
  Result<> SaveImported(const Rules&, const std::string&) override { return {}; }
  Result<> SaveRules(const Rules&) override { return {}; }
  void SaveSettings(const Settings&) override {}
  SavedLoginInfo SavedLogin() override { return {}; }
  Result<> Select(const std::string&, const std::string&) override { return {}; }
  Result<> SetOpenAtLogin(bool) override { return {}; }
  std::shared_ptr<account::Shop> Shop() override { return nullptr; }
  Result<> UninstallHelper() override { return {}; }
  Result<std::string> UnlockIcon(const std::string&) override { return std::string(); }
  bool UpdateIsInstaller() override { return false; }
  std::string Version() override { return "2.4.1"; }
};

Service service(int64_t id, std::string name, std::string status, std::string due) {
  Service s;
  s.ID = id;
  s.Name = std::move(name);
  s.Status = std::move(status);
  s.NextDueDate = std::move(due);
  return s;
}

// A model in the given phase; the clock stands still so a toast stays.
std::shared_ptr<Model> model(Phase phase) {
  std::shared_ptr<Model> m = NewModel(std::make_shared<Still>());
  Time t = Time(std::chrono::milliseconds(1767225600000));
  m->now = [t] { return t; };
  m->Look = "sys";
  m->phase = phase;
  m->auth.mode = "login";
  m->MinimizeWindow = [] {};
  m->CloseWindow = [] {};
  if (phase == Phase::Main) {
    m->Email = "lin.chen@example.com";
    m->Service = service(1024, "旗舰版", "Active", "2027-03-18");
    account::Announcement a;
    a.ID = 7;
    m->notices.list.push_back(a);
  }
  return m;
}

// ---- Node column views ----

struct nodeSample {
  const char* name;
  const char* iso;
  std::vector<std::string> tags;
  latency lat;
};

const std::vector<nodeSample>& nodeSamples() {
  static const std::vector<nodeSample> rows = {
      {"香港 01 · IEPL", "HK", {"IEPL", "流媒体"}, {.ms = 38}},
      {"香港 02", "HK", {"IEPL"}, {.ms = 45}},
      {"台湾 01 · 原生", "TW", {"原生 IP"}, {.ms = 72}},
      {"日本 东京 01", "JP", {"流媒体"}, {.ms = 86}},
      {"日本 大阪 02", "JP", {}, {.ms = 124, .probing = true}},
      {"新加坡 01", "SG", {"IEPL"}, {.ms = 132}},
      {"韩国 首尔 01", "KR", {}, {.failed = true}},
      {"美国 洛杉矶 01", "US", {"流媒体", "原生 IP"}, {.ms = 168}},
      {"美国 纽约 02", "US", {}, {.ms = 214}},
      {"英国 伦敦 01", "GB", {}, {.ms = 236}},
      {"德国 法兰克福 01", "DE", {}, {}},
      {"澳大利亚 悉尼 01", "AU", {}, {.probing = true}},
  };
  return rows;
}

// A signed-in home page with count nodes of several countries (the dozen samples, numbered after the
// first round), latencies of every kind and a few favourites.
std::shared_ptr<Model> homeModel(int count) {
  auto m = model(Phase::Main);
  m->User = User{.Used = 12LL << 30, .Total = 200LL << 30};
  const auto& rows = nodeSamples();
  for (int i = 0; i < count; i++) {
    const nodeSample& r = rows[size_t(i) % rows.size()];
    Server s;
    s.ID = i + 1;
    s.SortOrder = i + 1;
    s.Name = r.name;
    if (i >= int(rows.size())) s.Name += " #" + std::to_string(i / rows.size() + 1);
    s.ISO = r.iso;
    s.Tags = r.tags;
    m->Servers.push_back(s);
    if (r.lat != latency{}) m->conn.latencies[s.Name] = r.lat;
  }
  m->Selected = "日本 东京 01";
  m->Favorites = {{"香港 01 · IEPL", true}, {"日本 东京 01", true}, {"美国 洛杉矶 01", true}, {"英国 伦敦 01", false}};
  return m;
}

// ---- End of node column views ----

// ---- Connection card views ----

// The home page in a connection state, on the node column's sample nodes. Connected: an hour and a
// half in, with traffic, most of the plan used and a second service to switch to.
std::shared_ptr<Model> cardModel(ConnState state) {
  auto m = homeModel(12);
  m->State = state;
  if (state == ConnState::Connecting) {
    m->Kind = "both";
  }
  if (state == ConnState::Connected) {
    m->Since = m->now() - std::chrono::seconds(5025);
    m->ConnKind = m->Kind;
    m->RxRate = 2.4e6;
    m->TxRate = 310e3;
    m->RxTotal = 1843ULL << 20;
    m->TxTotal = 212ULL << 20;
    m->User = User{.Used = 148LL << 30, .Total = 200LL << 30};
    m->acct.services = {service(1024, "旗舰版", "Active", "2027-03-18"),
                        service(1025, "标准版", "Active", "2026-09-02")};
  }
  return m;
}

// ---- End of connection card views ----

// ---- Order history ----

// The first page of 45 orders: every status, plans and add-ons, coupons and balance deductions.
std::shared_ptr<Model> ordersModel() {
  auto m = model(Phase::Main);
  m->page = Page::Orders;
  struct sample {
    const char* plan;
    const char* cycle;
    int64_t days;
    const char* unit;
    const char* amount;
    const char* pay;
    const char* status;
  };
  const sample rows[] = {
      {"标准版", "年付", 12, "month", "238.00", "支付宝", "paid"},
      {"专线 Pro", "月付", 1, "month", "45.50", "微信支付", "pending"},
      {"流量重置", "", 0, "", "15.00", "余额", "paid"},
      {"标准版", "季付", 3, "month", "68.00", "USDT", "closed"},
      {"增加设备", "", 30, "day", "6.60", "支付宝", "refunded"},
      {"轻享版", "月付", 1, "month", "0.00", "余额", "failed"},
      {"余额充值", "", 0, "", "100.00", "支付宝", "paid"},
  };
  account::Time first = std::chrono::time_point_cast<std::chrono::microseconds>(m->now() - std::chrono::hours(3));
  for (int i = 0; i < 20; i++) {
    const sample& r = rows[i % 7];
    account::OrderHistory o;
    o.OutTradeNo = "VN2026010" + std::to_string(100 + 45 - i) + "0815" + std::to_string(3000 + i * 7);
    o.PlanName = r.plan;
    o.CycleName = r.cycle;
    o.CycleDays = r.days;
    o.CycleUnit = r.unit;
    o.Amount = r.amount;
    o.FeeAmount = i % 3 == 1 ? "0.60" : "0.00";
    o.PaymentName = r.pay;
    o.Status = r.status;
    o.CreatedAt = first - std::chrono::hours(29 * i);
    if (o.Status == "paid" || o.Status == "refunded") o.PaidAt = o.CreatedAt + std::chrono::minutes(2);
    if (i % 4 == 0) {
      o.DiscountAmount = "20.00";
      o.CouponCode = "NEW2025";
    }
    if (i % 5 == 0) o.BalanceAmount = "12.40";
    m->orders.list.push_back(o);
  }
  m->orders.loaded = true;
  m->orders.total = 45;
  m->orders.page = 1;
  return m;
}

// ---- End of order history ----
// ---- Devices page views ----

account::Device device(uint64_t id, std::string name, std::string platform, std::string version, std::string arch,
                       std::string active, std::string created, int64_t service, bool current = false) {
  account::Device d;
  d.ID = id;
  d.DeviceName = std::move(name);
  d.Platform = std::move(platform);
  d.OSVersion = std::move(version);
  d.OSArch = std::move(arch);
  d.AppVersion = "2.4.1";
  d.LastActiveAt = std::move(active);
  d.CreatedAt = std::move(created);
  d.ServiceID = service;
  d.Current = current;
  return d;
}

// The devices page with two groups: the service in use full at its limit of 3, the other without a
// limit; the message of a sign-out that just went through.
std::shared_ptr<Model> devicesModel() {
  auto m = model(Phase::Main);
  m->page = Page::Devices;
  m->acct.loaded = true;
  m->acct.services = {service(1024, "旗舰版", "Active", "2027-03-18"), service(1025, "标准版", "Active", "2026-09-02")};
  m->acct.selected = 1024;
  for (auto [id, limit] : {std::pair<int64_t, int64_t>{1024, 3}, {1025, 0}}) {
    account::MyService s;
    s.ID = id;
    s.DeviceLimit = limit;
    m->acct.my.push_back(s);
  }
  m->acct.myOK = true;
  m->acct.devices = {
      device(11, "LIN-DESKTOP", "windows", "11", "amd64", "2025-12-31T23:59:40Z", "2025-10-02T09:15:00Z", 1024, true),
      device(12, "iPhone 15 Pro", "ios", "17.5", "arm64", "2025-12-31T23:52:00Z", "2025-08-19T20:03:00Z", 1024),
      device(13, "Lin 的 MacBook Air", "darwin", "14.5", "arm64", "2025-12-31T21:10:00Z", "2025-06-01T12:00:00Z", 1024),
      device(14, "家里的笔记本", "linux", "", "x86_64", "2025-12-28T08:00:00Z", "2025-03-11T18:40:00Z", 1025),
      device(15, "", "android", "14", "arm64", "2025-11-02T10:00:00Z", "2025-02-01T07:30:00Z", 1025),
  };
  m->acct.devMsg = "iPad Air 已下线";
  return m;
}

// ---- End of devices page views ----

ui::View viewOf(std::shared_ptr<Model> m) {
  return [m](ui::Context& ctx) { rootView(*m, ctx); };
}

// ---- Sign-in forms ----

// A backend that remembers a sign-in, for the prefilled form.
class SavedBackend : public Still {
 public:
  SavedLoginInfo SavedLogin() override { return {"lin.chen@example.com", "secret-pass", true}; }
};

// The signed-out window on the form, its prefill done through ShowLogin.
std::shared_ptr<Model> signIn(const std::string& mode) {
  std::shared_ptr<Model> m = NewModel(std::make_shared<SavedBackend>());
  m->Go = [](Task t) { t(); };
  m->Look = "sys";
  m->MinimizeWindow = [] {};
  m->CloseWindow = [] {};
  m->ShowLogin("");
  if (mode != "login") m->setAuth(mode);
  return m;
}

ui::View signInView(const std::string& name) {
  if (name == "signin-login") return viewOf(signIn("login"));
  if (name == "signin-register") {
    auto m = signIn("register");
    m->auth.password = "hunter22";
    return viewOf(m);
  }
  if (name == "signin-forgot") return viewOf(signIn("forgot1"));
  if (name == "signin-reset") {
    auto m = signIn("forgot1");
    m->sendCode(false);  // the backend answers at once: the reset form with its green message
    m->auth.code = "2468";
    return viewOf(m);
  }
  if (name == "signin-invalid") {
    auto m = signIn("register");
    m->auth.email = "lin.chen@example";
    m->auth.password = "short";
    m->registerAccount();
    return viewOf(m);
  }
  if (name == "signin-busy") {
    auto m = signIn("login");
    m->auth.busy = true;
    return viewOf(m);
  }
  return {};
}

// The settings page on each tab, connected in both kinds with the helper service installed.
ui::View settingsView(const std::string& name) {
  auto m = model(Phase::Main);
  m->page = Page::Settings;
  m->Selected = "香港 01 · IEPL";
  m->State = ConnState::Connected;
  m->ConnKind = m->Kind = "both";
  m->ProxyPort = 7897;
  m->ShowTray = true;
  m->update.ready = "2.5.0";
  m->helper = {.known = true, .installed = true, .at = m->now()};
  std::string tab = name.substr(std::string_view("settings-").size());
  m->settingsTab = tab == "password" || tab == "ipv6" ? "adv" : tab;
  if (tab == "password") {
    m->openPassword();
    m->acct.pwd.current = "old-secret";
    m->acct.pwd.next = "新密码七个字";
    m->acct.pwd.again = "新密码七个字";
    m->changePassword();
  }
  if (tab == "ipv6") m->v6Warn = true;
  if (name == "port-warn") {
    m->page = Page::Connect;
    m->State = ConnState::Disconnected;
    m->Kind = "port";
    m->PortSetting = 1080;
    m->toggle();
  }
  return viewOf(m);
}

}  // namespace

std::shared_ptr<backend::Backend> StillBackend() { return std::make_shared<Still>(); }

std::vector<std::string> RootNames() {
  return {"root-splash", "root-signedout", "root-services", "root-shell", "root-dialog", "root-toast",
          // Node column.
          "home-nodes", "home-favorites", "home-nodes-error",
          // Connection card.
          "home-idle", "home-connecting", "home-connected",
          // Order history.
          "orders", "orders-detail",
          // Devices page and the device-limit dialog over the home page.
          "devices", "devices-revoke", "devices-others", "devices-limit",
          // Sign-in forms.
          "signin-login", "signin-register", "signin-forgot", "signin-reset", "signin-invalid", "signin-busy",
          // Settings page and its dialogs.
          "settings-general", "settings-conn", "settings-adv", "settings-about", "settings-password",
          "settings-ipv6", "port-warn",
          // Self-update dialogs.
          "update-forced", "update-ready"};
}

ui::View HomeNodesView(int count) { return viewOf(homeModel(count)); }

ui::View HomeFavoritesView(int count) {
  auto m = homeModel(count);
  m->nodeTab = "fav";
  m->favOpen = true;
  return viewOf(m);
}

ui::View RootView(const std::string& name) {
  if (name.starts_with("signin-")) return signInView(name);
  if (name.starts_with("settings-") || name == "port-warn") return settingsView(name);
  if (name == "update-forced" || name == "update-ready") {
    // Over the home page: a forced update at 42 %, or a ready one while connected.
    auto m = homeModel(8);
    bool forced = name == "update-forced";
    m->update.info = backend::Update{.Latest = "2.5.0", .URL = "https://vorn.app/d/setup.exe", .Available = true,
                                     .Force = forced};
    if (forced) {
      m->update.installing = "2.5.0";
      m->update.progress = 0.42;
    } else {
      m->State = ConnState::Connected;
      m->update.ready = "2.5.0";
    }
    return viewOf(m);
  }
  if (name == "root-splash") return viewOf(model(Phase::Starting));
  if (name == "root-signedout") return viewOf(model(Phase::SignedOut));
  if (name == "root-services") {
    auto m = model(Phase::PickService);
    m->auth.services = {service(1024, "旗舰版", "Active", "2027-03-18"), service(1025, "标准版", "Active", "2026-09-02"),
                   service(1026, "体验版", "Expired", "2025-12-01")};
    return viewOf(m);
  }
  if (name == "root-shell") {
    auto m = model(Phase::Main);
    m->page = Page::Wallet;
    return viewOf(m);
  }
  if (name == "root-dialog") {
    auto m = model(Phase::Main);
    m->devLimit.open = true;
    m->devLimit.limit = 3;
    m->devLimit.used = 5;
    return viewOf(m);
  }
  if (name == "root-toast") {
    auto m = model(Phase::Main);
    m->page = Page::Devices;
    m->Toast("已复制到剪贴板");
    return viewOf(m);
  }
  // Node column.
  if (name == "home-nodes") return viewOf(homeModel(12));
  if (name == "home-favorites") return HomeFavoritesView(12);
  if (name == "home-nodes-error") {
    auto m = homeModel(0);
    m->User.reset();
    m->AppDataFailed(internal::Error("网络错误：dial tcp 127.0.0.1:18080: connection refused"));
    return viewOf(m);
  }
  // Devices page.
  if (name == "devices") return viewOf(devicesModel());
  if (name == "devices-revoke") {
    auto m = devicesModel();
    m->acct.confirm = m->acct.devices[2];
    return viewOf(m);
  }
  if (name == "devices-others") {
    auto m = devicesModel();
    m->acct.confirmOthers = true;
    return viewOf(m);
  }
  if (name == "devices-limit") {
    auto m = homeModel(12);
    m->devLimit.open = true;
    m->devLimit.limit = 3;
    m->devLimit.used = 4;
    return viewOf(m);
  }
  // Connection card.
  if (name == "home-idle") return viewOf(cardModel(ConnState::Disconnected));
  if (name == "home-connecting") return viewOf(cardModel(ConnState::Connecting));
  if (name == "home-connected") return viewOf(cardModel(ConnState::Connected));
  // Order history.
  if (name == "orders") return viewOf(ordersModel());
  if (name == "orders-detail") {
    auto m = ordersModel();
    m->orders.view = m->orders.list[0];
    return viewOf(m);
  }
  return {};
}

}  // namespace gui::gallery
