// The add-ons on the signed-in service: the offers' prices and choices as tables, and the model's
// guards, details load and orders over the recording fakes.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/account/zone_test.h"
#include "gui/model/fake_test.h"

namespace gui {
namespace {

// Checks the add-on offers against tables of hand-computed cents, then drives the model over a
// fake shop that records the orders it is sent. The offer cases share the plans from catalogue and
// vary the service, the choice and the days left. In the model cases a request is made during the
// call, while its result waits in t.posts until drain or runOne delivers it; that gap is what lets
// a case change the service, press again or sign out in between.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Prices are in yuan, as the catalogue holds them, while the expected results are in cents.
account::Cycle cycle(std::string uuid, std::string name, int64_t months, double price, int64_t visible = 1) {
  account::Cycle c;
  c.UUID = std::move(uuid);
  c.Name = std::move(name);
  c.Months = months;
  c.Price = price;
  c.Visible = visible;
  return c;
}

// A count of 0 stands for unlimited devices.
account::DeviceOption option(std::string uuid, int64_t devices, double price, int64_t sort) {
  account::DeviceOption d;
  d.UUID = std::move(uuid);
  d.Devices = devices;
  d.Price = price;
  d.SortOrder = sort;
  return d;
}

// std (25 a month, 3 devices included, 5 and unlimited extra) upgrades to pro (50 a month) and, with
// two months left, to max (100 a month, 10 devices, no options); "gone" is not in the catalogue.
std::vector<account::Plan> catalogue() {
  account::Plan std_, pro, max;
  std_.UUID = "std";
  std_.Name = "标准版";
  // The yearly cycle is the hidden one, so two of the three can be offered for renewal.
  std_.Cycles = {cycle("m", "月付", 1, 25), cycle("q", "季付", 3, 68), cycle("y", "年付", 12, 200, 0)};
  // Listed against their sort order, so an offer that skipped sorting would show dU before d5.
  std_.Devices = {option("dU", 0, 30, 3), option("d5", 5, 10, 2), option("d3", 3, 0, 1)};
  // The second value is the number of 30-day months that must be left, so max needs 60 days.
  std_.UpgradeTargets = {{"pro", 0}, {"max", 2}, {"gone", 0}};
  pro.UUID = "pro";
  pro.Name = "专业版";
  pro.Cycles = {cycle("pm", "月付", 1, 50)};
  pro.Devices = {option("p3", 3, 0, 1), option("p5", 5, 12, 2)};
  max.UUID = "max";
  max.Name = "旗舰版";
  max.DeviceLimit = 10;
  max.Cycles = {cycle("xm", "月付", 1, 100)};
  return {std_, pro, max};
}

// The defaults pass all the guards of openExtra; a case changes only the field it is about.
account::MyService service(int64_t devices = 3) {
  account::MyService s;
  s.ID = 7;
  s.UUID = "svc-7";
  s.PlanName = "标准版";
  s.PlanUUID = "std";
  s.DeviceLimit = devices;
  s.EarlyReset = 1;
  s.EarlyResetPrice = 5;
  return s;
}

// Joins the lines as label=cents with a bar between them, so one comparison covers labels, amounts
// and order.
std::string lines(const std::vector<extraLine>& ls) {
  std::string out;
  for (const auto& l : ls) out += (out.empty() ? "" : "|") + l.label + "=" + std::to_string(l.cents);
  return out;
}

TEST(AddonOffers, RenewalByCycleAndDevices) {
  auto all = catalogue();
  auto halfCent = all;
  halfCent[0].Cycles[1].Price = 0.125;  // 12.5 cents: halves round away from zero
  halfCent[0].Devices[1].Price = 0.005;
  auto huge = all;
  // Months times the device price overflows, so the total has to stop at kMax.
  huge[0].Cycles[1].Months = kMax;
  struct Case {
    const char* name;
    const std::vector<account::Plan>* plans;
    std::string cycle;
    int64_t devices;
    std::string wantCycle, wantLines;
    int64_t wantFee;
  };
  // Totals are the cycle price plus months times the option's price: 6800 + 3 × 1000 = 9800 for
  // five devices and 6800 + 3 × 3000 = 15800 for unlimited. In the half-cent case 12.5 rounds to
  // 13 and 0.5 to 1, giving 13 + 3 × 1 = 16. The hidden yearly cycle falls back to the monthly
  // one, 2500 + 1000 = 3500.
  const Case cases[] = {
      {"first visible by default", &all, "", 3, "m", "套餐费用=2500", 0},
      {"quarter with 5 devices", &all, "q", 5, "q", "套餐费用=9800", 1000},
      {"hidden cycle falls back", &all, "y", 5, "m", "套餐费用=3500", 1000},
      {"count without option", &all, "q", 4, "q", "套餐费用=6800", 0},
      {"unlimited option", &all, "q", 0, "q", "套餐费用=15800", 3000},
      {"half cents", &halfCent, "q", 5, "q", "套餐费用=16", 1},
      {"huge months saturate", &huge, "q", 5, "q", "套餐费用=" + std::to_string(kMax), 1000},
  };
  for (const auto& c : cases) {
    renewOffer o = renewOfferFor(*c.plans, service(c.devices), c.cycle);
    EXPECT_EQ(o.cycle, c.wantCycle) << c.name;
    EXPECT_EQ(lines(o.lines), c.wantLines) << c.name;
    EXPECT_EQ(o.deviceFee, c.wantFee) << c.name;
    EXPECT_EQ(o.blocked, "") << c.name;
    // The hidden cycle must not be listed, even when it was the one asked for.
    EXPECT_EQ(o.cycles.size(), 2u) << c.name;
  }
}

TEST(AddonOffers, RenewalBlocked) {
  auto all = catalogue();
  account::MyService gone = service();
  gone.PlanUUID = "nope";
  renewOffer o = renewOfferFor(all, gone, "");
  EXPECT_EQ(o.blocked, "不能续费");
  EXPECT_TRUE(o.lines.empty());
  // With all cycles hidden the plan is still found, so the second reason is expected rather than
  // the first, even though "m" exists.
  for (auto& c : all[0].Cycles) c.Visible = 0;
  o = renewOfferFor(all, service(), "m");
  EXPECT_EQ(o.blocked, "没有续费周期");
  EXPECT_TRUE(o.lines.empty());
  EXPECT_EQ(o.cycle, "");
}

TEST(AddonOffers, ResetFee) {
  // 2.675 has no exact binary form but must still give 268, and 0.005 is half a cent, which rounds
  // up to 1. The largest price gives 10^17 cents, which still fits in int64.
  const std::pair<double, int64_t> cases[] = {{5, 500}, {2.675, 268}, {0.005, 1}, {1e15, 100000000000000000}};
  for (auto [yuan, cents] : cases) {
    account::MyService s = service();
    s.EarlyResetPrice = yuan;
    EXPECT_EQ(lines(resetOfferFor(s).lines), "本次重置费用=" + std::to_string(cents)) << yuan;
  }
}

TEST(AddonOffers, ExtraDevicesForTheDaysLeft) {
  auto all = catalogue();
  auto halfCent = all;
  halfCent[0].Devices[1].Price = 10.05;  // 1005 cents over 1 of 30 days: 33.5 → 34
  struct Case {
    const char* name;
    const std::vector<account::Plan>* plans;
    int64_t devices, remain;
    std::string device;
    std::string wantOptions, wantDevice, wantLines, wantBlocked;
  };
  // Options are written as UUID:cents:monthlyMore, or UUID:reason when they cannot be priced. With
  // 15 of 30 days left, 1000 cents a month cost 500 and 3000 cost 1500. From five devices only the
  // difference counts, 3000 - 1000 = 2000. For the huge remainder both options come to kMax / 30
  // despite their different prices, as a product capped at kMax and then divided by 30 does.
  const Case cases[] = {
      {"larger counts in sort order", &all, 3, 15, "", "d5:500:1000,dU:1500:3000", "d5", "设备加购=500", ""},
      {"chosen unlimited", &all, 3, 15, "dU", "d5:500:1000,dU:1500:3000", "dU", "设备加购=1500", ""},
      {"unknown choice falls back", &all, 3, 15, "zz", "d5:500:1000,dU:1500:3000", "d5", "设备加购=500", ""},
      {"only unlimited above 5", &all, 5, 30, "", "dU:2000:2000", "dU", "设备加购=2000", ""},
      {"half cents", &halfCent, 3, 1, "", "d5:34:1005,dU:100:3000", "d5", "设备加购=34", ""},
      {"expired", &all, 3, 0, "", "d5:服务已到期，请先续费,dU:服务已到期，请先续费", "d5", "", "服务已到期，请先续费"},
      {"count not sold", &all, 4, 30, "", "d5:当前设备数已不在售,dU:当前设备数已不在售", "d5", "", "当前设备数已不在售"},
      {"huge remain saturates", &all, 3, kMax, "", "d5:" + std::to_string(kMax / 30) + ":1000,dU:" +
                                                     std::to_string(kMax / 30) + ":3000",
       "d5", "设备加购=" + std::to_string(kMax / 30), ""},
  };
  for (const auto& c : cases) {
    devicesOffer o = devicesOfferFor(*c.plans, service(c.devices), c.device, c.remain);
    std::string got;
    for (const auto& d : o.options) {
      got += (got.empty() ? "" : ",") + d.option.UUID + ":" +
             (d.err.empty() ? std::to_string(d.cents) + ":" + std::to_string(d.monthlyMore) : d.err);
    }
    EXPECT_EQ(got, c.wantOptions) << c.name;
    EXPECT_EQ(o.device, c.wantDevice) << c.name;
    EXPECT_EQ(lines(o.lines), c.wantLines) << c.name;
    EXPECT_EQ(o.blocked, c.wantBlocked) << c.name;
  }
  account::MyService gone = service();
  gone.PlanUUID = "nope";
  EXPECT_EQ(devicesOfferFor(all, gone, "", 30).blocked, "没有更多设备数可选");
  // A limit of 0 is already unlimited, so no option counts as more.
  EXPECT_EQ(devicesOfferFor(all, service(0), "", 30).blocked, "没有更多设备数可选");
}

TEST(AddonOffers, UpgradeTargetsAndRemainingDays) {
  auto all = catalogue();
  struct Case {
    const char* name;
    int64_t devices, remain;
    std::string target, device;
    std::string wantChoices, wantTarget, wantDevice, wantOptions, wantLines, wantBlocked;
  };
  // Choices are written as target:gap+month. At 45 days pro costs (5000 - 2500) × 45 / 30 = 3750
  // plus a month of 5000. At 60 days max costs (10000 - 2500) × 2 = 15000 plus 10000. Moving from
  // the free option to p5 at 45 days adds 1200 × 45 / 30 + 1200 = 3000. Staying at five devices
  // adds only (1200 - 1000) × 45 / 30 = 300, and max, which has no options, takes off 1000 × 2 =
  // 2000.
  const Case cases[] = {
      {"45 days: max is dimmed", 3, 45, "", "", "pro:3750+5000,max:需剩余至少 2 个月，当前剩余 45 天", "pro", "p3",
       "p3,p5", "套餐升级费用=8750", ""},
      {"a dimmed target is not chosen", 3, 45, "max", "p5", "pro:3750+5000,max:需剩余至少 2 个月，当前剩余 45 天",
       "pro", "p3", "p3,p5", "套餐升级费用=8750", ""},
      {"more devices on the target", 3, 45, "pro", "p5", "pro:3750+5000,max:需剩余至少 2 个月，当前剩余 45 天", "pro",
       "p5", "p3,p5", "套餐升级费用=8750|设备加购=3000", ""},
      {"60 days offers max", 3, 60, "max", "p5", "pro:5000+5000,max:15000+10000", "max", "", "", "套餐升级费用=25000",
       ""},
      // A current option with a price and a target without options: its prorated price comes off.
      {"deduction of the current option", 5, 60, "max", "", "pro:5000+5000,max:15000+10000", "max", "", "",
       "套餐升级费用=25000|设备加购=-2000", ""},
      {"the same count keeps its difference only", 5, 45, "pro", "", "pro:3750+5000,max:需剩余至少 2 个月，当前剩余 45 天",
       "pro", "p5", "p5", "套餐升级费用=8750|设备加购=300", ""},
      {"expired", 3, 0, "", "", "pro:服务已到期，请先续费,max:需剩余至少 2 个月，当前剩余 0 天", "", "", "", "",
       "服务已到期，请先续费"},
  };
  for (const auto& c : cases) {
    upgradeOffer o = upgradeOfferFor(all, service(c.devices), c.target, c.device, c.remain);
    std::string got;
    for (const auto& ch : o.choices) {
      got += (got.empty() ? "" : ",") + ch.plan.UUID + ":" +
             (ch.err.empty() ? std::to_string(ch.quote.Gap) + "+" + std::to_string(ch.quote.Month) : ch.err);
    }
    EXPECT_EQ(got, c.wantChoices) << c.name;
    // A blocked offer has no chosen target, so its target and device are not compared.
    if (c.wantBlocked.empty()) {
      EXPECT_EQ(o.target, c.wantTarget) << c.name;
      EXPECT_EQ(o.device, c.wantDevice) << c.name;
    }
    std::string opts;
    for (const auto& u : o.options) opts += (opts.empty() ? "" : ",") + u.option.UUID;
    EXPECT_EQ(opts, c.wantOptions) << c.name;
    EXPECT_EQ(lines(o.lines), c.wantLines) << c.name;
    EXPECT_EQ(o.blocked, c.wantBlocked) << c.name;
  }
}

TEST(AddonOffers, UpgradeWithoutTargets) {
  auto all = catalogue();
  // The only target left needs 60 days, so at 45 nothing can be chosen and its reason becomes the
  // offer's.
  all[0].UpgradeTargets = {{"max", 2}};
  upgradeOffer o = upgradeOfferFor(all, service(), "", "", 45);
  EXPECT_EQ(o.chosen, -1);
  EXPECT_EQ(o.blocked, "需剩余至少 2 个月，当前剩余 45 天");
  // A target missing from the catalogue is not listed at all, which gives the general message
  // instead of a target's reason.
  all[0].UpgradeTargets = {{"gone", 0}};
  o = upgradeOfferFor(all, service(), "", "", 45);
  EXPECT_TRUE(o.choices.empty());
  EXPECT_EQ(o.blocked, "暂无可升级的套餐");
  // A target that has no monthly price is listed with its reason.
  all = catalogue();
  // Both name and months change, so that the plan has no cycle left that could pass for a monthly
  // one.
  all[1].Cycles[0].Name = "季付";
  all[1].Cycles[0].Months = 3;
  auto choices = upgradeChoices(all, service(), 90);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].err, "目标套餐没有月付价格");
  // A target that allows fewer devices than the service has.
  choices = upgradeChoices(all, service(20), 90);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].err, "设备数不能少于当前套餐");
  EXPECT_EQ(choices[1].err, "目标套餐的设备数不能少于当前套餐");
}

