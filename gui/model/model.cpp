/*
 * Carries the UI's state through sign-in, service choice, node data, tunnel status and sign-out.
 * Slow backend calls run through Go on copied values, and their results come back through
 * resultPost(), which drops them once the model is gone. Sign-in goes from login() to ShowMain(),
 * by way of chooseService() when no service is settled yet, and ShowLogin() leads back to the
 * form. The entry points that call checkThread() belong on the thread that made the model.
 * Sequence numbers and phase checks keep late results from changing a state that has moved on.
 */
#include "gui/model/model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include "account/client.h"
#include "gui/kit/text.h"
#include "gui/kit/widgets.h"
#include "internal/format.h"
#include "toolkit/engine.h"

namespace gui {

using internal::Sprintf;

// Several numbers share the settings page; 0, 4 and anything out of range open the connect page,
// so an unknown number still gives a valid page.
Page pageFrom(int value) {
  switch (value) {
    case 1: return Page::Buy;
    case 2: return Page::Invite;
    case 3:
    case 5:
    case 6: return Page::Settings;
    case 7: return Page::Devices;
    case 8: return Page::Wallet;
    case 9: return Page::Nodes;
    case 10: return Page::Orders;
    default: return Page::Connect;
  }
}

std::string String(ConnState s) {
  switch (s) {
    case ConnState::Connecting:
      return "正在连接…";
    case ConnState::Connected:
      return "已连接";
    case ConnState::Disconnecting:
      return "正在断开…";
    default:
      return "未连接";
  }
}

bool busy(ConnState s) { return s == ConnState::Connecting || s == ConnState::Disconnecting; }

bool updateState::available() const { return (info && info->Available) || !ready.empty(); }

std::unique_ptr<Model> NewModel(std::shared_ptr<Backend> backend) {
  auto m = std::make_unique<Model>();
  m->B = std::move(backend);
  // By default a task runs at once on whichever thread posts it. A UI with its own queue has to
  // replace this before work starts, because resultPost() copies the function at the time of the
  // call.
  m->Post = [](Task f) { f(); };
  m->Go = spawn;
  m->Kind = "proxy";
  m->Mode = "rule";
  m->Look = "sys";
  m->Pinned = true;
  m->now = [] { return std::chrono::system_clock::now(); };
  return m;
}

ResultPost Model::resultPost() const {
  ResultPost r;
  r.post_ = Post;
  r.model_ = life_;
  return r;
}

void ResultPost::operator()(ModelFunc f) const {
  // The weak reference is locked when the task runs, not when it is posted, so a model destroyed
  // in between is noticed.
  post_([model = model_, f = std::move(f)] {
    std::shared_ptr<Model> m = model.lock();
    if (!m) return;  // the model is gone
    m->checkThread("a posted result");
    f(*m);
  });
}

void ResultPost::operator()(Task f) const {
  (*this)([f = std::move(f)](Model&) { f(); });
}

void Model::checkThread(const char* what) const {
  if (ui::detail::ThreadChecksOn() && std::this_thread::get_id() != owner_) {
    std::fprintf(stderr, "gui: %s called off the UI thread (the thread that made the model)\n", what);
    std::fflush(stderr);
    std::abort();
  }
}

// ---- Sign-in ----

void Model::setLoginForm() {
  // Coming from another form, the typed secrets are dropped; when the login form is already
  // showing, they stay. The email is kept in both cases.
  if (auth.mode != "login") {
    auth.password.clear();
    auth.password2.clear();
    auth.code.clear();
  }
  auth.mode = "login";
}

void Model::ShowLogin(const std::string& message) {
  checkThread("Model::ShowLogin");
  phase = Phase::SignedOut;
  page = Page::Connect;
  // This resets the page to open after sign-in, so a caller that wants another one must set
  // auth.after after calling ShowLogin().
  auth.after = Page::Connect;
  Service.reset();
  User.reset();
  appErr.clear();
  closeAccountDialogs();
  setLoginForm();
  auth.err = message;
  auth.ok = false;
  auth.busy = false;

  auto b = B;
  auto post = resultPost();
  Go([b, post] {
    SavedLoginInfo saved = b->SavedLogin();
    post([saved](Model& m) {
      // The saved login arrives later: by then the user may have signed in or moved to another
      // form, and it must not be filled in there.
      if (m.phase != Phase::SignedOut || m.auth.mode != "login") return;
      m.auth.remember = saved.Remember;
      if (m.auth.email.empty()) m.auth.email = saved.Email;
      // The saved password is filled in only beside the email it belongs to, compared without case
      // or outer blanks, and never over one already typed.
      if (saved.Remember && m.auth.password.empty() && asciiLower(trimSpace(m.auth.email)) == asciiLower(saved.Email)) {
        m.auth.password = saved.Password;
      }
    });
  });
}

void Model::closeAccountDialogs() {
  closeNotices();
  vasState closed;  // a late load or order result of the old account is dropped by its seq
  closed.seq = vas.seq + 1;
  vas = std::move(closed);
  dedi.editing.clear();
  dedi.text.clear();
  devLimit.open = false;
  devLimit.limit = devLimit.used = 0;
  acct.confirm.reset();
  acct.confirmOthers = false;
  favOpen = false;
  acct.pwd = pwdState{};  // the typed passwords go with the dialog
  invite.showWithdraw = false;
  wallet.recharge = false;
  acct.picking = false;
  acct.pick = 0;  // a stale choice would preselect another service after the next sign-in
  portWarn = portWarnState{};
  v6Warn = false;
  closeOrder();
  buy.done.clear();
  buy.checkout = false;
  resetExtra(extra);
}

void Model::login() {
  std::string mail(trimSpace(auth.email));
  if (mail.empty() || auth.password.empty()) {
    auth.err = "请输入邮箱和密码";
    auth.ok = false;
    return;
  }
  if (auth.busy) return;
  // Read before it is cleared: the flag serves one attempt, even a failing one, and selects the
  // friendlier message for a fresh account without a service.
  bool wasRegistered = auth.registered;
  auth.registered = false;
  auth.busy = true;
  auth.err.clear();

  auto b = B;
  auto post = resultPost();
  std::string pw = auth.password;
  Go([b, post, mail, pw, wasRegistered] {
    auto r = b->Login(mail, pw);
    post([b, mail, pw, wasRegistered, r](Model& m) {
      m.auth.busy = false;
      if (!r) {
        m.auth.err = r.error().Text();
        m.auth.ok = false;
        return;
      }
      m.Email = mail;
      m.auth.password.clear();
      bool keep = m.auth.remember;
      m.Go([b, mail, pw, keep] { b->RememberLogin(mail, pw, keep); });

      // Three outcomes in order: a chosen service found in the list opens the main view, a list
      // without it opens the chooser, and an empty list stays on the form with a message.
      for (const auto& s : r->Services) {
        if (s.ID == r->Chosen) {
          m.ShowMain(s, mail);
          return;
        }
      }
      if (!r->Services.empty()) {
        m.auth.services = r->Services;
        m.phase = Phase::PickService;
        return;
      }
      if (wasRegistered) {
        m.setLoginForm();
        m.auth.err = "注册成功。账号还没有套餐，请先到官网购买，再回来登录";
        // The text goes through err, but ok marks it as good news.
        m.auth.ok = true;
        return;
      }
      m.auth.err = "该账号暂无可用服务，请先购买套餐";
      m.auth.ok = false;
    });
  });
}

void Model::chooseService(const backend::Service& service) {
  // A second click on the chooser while the first choice runs would send it twice.
  if (auth.busy) return;
  auth.busy = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post, service] {
    auto r = b->ChooseService(service);
    post([service, r](Model& m) {
      m.auth.busy = false;
      if (r) {
        m.ShowMain(service, m.Email);
        return;
      }
      m.auth.err = r.error().Text();
      m.auth.ok = false;
      m.phase = Phase::SignedOut;
    });
  });
}

