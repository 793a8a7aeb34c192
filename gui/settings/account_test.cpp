// The account tab and the service picker in real harness windows: the signed-out card, the rows, the
// picker's choice and confirm, the service line's parts, and the account load each selection of the
// tab starts.
#include "gui/settings/account.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "gui/account/zone_test.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

using ui::testing::Found;
using testing::Zone;

// Drives the account tab and the picker in a harness window over a fake backend, and checks what
// is drawn as well as what the Model and the backend received. Tests set Model fields as an
// account load would leave them, open the window with Show, then click; a field changed by hand
// shows after the next h->Frame. Results that arrive through t.posts need a drain before they are
// read. The plan details for serviceLine are built here, without an expiry when expires is empty.
account::MyService plan(int64_t id, std::optional<std::string> expires, int64_t used, int64_t total) {
  account::MyService p;
  p.ID = id;
  if (expires) p.ExpiredAt = account::ParseTime(*expires);
  p.TrafficUsed = used;
  p.TrafficTotal = total;
  return p;
}

// Starts on the account tab with two active services: 5 is the current one, and 6 has no name, so
// its title is made from its id. The constructor opens no window, which lets a test change the
// Model before Show.
class AccountTabTest : public testing::PageTest {
 protected:
  AccountTabTest() {
    Model& m = *t.m;
    m.page = Page::Settings;
    m.settingsTab = "account";
    services({Service{.ID = 5, .Status = "Active", .Name = "标准版"}, Service{.ID = 6, .Status = "Active", .Name = ""}}, 5);
  }

  // The account as the last load left it, with the chosen service.
  void services(std::vector<Service> list, int64_t selected) {
    m().acct.services = list;
    m().acct.selected = selected;
    m().acct.loaded = true;
    // The current service is a copy kept beside the list. An id that is not in the list leaves the
    // previous copy in place.
    for (const auto& s : list)
      if (s.ID == selected) m().Service = s;
  }

  void Show() { ShowFromStart(1080, 800); }

  // The dialog covers the middle of the scrim, so the click goes 8 px inside its lower left
  // corner.
  void clickScrim(const std::string& key) {
    ui::Rect r = h->Find(key).rect;
    h->ClickAt({r.x + 8, r.y + r.h - 8});
  }

  testing::FakeBackend& b() { return *t.backend; }
};

// Begins with a half-filled register form to show what the card's button resets: the mode, the
// password and the error go, the email stays.
TEST_F(AccountTabTest, SignedOutCardLeadsToTheLoginFormKeepingTheEmail) {
  // Signs the model out. The page and the form fields are set after it, so that it cannot
  // overwrite them.
  m().ShowLogin("");
  m().page = Page::Settings;
  m().settingsTab = "account";
  m().auth.mode = "register";
  m().auth.email = "new@example.com";
  m().auth.password = "secret12";
  m().auth.err = "邮箱已被注册";
  Show();
  ASSERT_TRUE(h->Find("acct-out"));
  EXPECT_TRUE(h->FindByText("登录后可查看账号信息"));
  EXPECT_FALSE(h->Find("gr-email")) << "no account rows while signed out";
  EXPECT_FALSE(h->Find("logout"));
  EXPECT_EQ(h->Find("acct-login").label, "去登录");

  h->Click("acct-login");
  EXPECT_EQ(m().page, Page::Connect);
  EXPECT_EQ(m().auth.after, Page::Connect);
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(m().auth.email, "new@example.com");
  EXPECT_TRUE(m().auth.password.empty()) << "another form's password goes";
  EXPECT_TRUE(m().auth.err.empty());
  EXPECT_FALSE(h->Find("acct-out"));
}