TEST(AddonOffers, FullTimeInLocalTime) {
  // Fixes the local zone for the case, so the expected text does not depend on the machine's
  // setting.
  testing::Zone zone("Asia/Shanghai");
  // 2026-03-09 00:05:00 UTC is 08:05 in Shanghai.
  EXPECT_EQ(fullTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 9) + std::chrono::minutes(5)),
            "2026/03/09 08:05");
}

// ---- The model over the fakes ----

// The fake shop with the add-on orders answered and their requests recorded.
class AddonShop : public testing::FakeShop {
 public:
  std::mutex mu;
  std::vector<std::string> asked;
  // Replaceable, so a case can turn the order into a failure; by default it is a pending order
  // with a QR code, which starts the payment poll.
  std::function<internal::Result<account::Order>()> answer = [] {
    account::Order o;
    o.OutTradeNo = "A1";
    o.Status = "pending";
    o.QRCode = "weixin://x";
    return internal::Result<account::Order>(o);
  };
  internal::Result<account::Order> CreateOrder(const account::OrderRequest& r) override {
    // The fields in brackets are ones an add-on may leave empty; the brackets keep an empty value
    // visible in the comparison. A renewal is expected to carry the service UUID but no device and
    // no coupon.
    note("CreateOrder " + r.PlanUUID + " " + r.CycleUUID + " [" + r.DeviceUUID + "] " + r.PaymentUUID + " " +
         (r.UseBalance ? "balance" : "-") + " [" + r.CouponCode + "] " + r.ServiceUUID);
    return answer();
  }
  internal::Result<account::Order> EarlyResetOrder(std::string_view svc, const account::ServiceOrderRequest& r) override {
    note("EarlyResetOrder " + std::string(svc) + " " + text(r));
    return answer();
  }
  internal::Result<account::Order> DeviceOrder(std::string_view svc, const account::ServiceOrderRequest& r) override {
    note("DeviceOrder " + std::string(svc) + " " + text(r));
    return answer();
  }
  internal::Result<account::Order> UpgradeOrder(std::string_view svc, const account::ServiceOrderRequest& r) override {
    note("UpgradeOrder " + std::string(svc) + " " + text(r));
    return answer();
  }

