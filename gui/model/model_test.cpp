/*
 * Checks the model's state changes against a fake backend and shop, from start-up values and small
 * formatting helpers through sign-in, app data and loads to sign-out and the model's end of life.
 * In a Harness the fakes are called as soon as an operation starts, while the results wait in
 * h.posts, so a test can look at the model before and after drain. The usual order is to set the
 * fake's answer, start the operation, check the busy state, drain and check the outcome. Recorded
 * calls show that a guard held back a second request. The last tests destroy the model before its
 * results arrive or call it from another thread.
 */
#include "gui/model/model.h"

#include <gtest/gtest.h>

#include <thread>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "internal/format.h"
#include "toolkit/engine.h"

namespace gui {
namespace {

using testing::FakeBackend;
using testing::FakeShop;
using testing::Harness;
using testing::LoggingBackend;
using testing::node;
using namespace std::chrono_literals;

// Keeps the list's order, so one comparison checks both which nodes are there and how SetAppData
// sorted them.
std::vector<std::string> names(const std::vector<Server>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.Name);
  return out;
}

TEST(ModelTest, NewModelStartsSignedOutOfNothing) {
  auto b = std::make_shared<FakeBackend>();
  auto m = NewModel(b);
  EXPECT_EQ(m->B, b);
  EXPECT_EQ(m->phase, Phase::Starting);
  EXPECT_EQ(m->page, Page::Connect);
  EXPECT_EQ(m->State, ConnState::Disconnected);
  EXPECT_EQ(m->Kind, "proxy");
  EXPECT_EQ(m->Mode, "rule");
  EXPECT_EQ(m->Look, "sys");
  EXPECT_TRUE(m->Pinned);
  EXPECT_TRUE(m->Favorites.empty() && m->DediNames.empty() && m->conn.latencies.empty());
  EXPECT_FALSE(m->Service || m->User);
  // Post runs at once until the host replaces it.
  bool ran = false;
  m->Post([&] { ran = true; });
  EXPECT_TRUE(ran);
  // Unlike a Harness with its settable clock, a bare model reads the wall clock; the minute of
  // slack allows for a slow run between the two readings.
  auto d = m->now() - std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(d), 1min);
}

// Besides the four states 0 to 3, the numbers 7 and -1 must read as disconnected and not busy, so
// an unknown value still has a text and does not look like a change under way.
TEST(ModelTest, ConnStateTexts) {
  struct Case {
    int v;
    const char* text;
    bool busy;
  } cases[] = {{0, "未连接", false}, {1, "正在连接…", true}, {2, "已连接", false},
               {3, "正在断开…", true}, {7, "未连接", false}, {-1, "未连接", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(ConnState(c.v)), c.text) << c.v;
    EXPECT_EQ(busy(ConnState(c.v)), c.busy) << c.v;
  }
}

// A service is usable when its id is positive and its status is empty or "active" in any letter
// case. The status is not trimmed: "active " with a trailing space is refused, and so is id 0 even
// when active.
TEST(ModelTest, ServiceTitleAndUsable) {
  EXPECT_EQ((Service{.ID = 12}).Title(), "服务 #12");
  EXPECT_EQ((Service{.ID = 12, .Name = "标准版"}).Title(), "标准版");
  struct Case {
    int64_t id;
    const char* status;
    bool usable;
  } cases[] = {{12, "", true},        {12, "active", true},    {12, "ACTIVE", true}, {12, "Active", true},
               {12, "suspended", false}, {12, "active ", false}, {0, "active", false}, {-3, "", false}};
  for (const auto& c : cases) {
    EXPECT_EQ((Service{.ID = c.id, .Status = c.status}).usable(), c.usable) << c.id << " " << c.status;
  }
  account::Service a{.ID = 5, .Status = "Active", .Name = "n", .NextDueDate = "2026-01-01"};
  EXPECT_EQ(toAccount(fromAccount(a)).NextDueDate, "2026-01-01");
  // The values are given by position, so this also fixes the field order ID, Status, Name,
  // NextDueDate that other tests here rely on when they write services as bare lists.
  EXPECT_EQ(fromAccount(a), (Service{5, "Active", "n", "2026-01-01"}));
}

// Numbers that come from outside may name no page: 4, 11, -1 and 1 << 30 fall back to the connect
// page, while 5 and 6 both lead to the settings.
TEST(ModelTest, PageFromOutside) {
  struct Case {
    int value;
    Page page;
  } cases[] = {
      {0, Page::Connect},  {1, Page::Buy},      {2, Page::Invite},  {3, Page::Settings},  {4, Page::Connect},
      {5, Page::Settings}, {6, Page::Settings}, {7, Page::Devices}, {8, Page::Wallet},    {9, Page::Nodes},
      {10, Page::Orders},  {11, Page::Connect}, {-1, Page::Connect}, {1 << 30, Page::Connect},
  };
  for (const auto& c : cases) EXPECT_EQ(pageFrom(c.value), c.page) << c.value;
}

TEST(ModelTest, RulesCount) {
  // The count is the sum over all four lists, 2 + 1 + 0 + 3 = 6; an empty list adds nothing.
  Rules r{{"a.com", "b.com"}, {"c.com"}, {}, {"1.2.3.0/24", "::1/128", "10.0.0.0/8"}};
  EXPECT_EQ(r.Count(), 6);
  EXPECT_EQ(Rules{}.Count(), 0);
}