void Model::ShowMain(const backend::Service& service, const std::string& mail) {
  checkThread("Model::ShowMain");
  Service = service;
  if (mail != Email) {
    // Nothing of another account survives.
    resetBuy(buy);
    invite = {};
    acct = {};
    orders = {};
    wallet = {};
  }
  // Kept because phase is overwritten next. Changing the service from within the main view leaves
  // the current page alone; only coming from the sign-in form resets it.
  Phase before = phase;
  Email = mail;
  phase = Phase::Main;
  if (before == Phase::SignedOut) {
    buy.loaded = false;
    page = Page::Connect;
    if (auth.after == Page::Buy) {
      page = Page::Buy;
      buy.checkout = false;
      if (!buy.loading) loadBuy();
    }
    auth.after = Page::Connect;
  }
  if (!notices.loading) loadNotices();
  if (!acct.loading && !acct.loaded) loadServices();
}

void Model::logout() {
  // State must be read before it is reset below. The tunnel is taken down in the background and
  // its result ignored, so signing out does not wait for it.
  if (State == ConnState::Connected) {
    auto b = B;
    Go([b] { (void)b->Disconnect(); });
  }
  // A connect or disconnect still running belongs to the session that ends here.
  conn.seq++;
  // Comes before ShowLogin(), whose worker reads the saved login and should see what signing out
  // left of it.
  B->Logout();
  Servers.clear();
  Selected.clear();
  conn.latencies.clear();
  State = ConnState::Disconnected;
  page = Page::Connect;
  ShowLogin("");
}