 private:
  static std::string text(const account::ServiceOrderRequest& r) {
    return "[" + r.PlanUUID + "] [" + r.DeviceUUID + "] " + r.PaymentUUID + " " + (r.UseBalance ? "balance" : "-");
  }
  void note(std::string s) {
    // Guards the list against requests noted from different threads.
    std::lock_guard lock(mu);
    asked.push_back(std::move(s));
  }
};

class AddonModel : public ::testing::Test {
 protected:
  AddonModel() {
    // The members declared below are already constructed when this body runs, so the shop can be
    // handed to the backend here.
    t.backend->shop = shop;
    m().phase = Phase::Main;
    backend::Service s;
    s.ID = 7;
    s.Name = "标准版";
    m().Service = s;
    account::PaymentMethod a, w;
    a.UUID = "alipay";
    a.Name = "支付宝";
    w.UUID = "wechat";
    w.Name = "微信支付";
    m().buy.methods = {a, w};
    m().buy.all = catalogue();
    // Marks the catalogue as present, so that openExtra starts no load of its own.
    m().buy.loaded = true;
    // The list is built on each call, so a later change to details shows in the next answer. The
    // other service comes first, so taking the first entry instead of matching the ID would fail.
    shop->myServices = [this] { return std::vector<account::MyService>{other(), details}; };
    // The payment poll's reads queue up without pausing; the tests run only the posts they mean to.
    m().buy.pollWait = [](std::chrono::milliseconds) {};
  }
  Model& m() { return *t.m; }
  static account::MyService other() {
    account::MyService o = service();
    // Only the ID and the plan name differ from the default service, which is enough to tell whose
    // details are shown.
    o.ID = 8;
    o.PlanName = "另一个";
    return o;
  }
  // The details loaded and in place.
  void loaded() {
    m().loadServiceInfo();
    t.posts.drain();
    // A fatal assertion in a helper ends only the helper; the calling case goes on after it.
    ASSERT_TRUE(m().serviceInfo());
  }