// Units step by 1024. Bytes are whole numbers; larger units show one decimal below 100 and none
// from 100 on. TB is the last unit, so bigger amounts just grow: 1024^5 bytes is "1024" TB, and
// 5e18 / 1024^4 = 4547473.5 is shown as "4547474".
TEST(ModelTest, FormatBytesUnit) {
  struct Case {
    double bytes;
    const char* num;
    const char* unit;
  } cases[] = {
      {0, "0", "B"},
      {1023, "1023", "B"},
      {1024, "1.0", "KB"},
      {1536, "1.5", "KB"},
      {100 * 1024, "100", "KB"},
      {99.96 * 1024, "100.0", "KB"},  // one decimal below 100, even when it rounds up
      {1610612736, "1.5", "GB"},
      {107374182400, "100", "GB"},
      {1024.0 * 1024 * 1024 * 1024, "1.0", "TB"},
      {1024.0 * 1024 * 1024 * 1024 * 1024, "1024", "TB"},
      {5e18, "4547474", "TB"},
  };
  for (const auto& c : cases) {
    auto [num, unit] = formatBytesUnit(c.bytes);
    EXPECT_EQ(num, c.num) << c.bytes;
    EXPECT_EQ(unit, c.unit) << c.bytes;
  }
  // The joined form puts one space between the number and the unit that formatBytesUnit gives.
  EXPECT_EQ(formatBytes(1536), "1.5 KB");
  EXPECT_EQ(formatBytes(12), "12 B");
}

// Ordinary nodes sort by their key: c (-1), then a1 and a2 (both 1), then b (2). The tie comes out
// as a1, a2 although a2 was given first. Dedicated lines follow as d2, d1, d3, the order given,
// even though their keys are 0, -5 and 9.
TEST(ModelTest, SetAppDataSortsDedicatedLinesLastInTheirOrder) {
  Harness h;
  Model& m = *h.m;
  m.SetAppData(std::nullopt, std::vector<Server>{
                                 node("d2", 0, 9, true), node("b", 2, 5), node("d1", -5, 1, true), node("a2", 1, 8),
                                 node("a1", 1, 3), node("c", -1, 7), node("d3", 9, 2, true)});
  EXPECT_EQ(names(m.Servers), (std::vector<std::string>{"c", "a1", "a2", "b", "d2", "d1", "d3"}));
  // Nothing was selected before, so the first node after sorting is taken, not d2, which came
  // first in the input.
  EXPECT_EQ(m.Selected, "c");
  EXPECT_TRUE(m.hasDedi());
  ASSERT_TRUE(m.serverByName("a2"));
  EXPECT_EQ(m.serverByName("a2")->ID, 8);
  EXPECT_FALSE(m.serverByName("zz"));
}

TEST(ModelTest, SetAppDataKeepsWhatIsAbsent) {
  Harness h;
  Model& m = *h.m;
  m.SetAppData(User{.Used = 1, .Total = 10}, std::vector<Server>{node("a", 1), node("b", 2)});
  // Selects a node that is not the first one, so that a needless reselection would show up in the
  // checks below.
  m.Selected = "b";

  // Usage only: list and selection stay.
  m.SetAppData(User{.Used = 5, .Total = 10}, std::nullopt);
  EXPECT_EQ(m.User->Used, 5);
  EXPECT_EQ(names(m.Servers), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.Selected, "b");

  // No user: usage stays; a list that still holds the selection keeps it.
  m.SetAppData(std::nullopt, std::vector<Server>{node("b", 2), node("c", 0)});
  EXPECT_EQ(m.User->Used, 5);
  // Node c has the lower key and now stands first, yet b stays selected because the new list still
  // contains it.
  EXPECT_EQ(m.Selected, "b");

  // A list without the selected node selects its first node.
  m.SetAppData(std::nullopt, std::vector<Server>{node("x", 3), node("y", 1)});
  // The first node means the first after sorting: y with key 1 goes before x with key 3.
  EXPECT_EQ(m.Selected, "y");

  // An empty list empties the nodes and leaves the selection alone.
  m.SetAppData(std::nullopt, std::vector<Server>{});
  EXPECT_TRUE(m.Servers.empty());
  EXPECT_EQ(m.Selected, "y");
  EXPECT_FALSE(m.hasDedi());
}

