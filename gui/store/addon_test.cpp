// The home card's plan figures and the add-on dialog in real harness windows over the recording fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/account/zone_test.h"
#include "gui/home/home.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

using ui::testing::Found;
using ui::testing::TextsOf;
using std::chrono::hours;

// The harness's start: 2026-01-01 00:00:00 UTC.
const Time start = Time(std::chrono::milliseconds(1767225600000));

// Changes only the unit of the time point, from the model's clock to the microseconds used for the
// account's dates.
account::Time at(Time t) { return std::chrono::time_point_cast<std::chrono::microseconds>(t); }

// Visible is set because the offers and the cards consider visible cycles only; the remaining
// fields keep their defaults.
account::Cycle cycle(std::string uuid, std::string name, int64_t months, double price) {
  account::Cycle c;
  c.UUID = std::move(uuid);
  c.Name = std::move(name);
  c.Months = months;
  c.Price = price;
  c.Visible = 1;
  return c;
}

// The amounts in the tests below derive from these prices: 25 a month for the current plan, 50 for
// "pro", and 10 a month more for five devices than for three.
std::vector<account::Plan> catalogue() {
  account::Plan std_, pro, max;
  std_.UUID = "std";
  std_.Name = "标准版";
  std_.TrafficGB = 200;
  std_.BandwidthMbps = 300;
  std_.ResetMonthly = 1;
  std_.Cycles = {cycle("m", "月付", 1, 25), cycle("q", "季付", 3, 68)};
  account::DeviceOption d3, d5;
  d3.UUID = "d3";
  d3.Devices = 3;
  d5.UUID = "d5";
  d5.Devices = 5;
  d5.Price = 10;
  d5.SortOrder = 1;
  std_.Devices = {d3, d5};
  // The second figure is the number of months that must be left on the service. With 45 days to go
  // "pro" is open and "max" is refused.
  std_.UpgradeTargets = {{"pro", 0}, {"max", 2}};
  pro.UUID = "pro";
  pro.Name = "专业版";
  pro.Cycles = {cycle("pm", "月付", 1, 50)};
  max.UUID = "max";
  max.Name = "旗舰版";
  max.DeviceLimit = 10;
  max.Cycles = {cycle("xm", "月付", 1, 100)};
  return {std_, pro, max};
}

// Matches the "std" plan with its three-device option. The expiry lies 45 days after the start, on
// 2026/02/15, and the next reset 10 days and 6 hours after it, on 2026/01/11 at 06:00.
account::MyService details() {
  account::MyService s;
  s.ID = 7;
  s.UUID = "svc-7";
  s.PlanName = "标准版";
  s.PlanUUID = "std";
  s.BandwidthMbps = 300;
  s.DeviceLimit = 3;
  s.ResetMonthly = 1;
  // The LL suffix matters: 30 << 30 does not fit a 32-bit int.
  s.TrafficUsed = 30LL << 30;
  s.TrafficTotal = 200LL << 30;
  s.EarlyReset = 1;
  s.EarlyResetPrice = 8;
  s.ExpiredAt = at(start + hours(24 * 45));
  s.NextResetAt = at(start + hours(24 * 10 + 6));
  return s;
}

TEST(PlanFigures, ExpiryResetBandwidthAndDevices) {
  // Fixes the time zone while the test runs, since the expected dates are written in UTC.
  testing::Zone zone("UTC");
  account::MyService d = details();
  account::MyService bare = d;
  bare.NextResetAt.reset();
  bare.BandwidthMbps = 0;
  bare.DeviceLimit = 0;
  // Copied after bare was stripped, so it too lacks the date, bandwidth and limit, and differs
  // only in having no monthly reset.
  account::MyService once = bare;
  once.ResetMonthly = 0;
  const User expires{.HasExpiry = true, .ExpiredAt = start + hours(48)};
  const User expired{.HasExpiry = true, .ExpiredAt = start - hours(1)};
  const User forever{.HasExpiry = false};
  struct Case {
    const char* name;
    std::optional<User> user;
    std::optional<account::MyService> details;
    std::string want;  // expiry|reset|bandwidth|devices
  };
  // The user's expiry comes first, even when it says there is none; the details' date counts only
  // without a user. A missing reset date reads as a dash for a monthly plan and as no reset
  // otherwise.
  const Case cases[] = {
      {"user's expiry", expires, d, "2026/01/03 00:00|2026/01/11 06:00|300 Mbps|3 台"},
      {"expired", expired, d, "2025/12/31 23:00（已过期）|2026/01/11 06:00|300 Mbps|3 台"},
      {"no expiry wins over the details", forever, d, "永久有效|2026/01/11 06:00|300 Mbps|3 台"},
      {"details without a user", std::nullopt, d, "2026/02/15 00:00|2026/01/11 06:00|300 Mbps|3 台"},
      {"monthly without a date, unlimited", expires, bare, "2026/01/03 00:00|—|不限|不限"},
      {"no reset", expires, once, "2026/01/03 00:00|不重置|不限|不限"},
      {"nothing loaded", std::nullopt, std::nullopt, "—|—|—|—"},
  };
  for (const auto& c : cases) {
    planFigures f = planFiguresOf(c.user, c.details, start);
    // Joining the four figures lets one comparison cover them all and print them together on
    // failure.
    EXPECT_EQ(f.expiry + "|" + f.reset + "|" + f.bandwidth + "|" + f.devices, c.want) << c.name;
  }
}