// Walks through the rows in one window, from signed in to signed out; the sign-out comes last
// because it removes the rows the other checks need.
TEST_F(AccountTabTest, TheRowsAndTheSignOut) {
  Show();
  EXPECT_EQ(h->Find("acct-email").text, "lin@example.com");
  EXPECT_EQ(h->Find("acct-plan").text, "标准版");
  EXPECT_FALSE(h->Find("pwd-done"));

  h->Click("btn-打开");
  // Calls are logged with their argument, so one count checks both that a page was opened once and
  // that it was the right one.
  EXPECT_EQ(b().calls.count("OpenURL " + std::string(siteURL())), 1);

  h->Click("gr-password");
  EXPECT_TRUE(m().acct.pwd.open);
  EXPECT_TRUE(h->Find("password-dialog"));
  // Closing through the Model and raising done by hand shows the status line without going through
  // a password change.
  m().closePassword();
  m().acct.pwd.done = true;
  h->Frame();
  Found done = h->Find("pwd-done");
  ASSERT_TRUE(done);
  EXPECT_EQ(done.text, "密码已修改，其他设备需要重新登录");
  EXPECT_EQ(done.role, ui::Role::Status);
  EXPECT_EQ(done.textColor, successColor);

  // Both values vanish while the account is still signed in, so the rows must stay and show a
  // dash.
  m().Email.clear();
  m().Service.reset();
  h->Frame();
  EXPECT_EQ(h->Find("acct-email").text, "—");
  EXPECT_EQ(h->Find("acct-plan").text, "—");

  h->Click("logout");
  EXPECT_EQ(b().calls.count("Logout"), 1) << "signs out at once, without asking";
  EXPECT_EQ(m().phase, Phase::SignedOut);
  EXPECT_FALSE(h->Find("logout"));
}

// The list is replaced while the window is open, so the button has to appear from the next frame
// alone.
TEST_F(AccountTabTest, TheSwitchButtonNeedsTwoServices) {
  services({Service{.ID = 5, .Name = "标准版"}}, 5);
  Show();
  EXPECT_FALSE(h->Find("btn-切换套餐"));
  services({Service{.ID = 5, .Name = "标准版"}, Service{.ID = 6, .Name = "专线"}}, 5);
  h->Frame();
  ASSERT_TRUE(h->Find("btn-切换套餐"));
  h->Click("btn-切换套餐");
  EXPECT_TRUE(m().acct.picking);
  EXPECT_TRUE(h->Find("services-dialog"));
}

// Follows acct.pick through the ways a picker can go away. A pick that was never confirmed must
// not reach the backend or come back when the dialog reopens.
TEST_F(AccountTabTest, ThePickerPreselectsTheCurrentServiceAgainAfterTheScrim) {
  m().acct.picking = true;
  Show();
  // The checked state is optional. The fallback is the value that fails the expectation, so a row
  // without any checked state cannot pass.
  EXPECT_TRUE(h->Find("svc-5").checked.value_or(false));
  EXPECT_FALSE(h->Find("svc-6").checked.value_or(true));
  EXPECT_EQ(h->Find("svc-6").label, "服务 #6");
  EXPECT_EQ(h->Find("svc-5").background, selectedBg);
  EXPECT_EQ(h->Find("svc-5").role, ui::Role::RadioButton);
  EXPECT_TRUE(h->FindByRole(ui::Role::RadioGroup, "可用订阅"));

  h->Click("svc-6");
  EXPECT_EQ(m().acct.pick, 6);
  EXPECT_TRUE(h->Find("svc-6").checked.value_or(false));
  EXPECT_FALSE(h->Find("svc-5").checked.value_or(true));

  // Leaving by the scrim clears the flag and the pick, so the reopened dialog checks row 5 again
  // and not the abandoned 6.
  clickScrim("services-scrim");
  EXPECT_FALSE(m().acct.picking);
  EXPECT_EQ(m().acct.pick, 0);
  EXPECT_FALSE(h->Find("services-dialog"));

  m().acct.picking = true;
  h->Frame();
  EXPECT_TRUE(h->Find("svc-5").checked.value_or(false));
  EXPECT_EQ(b().calls.count("ChooseService"), 0);

  // Signed out, the shell draws no picker even while the flag is on.
  m().phase = Phase::SignedOut;
  h->Frame();
  EXPECT_FALSE(h->Find("services-dialog"));

  // A sign-out closes the picker and forgets its choice.
  m().phase = Phase::Main;
  h->Frame();
  h->Click("svc-6");
  ASSERT_EQ(m().acct.pick, 6);
  m().logout();
  EXPECT_FALSE(m().acct.picking);
  EXPECT_EQ(m().acct.pick, 0);
}