// While the user's own connect or disconnect runs, the poll may still report the old state. Taking
// it over would overturn the pending change, so the whole status is dropped, rates and totals
// included.
TEST(ModelTest, SetTunnelIsIgnoredWhileBusy) {
  Harness h;
  Model& m = *h.m;
  m.Selected = "a";
  TunnelStatus st{.Connected = true, .Tag = "b", .Since = h.clock, .Kind = "tunnel", .ProxyPort = 7000,
                  .RxRate = 10, .TxRate = 20, .RxTotal = 30, .TxTotal = 40};
  for (ConnState s : {ConnState::Connecting, ConnState::Disconnecting}) {
    m.State = s;
    // Both a connected and a disconnected status are tried in each busy state, since either could
    // contradict the change under way.
    m.SetTunnel(st);
    m.SetTunnel(TunnelStatus{.RxRate = 1});
    EXPECT_EQ(m.State, s);
    EXPECT_EQ(m.Selected, "a");
    EXPECT_EQ(m.RxRate, 0);
    EXPECT_EQ(m.RxTotal, 0u);
    EXPECT_EQ(m.ConnKind, "");
  }

  m.State = ConnState::Disconnected;
  m.SetTunnel(st);
  EXPECT_EQ(m.State, ConnState::Connected);
  EXPECT_EQ(m.Selected, "b");
  EXPECT_EQ(m.Since, h.clock);
  EXPECT_EQ(m.ConnKind, "tunnel");
  EXPECT_EQ(m.ProxyPort, 7000);
  EXPECT_EQ(m.RxRate, 10);
  EXPECT_EQ(m.TxTotal, 40u);

  st.Tag.clear();
  st.RxRate = 11;
  m.SetTunnel(st);
  EXPECT_EQ(m.Selected, "b");  // no tag keeps the selection
  EXPECT_EQ(m.RxRate, 11);

  // Losing the tunnel clears the kind and the proxy port, but the rates and totals are still
  // copied from the status.
  m.SetTunnel(TunnelStatus{.Connected = false, .RxRate = 1, .TxRate = 2, .RxTotal = 3, .TxTotal = 4});
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_EQ(m.ConnKind, "");
  EXPECT_EQ(m.ProxyPort, 0);
  EXPECT_EQ(m.RxRate, 1);
  EXPECT_EQ(m.TxTotal, 4u);
}

TEST(ModelTest, SettingsSnapshot) {
  Harness h;
  Model& m = *h.m;
  m.SetAppData(std::nullopt, std::vector<Server>{node("zeta", 1), node("alpha", 2), node("mid", 3)});
  // The nodes are listed as zeta, alpha, mid, so zeta and mid lead the result and alpha drops out
  // because its entry is false. Of the names not on the list, "Gone-a" comes before "gone-b"
  // because capital letters have lower byte values.
  m.Favorites = {{"mid", true}, {"gone-b", true}, {"zeta", true}, {"alpha", false}, {"Gone-a", true}, {"off", false}};
  m.Kind = "both";
  m.Mode = "global";
  m.AllowIPv6 = true;
  m.PortSetting = 8080;
  m.Look = "dark";
  m.Pinned = false;
  m.NoticeSeen = 17;
  m.PortWarnOff = "2026-03-01";
  m.NoticeOff = "2026-03-02";
  m.ShowTray = true;
  m.AutoConnect = true;
  m.DediNames = {{"1.2.3.4", "家里"}};

  Settings s = m.settings();
  // Listed favourites in list order, then the others by byte order; false entries left out.
  EXPECT_EQ(s.Favorites, (std::vector<std::string>{"zeta", "mid", "Gone-a", "gone-b"}));
  EXPECT_EQ(s.Kind, "both");
  EXPECT_EQ(s.Mode, "global");
  EXPECT_TRUE(s.AllowIPv6);
  EXPECT_EQ(s.ProxyPort, 8080);
  EXPECT_EQ(s.Look, "dark");
  EXPECT_FALSE(s.Pinned);
  EXPECT_EQ(s.NoticeSeen, 17);
  EXPECT_EQ(s.PortWarnOff, "2026-03-01");
  EXPECT_EQ(s.NoticeOff, "2026-03-02");
  EXPECT_TRUE(s.ShowTray && s.AutoConnect);
  // The remarks are a copy.
  s.DediNames["1.2.3.4"] = "changed";
  EXPECT_EQ(m.DediNames["1.2.3.4"], "家里");
}

TEST(ModelTest, ToastReplacesAndExpires) {
  Harness h;
  Model& m = *h.m;
  EXPECT_FALSE(m.toastLeft());
  m.Toast("first");
  h.clock += 3s;
  EXPECT_EQ(m.toastLeft(), std::chrono::milliseconds(1000));
  m.Toast("second");  // replaces the text and restarts the time
  EXPECT_EQ(m.toast, "second");
  h.clock += 3999ms;
  EXPECT_EQ(m.toastLeft(), std::chrono::milliseconds(1));
  EXPECT_EQ(m.toast, "second");
  h.clock += 1ms;
  EXPECT_FALSE(m.toastLeft());
  EXPECT_EQ(m.toast, "");
}