class AddonWindowTest : public testing::PageTest {
 protected:
  AddonWindowTest() {
    backend::Service s;
    // Has to equal the id in details(), or the details would not count as this service's.
    s.ID = 7;
    s.Name = "标准版";
    s.Status = "Active";
    m().Service = s;
    m().User = User{.Used = 30LL << 30, .Total = 0};
    m().buy.all = catalogue();
    m().buy.loaded = true;
    account::PaymentMethod a;
    a.UUID = "alipay";
    a.Name = "支付宝";
    m().buy.methods = {a};
    // Reads info at the time of the call, so a test can change the details before Show and have
    // the fake answer with them.
    t.shop().myServices = [this] { return std::vector<account::MyService>{info}; };
  }
  void Show() { ShowAt(1180, 860); }
  // The details' load answered and drawn.
  void arrive() {
    t.posts.drain();
    h->Frame();
  }

  account::MyService info = details();
};

// The first frame sends the request and draws dashes. Further frames must not send another, and
// only arrive() lets the answer in.
TEST_F(AddonWindowTest, HomeCardLoadsTheDetailsOnceAndShowsTheirFigures) {
  Show();
  EXPECT_EQ(t.shop().calls.count("MyServices"), 1);
  EXPECT_EQ(TextsOf(h->Find("stat-连接带宽")), "连接带宽|—");
  h->Frame();
  h->Frame();
  EXPECT_EQ(t.shop().calls.count("MyServices"), 1) << "no request per redraw";
  arrive();
  EXPECT_EQ(TextsOf(h->Find("stat-连接带宽")), "连接带宽|300 Mbps");
  EXPECT_EQ(TextsOf(h->Find("stat-同时在线设备")), "同时在线设备|3 台");
  // The user has no total, so the usage is the details'.
  EXPECT_TRUE(h->FindByText("/ 200 GB"));
  Found actions = h->Find("plan-actions");
  ASSERT_TRUE(actions);
  Found reset = h->Find("db-重置流量"), renew = h->Find("db-续费套餐");
  EXPECT_FLOAT_EQ(reset.rect.h, 34);
  EXPECT_NEAR(reset.rect.w, renew.rect.w, 1) << "the four buttons share the width";
  EXPECT_EQ(t.shop().calls.count("MyServices"), 1);
}