  testing::Harness t;
  std::shared_ptr<AddonShop> shop = std::make_shared<AddonShop>();
  account::MyService details = service();
};

TEST_F(AddonModel, DetailsBelongToTheChosenService) {
  m().loadServiceInfo();
  m().loadServiceInfo();  // a redraw while loading asks nothing more
  EXPECT_EQ(shop->calls.count("MyServices"), 1);
  // The request has been made, but its result is still waiting in the posts.
  EXPECT_FALSE(m().serviceInfo());
  t.posts.drain();
  ASSERT_TRUE(m().serviceInfo());
  EXPECT_EQ(m().serviceInfo()->PlanName, "标准版");
  m().loadServiceInfo();
  // Details that are already in place are not asked for again.
  EXPECT_EQ(shop->calls.count("MyServices"), 1);

  // Another service chosen: the details of the old one are never shown.
  m().Service->ID = 8;
  // The old details are still held in svc.info at this point; the ID check alone hides them.
  EXPECT_FALSE(m().serviceInfo());
  m().loadServiceInfo();
  t.posts.drain();
  EXPECT_EQ(m().serviceInfo()->PlanName, "另一个");

  // The service changes while a load runs: the answer only starts a load for the new one.
  m().Service->ID = 7;
  m().loadServiceInfo();
  m().Service->ID = 8;
  // svc.info may still hold the details of service 8 from the load before; without this reset the
  // last check would pass even if no new load had run.
  m().svc.info.reset();
  t.posts.drain();
  // One load each for 7, 8 and 7 again, and the fourth started by the dropped answer.
  EXPECT_EQ(shop->calls.count("MyServices"), 4);
  EXPECT_EQ(m().svc.forID, 8);
  ASSERT_TRUE(m().serviceInfo());

  // A paid order loads them again on the next ask.
  m().reloadServiceInfo();
  // reloadServiceInfo asks nothing itself; the count rises only with this call.
  m().loadServiceInfo();
  EXPECT_EQ(shop->calls.count("MyServices"), 5);
}