// An ended session is recognised by the error's identity, which survives wrapping with %w, and its
// own text is replaced by the one fixed message. Other errors keep their text.
TEST(ModelTest, SessionErr) {
  EXPECT_EQ(Model::sessionErr(account::ErrLoginExpired), "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(Model::sessionErr(account::ErrSession), "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(Model::sessionErr(account::NewAuthError("服务端的话")), "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(Model::sessionErr(internal::Errorf("plans: %w", account::ErrLoginExpired)),
            "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(Model::sessionErr(internal::Error("网络错误：timeout")), "网络错误：timeout");
  // The same text without the identity is an ordinary error.
  EXPECT_EQ(Model::sessionErr(internal::Error("登录已失效，请重新登录")), "登录已失效，请重新登录");
}

// Taking log lines is optional for a backend. With one that does not take them, log drops the line
// and makes no other backend call instead.
TEST(ModelTest, LogReachesOnlyABackendThatTakesLines) {
  auto lb = std::make_shared<LoggingBackend>();
  Harness h(lb);
  h.m->log("hello");
  EXPECT_EQ(lb->lines.all(), (std::vector<std::string>{"hello"}));

  Harness plain;
  plain.m->log("dropped");  // nothing to receive it
  EXPECT_TRUE(plain.backend->calls.all().empty());
}

// ---- Sign-in ----

class LoginTest : public ::testing::Test {
 protected:
  Harness h;
  // Refers to the model owned by h, so h has to be declared first: members are initialised in the
  // order of their declaration.
  Model& m = *h.m;
  // ShowLogin starts a read of the saved login. Draining it here keeps the prefill from landing in
  // the middle of a test, and clearing the calls lets each test count from zero. The e-mail has
  // outer spaces and capitals to show that sign-in trims it but keeps its letter case.
  void SetUp() override {
    m.ShowLogin("");
    h.posts.drain();
    h.backend->calls.clear();
    m.auth.email = "  Me@Example.com ";
    m.auth.password = "secret-pw";
  }
  // Sets what the next sign-in returns: the account's services and the id already chosen, with 0
  // for none. The list is captured by value because the function runs after this one has returned.
  void answer(std::vector<Service> list, int64_t chosen) {
    h.backend->login = [=](const std::string&, const std::string&) -> internal::Result<LoginResult> {
      return LoginResult{list, chosen};
    };
  }
};

// The fields are checked before the busy flag, so the message appears even while a sign-in runs.
// An e-mail of spaces counts as empty, and a success mark left from before is removed so that the
// message shows as an error.
TEST_F(LoginTest, EmptyFieldsAskForBothEvenWhileBusy) {
  for (auto [mail, pw] : {std::pair{" ", "x"}, std::pair{"a@b.c", ""}}) {
    m.auth.email = mail;
    m.auth.password = pw;
    m.auth.ok = true;
    m.auth.busy = true;
    m.login();
    EXPECT_EQ(m.auth.err, "请输入邮箱和密码");
    EXPECT_FALSE(m.auth.ok);
  }
  EXPECT_EQ(h.backend->calls.count("Login"), 0);
}

TEST_F(LoginTest, BusyPreventsASecondSignIn) {
  m.login();
  // The first answer is still waiting in the posts, so auth.busy is set and this call does not
  // reach the backend. Only the arriving result lifts the flag.
  m.login();
  EXPECT_EQ(h.backend->calls.count("Login"), 1);
  EXPECT_TRUE(m.auth.busy);
  h.posts.drain();
  EXPECT_FALSE(m.auth.busy);
}

TEST_F(LoginTest, ErrorShowsItsText) {
  // Left over from an earlier success; if the failure did not reset it, the error would be shown
  // as good news.
  m.auth.ok = true;
  h.backend->login = [](const std::string&, const std::string&) -> internal::Result<LoginResult> {
    return internal::Fail("邮箱或密码错误");
  };
  m.login();
  h.posts.drain();
  EXPECT_EQ(m.auth.err, "邮箱或密码错误");
  EXPECT_FALSE(m.auth.ok);
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.auth.password, "secret-pw");  // kept for another try
  EXPECT_EQ(h.backend->calls.count("RememberLogin"), 0);
}

// The chosen id 2 is looked up in the returned list, so the second service is taken and the
// chooser is skipped. The form's password is emptied, yet the remembered login still receives it,
// so its value has to be taken before the form is cleared.
TEST_F(LoginTest, ChosenServiceGoesToTheMainScreen) {
  answer({{1, "active", "一", ""}, {2, "active", "二", ""}}, 2);
  m.auth.remember = true;
  m.login();
  EXPECT_EQ(h.backend->calls.all().front(), "Login Me@Example.com secret-pw");
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::Main);
  ASSERT_TRUE(m.Service);
  EXPECT_EQ(m.Service->Name, "二");
  EXPECT_EQ(m.Email, "Me@Example.com");
  EXPECT_EQ(m.auth.password, "");
  // The saved e-mail is the trimmed one, and the closing 1 is the remember flag.
  EXPECT_EQ(h.backend->calls.count("RememberLogin Me@Example.com secret-pw 1"), 1);
}

// An id that matches no service is treated like no choice. The e-mail is already stored at this
// stage, while Service stays empty until a choice succeeds.
TEST_F(LoginTest, ChosenIdNotInTheListOpensTheChooser) {
  answer({{1, "active", "一", ""}, {2, "", "二", ""}}, 9);
  m.login();
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::PickService);
  EXPECT_EQ(m.auth.services.size(), 2u);
  EXPECT_FALSE(m.Service);
  EXPECT_EQ(m.Email, "Me@Example.com");
}

TEST_F(LoginTest, EmptyListAfterRegistrationIsASuccessMessage) {
  answer({}, 0);
  // Marks the coming sign-in as the one that follows a registration. It is used up when that
  // sign-in starts, so the friendlier text for an account without services appears once only.
  m.auth.registered = true;
  m.auth.mode = "login";
  m.login();
  EXPECT_FALSE(m.auth.registered);  // taken when the sign-in starts
  h.posts.drain();
  EXPECT_EQ(m.auth.err, "注册成功。账号还没有套餐，请先到官网购买，再回来登录");
  EXPECT_TRUE(m.auth.ok);
  EXPECT_EQ(m.auth.mode, "login");
  EXPECT_EQ(m.phase, Phase::SignedOut);

  // The next sign-in with no services is an ordinary failure.
  m.auth.password = "secret-pw";
  m.login();
  h.posts.drain();
  EXPECT_EQ(m.auth.err, "该账号暂无可用服务，请先购买套餐");
  EXPECT_FALSE(m.auth.ok);
}