// Confirms three times: with nothing picked, with an id that is not in the list, and with the
// other service. Only the last may reach the backend.
TEST_F(AccountTabTest, ConfirmingSwitchesOnlyToAnotherListedService) {
  m().acct.picking = true;
  Show();
  // No row was clicked, so the confirmed id is the current one, 5. Switching to it must end
  // without a backend call or a toast.
  h->Click("svc-ok");
  EXPECT_FALSE(m().acct.picking);
  EXPECT_EQ(b().calls.count("ChooseService"), 0) << "the current service is not switched to";
  EXPECT_TRUE(m().toast.empty());

  // A choice the last load no longer lists only closes the dialog.
  m().acct.picking = true;
  m().acct.pick = 9;
  h->Frame();
  h->Click("svc-ok");
  EXPECT_FALSE(m().acct.picking);
  EXPECT_EQ(b().calls.count("ChooseService"), 0);

  m().acct.picking = true;
  h->Frame();
  h->Click("svc-6");
  // Closing sets the pick to 0 before the switch begins, yet service 6 is still the one chosen,
  // because the button's handler holds its own copy of the id.
  h->Click("svc-ok");
  EXPECT_FALSE(m().acct.picking);
  EXPECT_EQ(m().acct.pick, 0);
  // The outcome of the switch comes back as posted work, so the new selection and the toast are
  // read after the drain.
  t.posts.drain();
  EXPECT_EQ(b().calls.count("ChooseService 6"), 1);
  EXPECT_EQ(m().acct.selected, 6);
  EXPECT_EQ(m().toast, "已切换到 服务 #6");
}

// Cases differ in status, due date and plan details, to pin which source of the expiry wins and
// when a part is left out.
TEST_F(AccountTabTest, TheServiceLine) {
  // The expected dates are local, so the zone is fixed: 00:05 UTC becomes 08:05, and 20:00 UTC on
  // 31 March falls on 1 April.
  Zone zone("Asia/Shanghai");
  struct Case {
    const char* name;
    Service svc;
    std::optional<account::MyService> plan;
    std::string want;
  };
  // Widened before the shift, so that products such as 100 * gib are worked out in 64 bits.
  const int64_t gib = int64_t(1) << 30;
  const Case cases[] = {
      {"active in any case, nothing else", {.ID = 1, .Status = "aCtIvE"}, std::nullopt, "使用中"},
      {"another status and no plan", {.ID = 1, .Status = "Suspended"}, std::nullopt, ""},
      {"expiry in local time before the due date",
       {.ID = 1, .Status = "Active", .NextDueDate = "2027-01-01"},
       plan(1, "2026-01-31T00:05:00Z", 0, 0),
       "使用中 · 到期 2026/01/31 08:05"},
      {"RFC 3339 due date as the local date",
       {.ID = 1, .NextDueDate = "2026-03-31T20:00:00Z"},
       std::nullopt,
       "到期 2026-04-01"},
      {"bare due date unchanged", {.ID = 1, .NextDueDate = "2026-03-31"}, std::nullopt, "到期 2026-03-31"},
      {"short due date unchanged", {.ID = 1, .NextDueDate = "soon"}, std::nullopt, "到期 soon"},
      {"plan without dates", {.ID = 1}, plan(1, std::nullopt, 0, 0), "长期有效"},
      {"no traffic part at total 0", {.ID = 1}, plan(1, std::nullopt, 5 * gib, 0), "长期有效"},
      {"traffic", {.ID = 1, .Status = "active"}, plan(1, std::nullopt, gib + gib / 2, 100 * gib),
       "使用中 · 长期有效 · 已用 1.5 GB / 100 GB"},
      {"another service's plan is not used", {.ID = 1}, plan(2, std::nullopt, 0, 0), ""},
  };
  for (const auto& c : cases) {
    // Nearly all cases use id 1, so plan details left over from the previous case would match the
    // next one.
    m().acct.my.clear();
    if (c.plan) m().acct.my = {*c.plan};
    EXPECT_EQ(serviceLine(m(), c.svc), c.want) << c.name;
  }
  // Of several plan details with the id, the last one counts.
  m().acct.my = {plan(1, std::nullopt, 0, 0), plan(1, std::nullopt, gib, 2 * gib)};
  EXPECT_EQ(serviceLine(m(), Service{.ID = 1}), "长期有效 · 已用 1.0 GB / 2.0 GB");
}