TEST_F(AddonModel, FailedLoadKeepsItsErrorAndRetriesOnTheNextPress) {
  shop->myServices = [] { return internal::Result<std::vector<account::MyService>>(internal::Fail("服务器错误 (502)")); };
  m().loadServiceInfo();
  t.posts.drain();
  EXPECT_EQ(m().svc.err, "服务器错误 (502)");
  EXPECT_EQ(m().toast, "读取套餐信息失败：服务器错误 (502)");
  // The failed load keeps forID at 7, so these calls return before reaching the shop.
  for (int i = 0; i < 5; i++) m().loadServiceInfo();  // redraws
  EXPECT_EQ(shop->calls.count("MyServices"), 1);

  shop->myServices = [this] { return std::vector<account::MyService>{details}; };
  m().openExtra("renew");
  // The message must quote the old error, which the retry clears right after the toast is set.
  EXPECT_EQ(m().toast, "读取套餐信息失败：服务器错误 (502)，正在重试");
  EXPECT_EQ(shop->calls.count("MyServices"), 2);
  // The press that retries does not open the dialog; the user presses again once the details are
  // in.
  EXPECT_TRUE(m().extra.kind.empty());
  t.posts.drain();
  EXPECT_EQ(m().svc.err, "");
  m().openExtra("renew");
  EXPECT_EQ(m().extra.kind, "renew");

  // A list without the service is a failure too, so the press asks again instead of waiting forever.
  m().Service->ID = 9;
  m().loadServiceInfo();
  t.posts.drain();
  EXPECT_EQ(m().svc.err, "没有找到当前套餐的信息");
  m().openExtra("renew");
  // The first failure, its retry, the load for service 9 and the retry of that one.
  EXPECT_EQ(shop->calls.count("MyServices"), 4);
}