TEST_F(LoginTest, ChooserIgnoresASecondChoiceWhileTheFirstRuns) {
  answer({{1, "active", "一", ""}, {2, "active", "二", ""}}, 0);
  m.login();
  h.posts.drain();
  ASSERT_EQ(m.phase, Phase::PickService);

  m.chooseService(m.auth.services[0]);
  // The choice of service 1 is still waiting for its answer, so this one is ignored. Without the
  // guard two choices would race and the later answer would decide the service.
  m.chooseService(m.auth.services[1]);
  EXPECT_EQ(h.backend->calls.count("ChooseService"), 1);
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::Main);
  EXPECT_EQ(m.Service->ID, 1);
  EXPECT_FALSE(m.auth.busy);
}

// A refused choice does not leave the user in the chooser: the phase goes back to the sign-in
// card, which shows the backend's text, and Service stays empty.
TEST_F(LoginTest, ChooserErrorReturnsToTheSignInCard) {
  answer({{1, "active", "一", ""}, {2, "active", "二", ""}}, 0);
  m.login();
  h.posts.drain();
  m.auth.ok = true;  // left over from an earlier success message
  h.backend->chooseService = [](const Service&) -> internal::Result<> { return internal::Fail("服务不可用"); };
  m.chooseService(m.auth.services[1]);
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.auth.err, "服务不可用");
  EXPECT_FALSE(m.auth.ok);  // shown as an error
  EXPECT_FALSE(m.Service);
}

// Works in two stages. ShowLogin at once drops the account, resets the page and empties the typed
// secrets; the saved login is fetched on a task and fills the fields only when its result arrives.
TEST(ShowLoginTest, SwitchesTheCardToSignInAndPrefills) {
  Harness h;
  Model& m = *h.m;
  m.Service = Service{.ID = 3};
  m.User = User{.Used = 1};
  m.auth.after = Page::Buy;
  m.page = Page::Settings;
  m.auth.mode = "forgot2";
  m.auth.password = "new-password";
  m.auth.password2 = "new-password";
  m.auth.code = "123456";
  // Stands for a form call cut off by the forced sign-in screen. ShowLogin has to lift the flag,
  // or login would ignore the user.
  m.auth.busy = true;
  h.backend->saved = {.Email = "me@example.com", .Password = "saved-pw", .Remember = true};

  m.ShowLogin("登录已失效，请重新登录");
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.page, Page::Connect);
  EXPECT_EQ(m.auth.after, Page::Connect);
  EXPECT_FALSE(m.Service || m.User);
  EXPECT_EQ(m.auth.mode, "login");
  EXPECT_EQ(m.auth.password + m.auth.password2 + m.auth.code, "");
  EXPECT_EQ(m.auth.err, "登录已失效，请重新登录");
  EXPECT_FALSE(m.auth.busy);

  h.posts.drain();
  EXPECT_TRUE(m.auth.remember);
  EXPECT_EQ(m.auth.email, "me@example.com");
  EXPECT_EQ(m.auth.password, "saved-pw");
}

// The saved e-mail fills only an empty field, even when nothing is to be remembered. The saved
// password needs three things: the remember flag, an empty password field, and an e-mail equal to
// the saved one apart from letter case and outer spaces.
TEST(ShowLoginTest, PrefillRules) {
  struct Case {
    const char* email;     // typed before the result lands
    const char* password;  // typed before the result lands
    bool remember;         // saved flag
    const char* wantEmail;
    const char* wantPassword;
  } cases[] = {
      {"", "", true, "me@example.com", "saved-pw"},
      {" ME@example.COM ", "", true, " ME@example.COM ", "saved-pw"},  // same e-mail in another case
      {"other@example.com", "", true, "other@example.com", ""},       // another e-mail keeps its own
      {"", "typed", true, "me@example.com", "typed"},                 // a typed password stays
      {"", "", false, "me@example.com", ""},                          // not remembered
  };
  for (const auto& c : cases) {
    Harness h;
    Model& m = *h.m;
    h.backend->saved = {.Email = "me@example.com", .Password = "saved-pw", .Remember = c.remember};
    m.ShowLogin("");
    // Typing happens between ShowLogin and the arrival of the saved login, which is why the fields
    // are set before the drain.
    m.auth.email = c.email;
    m.auth.password = c.password;
    h.posts.drain();
    EXPECT_EQ(m.auth.email, c.wantEmail) << c.email;
    EXPECT_EQ(m.auth.password, c.wantPassword) << c.email;
    EXPECT_EQ(m.auth.remember, c.remember) << c.email;
  }
}

TEST(ShowLoginTest, PrefillIsDroppedOnceTheCardMovedOn) {
  Harness h;
  Model& m = *h.m;
  h.backend->saved = {.Email = "me@example.com", .Password = "saved-pw", .Remember = true};
  m.ShowLogin("");
  // The result is meant for the sign-in form only; here the user has switched to registration
  // before it lands, so neither the e-mail nor the remember flag may change.
  m.auth.mode = "register";
  h.posts.drain();
  EXPECT_EQ(m.auth.email, "");
  EXPECT_FALSE(m.auth.remember);

  // This time the mode is back to sign-in but the phase moves on to the main screen. The late
  // result must not put a password back into a form that is no longer shown.
  m.ShowLogin("");
  m.ShowMain(Service{.ID = 1}, "me@example.com");
  h.posts.drain();
  EXPECT_EQ(m.auth.password, "");
}