TEST_F(AddonWindowTest, RenewalDialogChoosesACycleAndCloses) {
  // The loading state is set by hand, so the test decides when the details are there. Until then
  // the button gives a toast and opens nothing.
  m().svc.forID = 7;  // loading, the answer not yet in
  m().svc.loading = true;
  Show();
  h->Click("db-续费套餐");
  EXPECT_EQ(m().toast, "正在读取套餐信息，请稍候");
  EXPECT_FALSE(h->Find("extra-renew-dialog"));
  m().svc.loading = false;
  m().svc.info = info;
  h->Frame();
  h->Click("db-续费套餐");
  Found dialog = h->Find("extra-renew-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_FLOAT_EQ(dialog.rect.w, 780);
  EXPECT_TRUE(h->FindByText("续费 标准版"));
  EXPECT_TRUE(h->FindByText("当前 3 台同时在线设备"));
  // Nothing was clicked yet: renewLeft itself wrote the default while working out the offer.
  EXPECT_EQ(m().extra.cycle, "m") << "the first visible cycle is stored as it is drawn";
  EXPECT_EQ(h->Find("cy-m").checked, std::optional<bool>(true));
  EXPECT_EQ(TextsOf(h->Find("spec-套餐流量")), "套餐流量|200 GB / 月");
  EXPECT_EQ(h->Find("amount").text, "25");
  h->Click("cy-q");
  // The click only stores the cycle; this frame draws the dialog with the new price.
  h->Frame();
  EXPECT_EQ(h->Find("cy-q").checked, std::optional<bool>(true));
  EXPECT_EQ(h->Find("amount").text, "68");
  h->Click("ob-取消");
  h->Frame();
  EXPECT_FALSE(h->Find("extra-renew-dialog"));
  EXPECT_TRUE(m().extra.kind.empty());
}

TEST_F(AddonWindowTest, CatalogueStatesKeepTheConfirmOff) {
  Show();
  arrive();
  // The service details are in, but the catalogue is put back to loading. The dialog opens all the
  // same, without options or amount, then passes through the error to the loaded state.
  m().buy.loaded = false;
  m().buy.loading = true;
  h->Click("db-加购设备");
  ASSERT_TRUE(h->Find("extra-devices-dialog"));
  EXPECT_EQ(h->Find("amount").text, "—");
  EXPECT_TRUE(h->Find("extra-devices-confirm").disabled);
  EXPECT_FALSE(h->Find("dev-d5"));
  m().buy.loading = false;
  m().buy.err = "服务器错误 (502)";
  h->Frame();
  EXPECT_TRUE(h->FindByText("服务器错误 (502)"));
  EXPECT_TRUE(h->Find("extra-devices-confirm").disabled);
  m().buy.err.clear();
  m().buy.loaded = true;
  h->Frame();
  // The service has three devices already, so five is the one larger option and becomes the
  // default.
  EXPECT_EQ(h->Find("dev-d5").checked, std::optional<bool>(true));
  EXPECT_EQ(h->Find("amount").text, "15");  // 10 a month more for 45 of 30 days
  EXPECT_FALSE(h->Find("extra-devices-confirm").disabled);
}

TEST_F(AddonWindowTest, ResetShowsNothingLeftWhenUsedExceedsTotal) {
  // Five GB over the total, set before Show so that the loaded details carry it.
  info.TrafficUsed = info.TrafficTotal + (5LL << 30);
  Show();
  arrive();
  h->Click("db-重置流量");
  ASSERT_TRUE(h->Find("extra-reset-dialog"));
  EXPECT_TRUE(h->FindByText("标准版 · 服务 ID 7"));
  EXPECT_EQ(TextsOf(h->Find("kv-当前剩余")), "当前剩余|0 B");
  EXPECT_EQ(TextsOf(h->Find("kv-本次重置费用")), "本次重置费用|¥8");
  EXPECT_EQ(h->Find("amount").text, "8");
}

TEST_F(AddonWindowTest, DeviceLimitDialogOpensTheUpgrade) {
  Show();
  arrive();
  // Four devices against a limit of three; the upgrade button must close this dialog and open the
  // add-on one.
  m().devLimit.open = true;
  m().devLimit.limit = 3;
  m().devLimit.used = 4;
  h->Frame();
  h->Click("abtn-升级套餐");
  h->Frame();
  EXPECT_FALSE(m().devLimit.open);
  ASSERT_TRUE(h->Find("extra-upgrade-dialog"));
  EXPECT_TRUE(h->FindByText("标准版 · 剩余 45 天"));
  EXPECT_EQ(h->Find("up-pro").checked, std::optional<bool>(true));
  Found max = h->Find("up-max");
  EXPECT_LT(max.opacity, 1) << "45 days are short of 2 months";
  EXPECT_EQ(TextsOf(max), "旗舰版|需剩余至少 2 个月，当前剩余 45 天");
  // A click on the refused target must not move the choice.
  h->Click("up-max");
  EXPECT_EQ(m().extra.target, "pro");
  // The monthly difference is 50 - 25 = 25, and 25 * 45 / 30 = 37.50.
  EXPECT_EQ(h->Find("amount").text, "87.50");  // 37.50 for the days left and one month of 50
}

TEST_F(AddonWindowTest, SignOutClosesTheDialog) {
  Show();
  arrive();
  h->Click("db-升级套餐");
  ASSERT_TRUE(h->Find("extra-upgrade-dialog"));
  m().ShowLogin("账户会话已过期，请重新登录");
  h->Frame();
  EXPECT_FALSE(h->Find("extra-upgrade-dialog"));
  EXPECT_TRUE(m().extra.kind.empty());
  // The details of another service close it too.
  m().ShowMain(*m().Service, m().Email);
  // Set by hand after signing in again, so the dialog can open without waiting for a load.
  m().svc.info = info;
  h->Frame();
  h->Click("db-升级套餐");
  ASSERT_TRUE(h->Find("extra-upgrade-dialog"));
  // Now the details are for service 7 and the service is 8, so the next frame finds no details and
  // resets the add-on.
  m().Service->ID = 8;
  h->Frame();
  EXPECT_FALSE(h->Find("extra-upgrade-dialog"));
  EXPECT_TRUE(m().extra.kind.empty());
}

}  // namespace
}  // namespace gui