TEST_F(AddonModel, PressBeforeTheDetailsArrive) {
  m().openExtra("renew");
  EXPECT_EQ(m().toast, "正在读取套餐信息，请稍候");
  EXPECT_TRUE(m().extra.kind.empty());
  EXPECT_EQ(shop->calls.count("MyServices"), 1);
  m().openExtra("renew");  // still loading: no second request
  EXPECT_EQ(shop->calls.count("MyServices"), 1);
  // The arriving details do not open the dialog by themselves, so a further press is needed.
  t.posts.drain();
  m().openExtra("renew");
  EXPECT_EQ(m().extra.kind, "renew");
}

TEST_F(AddonModel, GuardsByKind) {
  struct Case {
    const char* kind;
    std::function<void(account::MyService&)> change;
    std::string toast;
  };
  // Two cases set two refusal reasons at once, to fix which one is reported: the renewal block and
  // the unlimited device count both come before the missing plan UUID. An empty toast means that
  // the dialog opens.
  const Case cases[] = {
      {"renew", [](account::MyService& s) { s.RenewBlocked = 1, s.PlanUUID.clear(); }, "设备数不限制的套餐不再续费"},
      {"renew", [](account::MyService& s) { s.PlanUUID.clear(); }, "当前套餐已停售，不能续费"},
      {"reset", [](account::MyService& s) { s.EarlyReset = 0; }, "当前套餐不支持提前重置流量"},
      {"reset", [](account::MyService& s) { s.EarlyResetPrice = 0; }, "当前套餐不支持提前重置流量"},
      {"devices", [](account::MyService& s) { s.DeviceLimit = 0, s.PlanUUID.clear(); }, "当前套餐已不限设备数"},
      {"devices", [](account::MyService& s) { s.PlanUUID.clear(); }, "当前套餐不支持加购设备"},
      {"upgrade", [](account::MyService& s) { s.PlanUUID.clear(); }, "当前套餐不支持升级"},
      {"renew", [](account::MyService&) {}, ""},
      {"reset", [](account::MyService&) {}, ""},
      {"devices", [](account::MyService&) {}, ""},
      {"upgrade", [](account::MyService&) {}, ""},
  };
  for (const auto& c : cases) {
    account::MyService s = service();
    c.change(s);
    m().svc.info = s;
    // Together with the details written directly above, this matches the chosen service, so no
    // load starts.
    m().svc.forID = 7;
    resetExtra(m().extra);
    m().toast.clear();
    // The second method and the balance are set beforehand, so that the resets made on opening can
    // be seen.
    m().buy.payment = "wechat";
    m().buy.useBalance = true;
    m().openExtra(c.kind);
    EXPECT_EQ(m().toast, c.toast) << c.kind << " " << c.toast;
    EXPECT_EQ(m().extra.kind, c.toast.empty() ? c.kind : "") << c.kind << " " << c.toast;
    if (c.toast.empty()) {
      // Every add-on starts on the first method without the balance.
      EXPECT_EQ(m().buy.payment, "alipay") << c.kind;
      EXPECT_FALSE(m().buy.useBalance) << c.kind;
    }
  }
}