// ---- ShowMain ----

TEST(ShowMainTest, AnotherAccountStartsFromEmptySubStates) {
  Harness h;
  Model& m = *h.m;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  h.posts.drain();
  // Gives one or more fields of each sub-state a value that differs from a fresh one, so that a
  // reset, or its absence, can be seen.
  auto fill = [&] {
    m.buy.balance = "12.00";
    m.buy.done = "paid";
    m.invite.loaded = true;
    m.acct.loaded = true;
    m.acct.selected = 1;
    m.orders.seq = 4;
    m.orders.loaded = true;
    m.notices.list = {account::Announcement{.ID = 9}};
  };
  fill();

  // Same e-mail: everything stays.
  m.ShowMain(Service{.ID = 2}, "a@example.com");
  EXPECT_EQ(m.buy.balance, "12.00");
  EXPECT_TRUE(m.invite.loaded && m.acct.loaded && m.orders.loaded);
  EXPECT_EQ(m.Service->ID, 2);
  h.posts.drain();

  // Another e-mail: store, invitation, account, orders and wallet start over; announcements stay.
  m.ShowMain(Service{.ID = 3}, "b@example.com");
  EXPECT_EQ(m.buy.balance, "");
  EXPECT_EQ(m.buy.done, "");
  EXPECT_FALSE(m.invite.loaded);
  EXPECT_FALSE(m.acct.loaded);
  EXPECT_EQ(m.acct.selected, 0);
  EXPECT_EQ(m.orders.seq, 0);
  EXPECT_EQ(m.Email, "b@example.com");
  EXPECT_EQ(m.phase, Phase::Main);
}

// ShowMain decides by the phase it is called in: only coming from the signed-out screen changes
// the page, to the one kept in auth.after. At start-up and after the chooser the current page
// stays.
TEST(ShowMainTest, PageDependsOnWhereTheUserCameFrom) {
  Harness h;
  Model& m = *h.m;
  // At start-up (phase 0) the page stays.
  m.page = Page::Settings;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  EXPECT_EQ(m.page, Page::Settings);
  h.posts.drain();

  // From the sign-in screen: the connect page, and the catalogue is to be loaded afresh.
  m.ShowLogin("");
  m.page = Page::Settings;
  m.buy.loaded = true;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  EXPECT_EQ(m.page, Page::Connect);
  EXPECT_FALSE(m.buy.loaded);
  // The catalogue is only marked as not loaded; no fetch starts while the user lands on another
  // page.
  EXPECT_EQ(h.shop().calls.count("Plans"), 0);
  h.posts.drain();

  // Sent to sign in by the store: the buy page with its catalogue.
  m.ShowLogin("");
  m.auth.after = Page::Buy;
  // A checkout left open before the sign-in must be closed, so that the buy page opens on its
  // catalogue.
  m.buy.checkout = true;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  EXPECT_EQ(m.page, Page::Buy);
  EXPECT_FALSE(m.buy.checkout);
  EXPECT_TRUE(m.buy.loading);
  // The target page is used once, so the next sign-in leads to the connect page again.
  EXPECT_EQ(m.auth.after, Page::Connect);
  EXPECT_EQ(h.shop().calls.count("Plans"), 1);
  h.posts.drain();

  // After the chooser (phase 2) the page stays.
  m.phase = Phase::PickService;
  m.page = Page::Orders;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  EXPECT_EQ(m.page, Page::Orders);
}

// The light load reads the service list and the details of the account's services, enough for
// names and the selected id. It leaves acct.loaded unset, so the account page still knows that a
// full load is due.
TEST(ShowMainTest, StartsTheAnnouncementAndServiceLoadsUnlessRunning) {
  Harness h;
  Model& m = *h.m;
  FakeShop& shop = h.shop();
  shop.services = [] {
    return account::ServiceList{{{7, "active", "七", ""}, {8, "active", "八", ""}}, 8};
  };
  shop.myServices = [] { return std::vector<account::MyService>{{.ID = 8, .DeviceLimit = 3}}; };
  shop.announcements = [] { return std::vector<account::Announcement>{{.ID = 4, .Title = "t"}}; };

  m.ShowMain(Service{.ID = 8}, "a@example.com");
  EXPECT_TRUE(m.notices.loading);
  EXPECT_EQ(shop.calls.count("Announcements"), 1);
  EXPECT_EQ(shop.calls.count("Services"), 1);
  h.posts.drain();
  EXPECT_FALSE(m.notices.loading);
  EXPECT_TRUE(m.notices.loaded);
  ASSERT_EQ(m.acct.services.size(), 2u);
  EXPECT_EQ(m.acct.services[1].Name, "八");
  EXPECT_EQ(m.acct.selected, 8);
  EXPECT_TRUE(m.acct.myOK);
  EXPECT_FALSE(m.acct.loaded);  // the light load is not a full one

  // While loads run, or once the account is fully loaded, nothing new starts.
  m.notices.loading = true;
  m.acct.loaded = true;
  m.ShowMain(Service{.ID = 8}, "a@example.com");
  EXPECT_EQ(shop.calls.count("Announcements"), 1);
  EXPECT_EQ(shop.calls.count("Services"), 1);
}