TEST_F(AccountTabTest, AnEmptyLineShowsNoDetail) {
  // Service 6 has no status, no due date and no plan details, so its line is empty, while 5 still
  // shows its status.
  services({Service{.ID = 5, .Status = "Active", .Name = "标准版"}, Service{.ID = 6, .Name = "专线"}}, 5);
  m().acct.picking = true;
  Show();
  EXPECT_TRUE(h->FindByText("使用中"));
  EXPECT_EQ(h->Count("svc-6"), 1);
  Found row = h->Find("svc-6");
  Found title = h->FindByText("专线");
  ASSERT_TRUE(title);
  EXPECT_LT(row.rect.h, 2 * title.rect.h + 24 + 4) << "one line of text in the row";
}

// Counts the loads that selecting the tab starts, in order: the first opening, a click during a
// load, another tab, a return to this one, and signed out.
TEST_F(AccountTabTest, EachSelectionOfTheTabLoadsTheAccountOnce) {
  std::vector<Task> tasks;
  // Queues the work instead of running it, so a load stays pending until the test runs it and the
  // queue's size is the number of loads started.
  m().Go = [&tasks](Task task) { tasks.push_back(std::move(task)); };
  m().page = Page::Connect;
  m().settingsTab = "";
  m().svc.forID = 5;  // the home card's plan details count as loaded: only the account's loads are counted
  Show();

  h->Click("rw-settings");
  EXPECT_EQ(m().page, Page::Settings);
  EXPECT_TRUE(h->Find("st-account").checked.value_or(false));
  EXPECT_EQ(tasks.size(), 1u) << "the first opening loads the account";
  EXPECT_TRUE(m().acct.loading);

  // The first load is still queued and acct.loading is on, so selecting the tab again must not
  // start a second one.
  h->Click("st-account");
  EXPECT_EQ(tasks.size(), 1u) << "none while a load runs";

  // Running the task only fetches the result; it reaches the Model, and the loading flag goes off,
  // after the drain.
  for (auto& task : tasks) task();
  tasks.clear();
  t.posts.drain();
  EXPECT_FALSE(m().acct.loading);

  h->Click("st-adv");
  EXPECT_TRUE(tasks.empty());
  // Settings reopens on the tab that was last shown, here the advanced one, so the account is not
  // loaded.
  h->Click("rw-settings");
  EXPECT_TRUE(tasks.empty()) << "the navigation reopens the advanced tab without a load";
  h->Click("st-account");
  EXPECT_EQ(tasks.size(), 1u) << "every selection of the account tab loads";
  for (auto& task : tasks) task();
  tasks.clear();
  t.posts.drain();

  // Whatever signing out queued or posted is cleared first, so that the check below sees only what
  // openSettings starts.
  m().ShowLogin("");
  t.posts.drain();
  tasks.clear();
  m().openSettings("account");
  h->Frame();
  EXPECT_TRUE(tasks.empty()) << "none while signed out";
  EXPECT_FALSE(m().acct.loading);
}

}  // namespace
}  // namespace gui