TEST_F(AddonModel, OrdersByKind) {
  loaded();
  m().buy.balance = "50";
  struct Case {
    const char* kind;
    std::string cycle, target, device;
    bool balance;
    std::string label, wantAsk, wantLabel;
  };
  // A renewal's label ends in the chosen cycle's name, the others in the service's plan name. The
  // upgrade to max sends an empty device, because that plan has no options.
  const Case cases[] = {
      {"renew", "q", "", "", false, "续费 标准版", "CreateOrder std q [] alipay - [] svc-7", "续费 标准版 · 季付"},
      {"reset", "", "", "", true, "提前重置流量", "EarlyResetOrder svc-7 [] [] alipay balance", "提前重置流量 · 标准版"},
      {"devices", "", "", "d5", false, "加购设备", "DeviceOrder svc-7 [] [d5] alipay -", "加购设备 · 标准版"},
      {"upgrade", "", "max", "", false, "升级套餐", "UpgradeOrder svc-7 [max] [] alipay -", "升级套餐 · 标准版"},
  };
  for (const auto& c : cases) {
    shop->asked.clear();
    // Ends the payment left by the previous case, so the order and poll checked below can only
    // come from this one.
    m().closeOrder();
    t.posts.drain();  // the ended poll's read is dropped
    m().openExtra(c.kind);
    ASSERT_EQ(m().extra.kind, c.kind);
    // Set after opening, because openExtra clears the previous choices.
    m().extra.cycle = c.cycle;
    m().extra.target = c.target;
    m().extra.device = c.device;
    m().buy.useBalance = c.balance;
    m().placeExtraOrder(c.label);
    EXPECT_TRUE(m().extra.ordering) << c.kind;
    m().closeExtra();  // refused while ordering
    EXPECT_EQ(m().extra.kind, c.kind);
    m().placeExtraOrder(c.label);  // a second press asks nothing
    // Delivers only the order's result. That starts the payment poll, whose reads queue behind it
    // and would be run by drain as well.
    ASSERT_TRUE(t.posts.runOne());
    // A single request shows that the second press was ignored while the first was running.
    ASSERT_EQ(shop->asked.size(), 1u) << c.kind;
    EXPECT_EQ(shop->asked[0], c.wantAsk);
    EXPECT_TRUE(m().extra.kind.empty()) << c.kind;
    ASSERT_TRUE(m().buy.order) << c.kind;
    EXPECT_EQ(m().buy.order->OutTradeNo, "A1");
    EXPECT_EQ(m().buy.orderLabel, c.wantLabel);
    EXPECT_TRUE(m().buy.polling) << c.kind;
  }
}

