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
          // Sign-in forms.
          "signin-login", "signin-register", "signin-forgot", "signin-reset", "signin-invalid", "signin-busy",
          // Settings page and its dialogs.
          "settings-general", "settings-conn", "settings-adv", "settings-about", "settings-password",
          "settings-ipv6", "port-warn"};
}

ui::View HomeNodesView(int count) { return viewOf(homeModel(count)); }

ui::View RootView(const std::string& name) {
  if (name.starts_with("signin-")) return signInView(name);
  if (name.starts_with("settings-") || name == "port-warn") return settingsView(name);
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
  if (name == "home-favorites") {
    auto m = homeModel(12);
    m->nodeTab = "fav";
    m->favOpen = true;
    return viewOf(m);
  }
  if (name == "home-nodes-error") {
    auto m = homeModel(0);
    m->User.reset();
    m->AppDataFailed(internal::Error("网络错误：dial tcp 127.0.0.1:18080: connection refused"));
    return viewOf(m);
  }
  // Connection card.
  if (name == "home-idle") return viewOf(cardModel(ConnState::Disconnected));
  if (name == "home-connecting") return viewOf(cardModel(ConnState::Connecting));
  if (name == "home-connected") return viewOf(cardModel(ConnState::Connected));
  return {};
}

}  // namespace gui::gallery