TEST(LoadTest, ServicesResultDefersToAFullLoad) {
  Harness h;
  Model& m = *h.m;
  h.shop().services = [] { return account::ServiceList{{{7, "", "七", ""}}, 7}; };
  h.shop().myServices = [] { return internal::Fail("boom"); };
  m.loadServices();
  // The check is made when the result arrives, not only when the load starts: the full load will
  // bring the same list, so the light result steps back and changes nothing.
  m.acct.loading = true;  // a full load started meanwhile
  h.posts.drain();
  EXPECT_TRUE(m.acct.services.empty());

  m.acct.loading = false;
  m.loadServices();
  h.posts.drain();
  // The list and the details are separate calls, so a list that arrived is applied even though the
  // details failed.
  EXPECT_EQ(m.acct.services.size(), 1u);
  EXPECT_FALSE(m.acct.myOK);  // details failed: kept as they were

  // A failed service list posts nothing at all.
  h.shop().services = [] { return internal::Fail("offline"); };
  m.loadServices();
  // With no list there is nothing to apply, and the error is not shown either; the services from
  // the earlier load stay.
  EXPECT_EQ(h.posts.size(), 0u);
}

TEST(LoadTest, NoticesErrorAndSeenMark) {
  Harness h;
  Model& m = *h.m;
  h.shop().announcements = [] { return internal::Fail(account::ErrLoginExpired); };
  m.notices.list = {account::Announcement{.ID = 2}};
  m.loadNotices();
  h.posts.drain();
  EXPECT_EQ(m.notices.err, "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(m.notices.list.size(), 1u);  // the old list stays

  h.shop().announcements = [] {
    return std::vector<account::Announcement>{{.ID = 3}, {.ID = 11}, {.ID = 5}};
  };
  m.NoticeSeen = 4;
  m.loadNotices();
  // The old error goes as soon as the retry starts, before its answer is there.
  EXPECT_EQ(m.notices.err, "");
  h.posts.drain();
  EXPECT_EQ(m.NoticeSeen, 4);  // the list is not open
  EXPECT_TRUE(h.backend->savedSettings.empty());

  m.notices.listOpen = true;
  m.loadNotices();
  h.posts.drain();
  // The seen mark is the highest id of the list, 11, not the last one, 5, because the order of the
  // ids is not relied on. It moves only while the list is open and is then saved with the
  // settings.
  EXPECT_EQ(m.NoticeSeen, 11);
  ASSERT_EQ(h.backend->savedSettings.size(), 1u);
  EXPECT_EQ(h.backend->savedSettings[0].NoticeSeen, 11);
}

// ---- Sign-out ----

TEST(LogoutTest, DisconnectsAndReturnsToTheSignInScreen) {
  Harness h;
  Model& m = *h.m;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  h.posts.drain();
  m.SetAppData(std::nullopt, std::vector<Server>{node("a")});
  m.conn.latencies["a"] = {.ms = 5};
  m.State = ConnState::Connected;
  m.page = Page::Wallet;

  // Nothing is drained after this call: the nodes, the selection, the latencies and the connection
  // state are gone at once, and the sign-in screen does not wait for a posted answer.
  m.logout();
  EXPECT_EQ(h.backend->calls.count("Disconnect"), 1);
  EXPECT_EQ(h.backend->calls.count("Logout"), 1);
  EXPECT_TRUE(m.Servers.empty() && m.Selected.empty() && m.conn.latencies.empty());
  EXPECT_EQ(m.State, ConnState::Disconnected);
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.page, Page::Connect);
  EXPECT_EQ(m.Email, "a@example.com");  // kept for the next sign-in
  EXPECT_FALSE(m.Service);
}