TEST_F(AddonModel, FailedOrderKeepsTheChoices) {
  loaded();
  // The session error is expected as a full sentence in extra.err, not as the raw error text.
  shop->answer = [] { return internal::Result<account::Order>(internal::Fail(account::ErrLoginExpired)); };
  m().openExtra("devices");
  m().extra.device = "dU";
  m().placeExtraOrder("加购设备");
  ASSERT_TRUE(t.posts.runOne());
  // The dialog stays open with ordering cleared, so the same choice can be sent again.
  EXPECT_EQ(m().extra.kind, "devices");
  EXPECT_EQ(m().extra.device, "dU");
  EXPECT_FALSE(m().extra.ordering);
  EXPECT_EQ(m().extra.err, "账户会话已过期，请退出后重新登录");
  EXPECT_FALSE(m().buy.order);
}

TEST_F(AddonModel, SignOutClosesTheDialogAndDropsItsOrder) {
  loaded();
  m().openExtra("reset");
  m().placeExtraOrder("提前重置流量");
  // The order has already been sent, but its result is still waiting in the posts.
  m().ShowLogin("");
  EXPECT_TRUE(m().extra.kind.empty());
  EXPECT_FALSE(m().extra.ordering);
  // The late result arrives now and must neither start a payment nor open the dialog again.
  t.posts.drain();
  EXPECT_FALSE(m().buy.order);
  EXPECT_FALSE(m().buy.polling);
  EXPECT_TRUE(m().extra.kind.empty());
}

TEST_F(AddonModel, OpeningLoadsTheCatalogueWhenMissing) {
  loaded();
  m().buy.loaded = false;
  m().openExtra("upgrade");
  // The dialog opens without waiting for the plans; the load runs alongside.
  EXPECT_EQ(shop->calls.count("Plans"), 1);
  m().closeExtra();
  m().buy.loading = true;
  m().openExtra("upgrade");
  // The catalogue is still missing, but a load in progress must not be doubled.
  EXPECT_EQ(shop->calls.count("Plans"), 1);
}

}  // namespace
}  // namespace gui