// ---- App data and the poll ----

void Model::SetAppData(std::optional<backend::User> user, std::optional<std::vector<Server>> servers) {
  checkThread("Model::SetAppData");
  appErr.clear();
  if (user) User = std::move(*user);
  if (!servers) return;
  std::vector<Server> list = std::move(*servers);
  // Ordinary nodes by sort order and id, then the dedicated lines in the order received.
  std::stable_sort(list.begin(), list.end(), [](const Server& a, const Server& b) {
    if (a.Dedi != b.Dedi) return !a.Dedi;
    if (a.Dedi) return false;
    if (a.SortOrder != b.SortOrder) return a.SortOrder < b.SortOrder;
    return a.ID < b.ID;
  });
  Servers = std::move(list);
  // Runs after Servers is replaced, since serverByName() searches it. A selection that has
  // vanished moves to the first node; with an empty list the old name stays and can match again
  // later.
  if (!Servers.empty() && (Selected.empty() || !serverByName(Selected))) Selected = Servers.front().Name;
}

// Only the message changes: nodes from an earlier success stay usable.
void Model::AppDataFailed(const internal::Error& err) {
  checkThread("Model::AppDataFailed");
  appErr = "获取节点失败：" + sessionErr(err);
}

void Model::retryAppData() {
  appErr.clear();
  auto b = B;
  auto post = resultPost();
  Go([b, post] {
    auto r = b->Refresh();
    if (r) return;  // the data comes through SetAppData, or the failure through AppDataFailed
    post([err = r.error()](Model& m) { m.AppDataFailed(err); });
  });
}

void Model::SetTunnel(const TunnelStatus& st) {
  checkThread("Model::SetTunnel");
  // While a connect or disconnect runs, the whole report is ignored, rates included, so a poll
  // cannot overwrite the state of the running operation.
  if (busy(State)) return;
  if (st.Connected) {
    State = ConnState::Connected;
    Since = st.Since;
    // A report without a tag keeps the user's selection.
    if (!st.Tag.empty()) Selected = st.Tag;
    ConnKind = st.Kind;
    ProxyPort = st.ProxyPort;
  } else {
    State = ConnState::Disconnected;
    ConnKind.clear();
    ProxyPort = 0;
  }
  RxRate = st.RxRate;
  TxRate = st.TxRate;
  RxTotal = st.RxTotal;
  TxTotal = st.TxTotal;
}