// A task's result runs only while its model lives; one that arrives after the model is gone is dropped.
TEST(ModelHandleTest, AResultPostedAfterTheModelIsGoneIsDropped) {
  struct Case {
    const char* name;
    bool dropModel;
    bool runs;
  } cases[] = {{"alive", false, true}, {"gone", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    bool ran = false;
    h.m->resultPost()([&] { ran = true; });
    if (c.dropModel) h.m.reset();
    // One function runs in both cases, because the queue holds the wrapper made by resultPost. The
    // wrapper then finds the model's weak handle expired and leaves the inner function uncalled.
    EXPECT_EQ(h.posts.drain(), 1u);
    EXPECT_EQ(ran, c.runs);
  }
}

// The loads a sign-in starts answer after the model is gone: their results touch nothing (the
// sanitizer builds see any use of the freed model).
TEST(ModelHandleTest, OperationsAnsweringAfterTheModelIsGoneAreDropped) {
  Harness h;
  FakeShop& shop = h.shop();
  shop.services = [] { return account::ServiceList{{{8, "active", "八", ""}}, 8}; };
  shop.myServices = [] { return std::vector<account::MyService>{{.ID = 8, .DeviceLimit = 3}}; };
  shop.announcements = [] { return std::vector<account::Announcement>{{.ID = 4, .Title = "t"}}; };
  h.m->ShowMain(Service{.ID = 8}, "a@example.com");
  h.m->ShowLogin("");
  h.m.reset();
  // The announcements, the services and the saved login each have a result waiting; the count
  // makes sure that there was something to drop.
  EXPECT_GE(h.posts.drain(), 3u);
}

// Tasks that finish only after the model is gone: they hold the model weakly, so neither they nor
// their results touch it (the sanitizer builds see any use of the freed model).
TEST(ModelHandleTest, TasksFinishingAfterTheModelIsGoneTouchNothing) {
  struct Case {
    const char* name;
    std::function<void(Model&)> start;
  } cases[] = {
      {"saved login", [](Model& m) { m.ShowLogin(""); }},
      {"login",
       [](Model& m) {
         m.auth.email = "a@example.com";
         m.auth.password = "secret12";
         m.login();
       }},
      {"choose service", [](Model& m) { m.chooseService(Service{.ID = 8}); }},
      {"register",
       [](Model& m) {
         m.setAuth("register");
         m.auth.email = "a@example.com";
         m.auth.password = m.auth.password2 = "secret12";
         m.registerAccount();
       }},
      {"send code",
       [](Model& m) {
         m.auth.email = "a@example.com";
         m.sendCode(false);
       }},
      {"sign-in loads", [](Model& m) { m.ShowMain(Service{.ID = 8}, "a@example.com"); }},
      {"connect",
       [](Model& m) {
         m.ShowMain(Service{.ID = 8}, "a@example.com");
         m.SetAppData(std::nullopt, std::vector<Server>{testing::node("a", 1)});
         m.toggle();
       }},
      {"probe", [](Model& m) { m.probeNames({"a", "b"}); }},
      {"update", [](Model& m) { m.CheckUpdate(true); }},
      {"install", [](Model& m) { m.installUpdate(backend::Update{.Latest = "9.9.9", .Available = true}); }},
      {"app data", [](Model& m) { m.retryAppData(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.shop().services = [] { return account::ServiceList{{{8, "active", "八", ""}}, 8}; };
    h.backend->refresh = []() -> internal::Result<> { return internal::Fail("offline"); };
    // Held until the model is gone; from then on a task's own tasks run at once.
    auto held = std::make_shared<std::vector<Task>>();
    auto holding = std::make_shared<bool>(true);
    // Replaces the task starter so that tasks are collected instead of run. The list and the
    // switch are shared pointers captured by value, since tasks keep copies of Go that live on
    // after the model.
    h.m->Go = [held, holding](Task t) {
      if (*holding) {
        held->push_back(std::move(t));
      } else {
        t();
      }
    };
    c.start(*h.m);
    h.posts.drain();  // what the start posted while the model lives
    // Without a held task the case would prove nothing, so an operation stopped by one of its
    // guards fails here.
    ASSERT_FALSE(held->empty());
    h.m.reset();
    *holding = false;
    std::vector<Task> later = std::move(*held);  // the tasks hold Go, which holds this list
    // A moved-from vector may still hold elements, so it is cleared to be surely empty; a task
    // left in it would keep Go, and through Go the list itself, alive for good.
    held->clear();
    for (auto& t : later) t();
    // The late tasks still post their results, and running these must not reach the freed model.
    EXPECT_GE(h.posts.drain(), 1u);
  }
}

// The host's entry points and the posted-result path abort off the thread that made the model.
TEST(ModelThreadDeathTest, EntryPointsOffTheUIThreadAbort) {
  // This style starts the test program afresh for each death check instead of only forking it,
  // which is the dependable way once threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<void(Model&)> call;
  } cases[] = {
      {"Model::ShowLogin", [](Model& m) { m.ShowLogin("x"); }},
      {"Model::ShowMain", [](Model& m) { m.ShowMain(Service{.ID = 1}, "a@example.com"); }},
      {"Model::SetAppData", [](Model& m) { m.SetAppData(std::nullopt, std::nullopt); }},
      {"Model::SetTunnel", [](Model& m) { m.SetTunnel(TunnelStatus{}); }},
      {"Model::Resume", [](Model& m) { m.Resume(); }},
      {"Model::Toggle", [](Model& m) { m.Toggle(); }},
      {"Model::Toast", [](Model& m) { m.Toast("x"); }},
      {"Model::CheckUpdate", [](Model& m) { m.CheckUpdate(false); }},
      {"Model::AppDataFailed", [](Model& m) { m.AppDataFailed(internal::Error("x")); }},
      {"a posted result", [](Model& m) { m.resultPost()([] {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = NewModel(std::make_shared<FakeBackend>());  // posts run at once, on the caller's thread
    // Drops background tasks, so the calls below start no thread of their own and only the thread
    // made by the test can trip the check.
    m->Go = [](Task) {};
    // The statement runs in a child process, so the checks switched on inside it do not carry over
    // to this one and are switched on again further down. The expected text starts with the case's
    // name, which ties the abort to the very entry point called.
    EXPECT_DEATH(
        {
          ui::detail::EnableThreadChecks(true);
          std::thread([&] { c.call(*m); }).join();
        },
        std::string(c.what) + " called off the UI thread");
    // On its own thread the same call passes the check.
    bool was = ui::detail::ThreadChecksOn();
    ui::detail::EnableThreadChecks(true);
    c.call(*m);
    // The setting is global to the process, so the earlier value is put back for the tests that
    // follow.
    ui::detail::EnableThreadChecks(was);
  }
}

}  // namespace
}  // namespace gui