void Model::Resume() {
  checkThread("Model::Resume");
  if (State == ConnState::Disconnected && !Selected.empty()) connect();
}

void Model::Toggle() {
  checkThread("Model::Toggle");
  toggle();
}

// ---- Small operations ----

Settings Model::settings() const {
  Settings s;
  s.Kind = Kind;
  s.Mode = Mode;
  s.AllowIPv6 = AllowIPv6;
  s.ProxyPort = PortSetting;
  s.Look = Look;
  s.Pinned = Pinned;
  s.NoticeSeen = NoticeSeen;
  s.PortWarnOff = PortWarnOff;
  s.NoticeOff = NoticeOff;
  s.ShowTray = ShowTray;
  s.AutoConnect = AutoConnect;
  s.DediNames = DediNames;
  // Favourites of the current list in list order, then the others sorted.
  std::set<std::string_view> listed;
  for (const auto& srv : Servers) {
    listed.insert(srv.Name);
    auto it = Favorites.find(srv.Name);
    if (it != Favorites.end() && it->second) s.Favorites.push_back(srv.Name);
  }
  // Favourites missing from the current list are kept, so they return with their node. With nodes
  // B, A and favourites A, B, Z the result is B, A, Z.
  for (const auto& [name, on] : Favorites) {  // the map iterates in byte order
    if (on && !listed.contains(name)) s.Favorites.push_back(name);
  }
  return s;
}

void Model::log(const std::string& text) const { logLine(B.get(), text); }

std::optional<Server> Model::serverByName(std::string_view name) const {
  for (const auto& s : Servers) {
    if (s.Name == name) return s;
  }
  return std::nullopt;
}

bool Model::hasDedi() const {
  return std::any_of(Servers.begin(), Servers.end(), [](const Server& s) { return s.Dedi; });
}

void Model::Toast(const std::string& message) {
  checkThread("Model::Toast");
  toast = message;
  toastUntil = now() + std::chrono::seconds(4);
}

// Asking also expires: once the time is up the text is cleared, so the caller must ask for the
// toast to disappear.
std::optional<std::chrono::milliseconds> Model::toastLeft() {
  if (toast.empty()) return std::nullopt;
  auto left = toastUntil - now();
  if (left <= Time::duration::zero()) {
    toast.clear();
    return std::nullopt;
  }
  // Rounded up, so a rest of 0.3 ms gives 1 ms; rounding down would give a wait of 0 with the
  // toast still showing.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

std::string Model::sessionErr(const internal::Error& err) {
  if (internal::Is(err, account::ErrLoginExpired) || internal::Is(err, account::ErrSession)) {
    return "账户会话已过期，请退出后重新登录";
  }
  return err.Text();
}

std::string Model::today() const { return localDate(now()); }

std::tm localTm(Time t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return tm;
}

std::string localDate(Time t) {
  std::tm tm = localTm(t);
  return Sprintf("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::pair<std::string, std::string> formatBytesUnit(double bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  size_t u = 0;
  double v = bytes;
  // The second condition stops at TB, so larger values just grow there. 1536 becomes "1.5" and
  // "KB"; 150 * 1024 * 1024 becomes "150" and "MB", without a decimal from 100 up.
  while (v >= 1024 && u + 1 < std::size(units)) {
    v /= 1024;
    u++;
  }
  std::string num = (u == 0 || v >= 100) ? Sprintf("%.0f", v) : Sprintf("%.1f", v);
  return {num, units[u]};
}

std::string formatBytes(double bytes) {
  auto [num, unit] = formatBytesUnit(bytes);
  return num + " " + unit;
}

}  // namespace gui
