// The plan checkout: coupon texts and price lines as tables; the quote and the order on the model
// over the recording fakes, with the tasks run by hand.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/store/checkout.h"

namespace gui {
namespace {

TEST(CheckoutTexts, CouponAppliedShareOnlyForRealDiscounts) {
  struct Case {
    const char* list;
    const char* discount;
    std::string want;
  };
  const Case cases[] = {
      {"100.00", "15.00", "已使用优惠码，套餐费用打 8.5 折"},
      {"100", "20", "已使用优惠码，套餐费用打 8 折"},
      {"99", "10", "已使用优惠码，立减 ¥10"},
      {"100", "2.5", "已使用优惠码，立减 ¥2.50"},
      {"100", "100", "已使用优惠码，立减 ¥100"},
      {"1000", "0.01", "已使用优惠码，立减 ¥0.01"},  // 10 折 would be no discount
      {"100", "99.99", "已使用优惠码，立减 ¥99.99"},  // 0 折 would be a free plan
      {"100", "95", "已使用优惠码，套餐费用打 0.5 折"},
      {"0", "5", "已使用优惠码，立减 ¥5"},
      {"abc", "5", "已使用优惠码，立减 ¥5"},
      {"1e300", "5", "已使用优惠码，立减 ¥5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(couponAppliedText({"X", c.list, c.discount, ""}), c.want) << c.list << " " << c.discount;
  }
}

TEST(CheckoutTexts, CouponErrorsInTheUsersWords) {
  account::Plan p;
  auto cyc = [](std::string name) {
    account::Cycle c;
    c.UUID = name;
    c.Name = std::move(name);
    c.Visible = 1;
    return c;
  };
  p.Cycles = {cyc("年付"), cyc("半年付"), cyc("季付")};
  account::PlanDesc d{.Coupons = {{"仅限半年付与年付", "HALF"}, {"无周期", "NONE"}}};
  const std::string wrong = "该周期不能使用此优惠券";
  EXPECT_EQ(couponErrText("优惠券不存在", "X", &p, &d), "优惠码无效");
  EXPECT_EQ(couponErrText("优惠券码为空", "X", &p, &d), "优惠码无效");
  EXPECT_EQ(couponErrText(wrong, " half ", &p, &d), "这个优惠码只能用于半年付");
  EXPECT_EQ(couponErrText(wrong, "NONE", &p, &d), wrong);
  EXPECT_EQ(couponErrText(wrong, "OTHER", &p, &d), wrong);
  EXPECT_EQ(couponErrText(wrong, "HALF", nullptr, nullptr), wrong);
  EXPECT_EQ(couponErrText("服务器错误 (500)", "HALF", &p, &d), "服务器错误 (500)");
}

account::Plan plan() {
  account::Plan p;
  p.UUID = "std";
  p.Name = "标准版";
  account::Cycle m, q;
  m.UUID = "m";
  m.Name = "月付";
  m.Months = 1;
  m.Price = 25;
  m.Visible = 1;
  q = m;
  q.UUID = "q";
  q.Name = "季付";
  q.Months = 3;
  q.Price = 68;
  account::DeviceOption d3, d5;
  d3.UUID = "d3";
  d3.Devices = 3;
  d5.UUID = "d5";
  d5.Devices = 5;
  d5.Price = 2.5;
  d5.SortOrder = 1;
  p.Cycles = {m, q};
  p.Devices = {d3, d5};
  return p;
}

struct Checkout {
  testing::Harness t;
  std::deque<Task> tasks;
  Checkout() {
    t.m->Go = [this](Task task) { tasks.push_back(std::move(task)); };
    t.m->phase = Phase::Main;
    m().buy.plans = {plan()};
    m().buy.methods = {{.UUID = "alipay"}};
    m().openCheckout("", plan());
  }
  Model& m() { return *t.m; }
  void run(size_t i = 0) {
    Task task = std::move(tasks[i]);
    tasks.erase(tasks.begin() + long(i));
    task();
    t.posts.drain();
  }
};

TEST(CheckoutLines, PricesDevicesAndCoupon) {
  Checkout c;
  Model& m = c.m();
  EXPECT_EQ(m.buy.cycle, "m");
  EXPECT_EQ(m.buy.device, "d3");
  EXPECT_EQ(m.buy.payment, "alipay");
  auto lines = [&] {
    std::string out;
    checkoutPrice p = checkoutLines(m);
    for (const auto& l : p.lines) out += l.label + "=" + std::to_string(l.cents) + " ";
    return out + p.blocked;
  };
  EXPECT_EQ(lines(), "原价=2500 ");
  m.chooseCycle("q");
  m.chooseDevice("d5");
  EXPECT_EQ(lines(), "原价=6800 设备加购=750 ");
  m.buy.quote = account::Quote{"X", "75.50", "15.10", "60.40"};
  EXPECT_EQ(lines(), "原价=6800 设备加购=750 优惠码=-1510 ");
  m.buy.plans[0].Cycles[1].Price = -1;
  EXPECT_EQ(lines(), "原价=-100 设备加购=750 优惠码=-1510 价格有误，暂时无法下单");

  account::Cycle zero;
  account::DeviceOption d;
  d.Price = 3;
  EXPECT_EQ(deviceCents(zero, d), 300);  // a cycle of no months counts one
  zero.Months = int64_t(1) << 62;
  EXPECT_EQ(deviceCents(zero, d), std::numeric_limits<int64_t>::max());
}

TEST(CheckoutQuote, NewestAnswerWinsAndTheQuotedCodeIsOrdered) {
  Checkout c;
  Model& m = c.m();
  int calls = 0;
  std::string lastCode;
  // The fake records the call; each answer echoes the code it was asked for, with an empty Code
  // field as some services send.
  struct Shop : testing::FakeShop {
    std::function<internal::Result<account::Quote>(std::string_view)> quote;
    std::vector<account::OrderRequest> sent;
    internal::Result<account::Quote> QuoteCoupon(std::string_view code, std::string_view, std::string_view,
                                                 std::string_view) override {
      return quote(code);
    }
    internal::Result<account::Order> CreateOrder(const account::OrderRequest& r) override {
      sent.push_back(r);
      account::Order o;
      o.OutTradeNo = "N1";
      o.Status = "pending";
      return o;
    }
  };
  auto shop = std::make_shared<Shop>();
  shop->quote = [&](std::string_view code) -> internal::Result<account::Quote> {
    calls++;
    lastCode = std::string(code);
    if (code == "BAD") return internal::Fail("优惠券不存在");
    return account::Quote{"", "25.00", "5.00", "20.00"};
  };
  c.t.backend->shop = shop;

  m.buy.coupon = " OLD ";
  m.applyCoupon();
  m.buy.coupon = "NEW";
  m.applyCoupon();
  EXPECT_TRUE(m.buy.quoting);
  c.run(1);  // the newer answer first
  EXPECT_FALSE(m.buy.quoting);
  ASSERT_TRUE(m.buy.quote);
  c.run(0);  // the older one is dropped
  EXPECT_EQ(m.buy.quotedCode, "NEW");
  EXPECT_EQ(calls, 2);

  // Typing another code without applying it changes nothing in the order.
  m.buy.coupon = "TYPED";
  m.placeOrder();
  c.run();
  ASSERT_EQ(shop->sent.size(), 1u);
  EXPECT_EQ(shop->sent[0].CouponCode, "NEW");
  EXPECT_EQ(shop->sent[0].DeviceUUID, "d3");
  EXPECT_EQ(shop->sent[0].PaymentUUID, "alipay");
  EXPECT_FALSE(m.buy.checkout);
  ASSERT_TRUE(m.buy.order);
  EXPECT_EQ(m.buy.orderLabel, "标准版 · 月付");
  m.closeOrder();
  c.tasks.clear();

  // A device change drops the held quote and asks again; an answer for the old cycle is ignored.
  m.openCheckout("NEW", plan());
  m.applyCoupon();
  c.run();
  ASSERT_TRUE(m.buy.quote);
  m.chooseDevice("d5");
  EXPECT_FALSE(m.buy.quote);
  EXPECT_TRUE(m.buy.quoting);
  m.chooseCycle("q");
  EXPECT_FALSE(m.buy.quoting);
  c.run();
  EXPECT_FALSE(m.buy.quote);

  // Errors in the user's words; a blank code clears, even signed out.
  m.buy.coupon = "BAD";
  m.applyCoupon();
  c.run();
  EXPECT_EQ(m.buy.quoteErr, "优惠码无效");
  m.phase = Phase::SignedOut;
  m.page = Page::Buy;
  m.buy.coupon = "  ";
  m.applyCoupon();
  EXPECT_EQ(m.buy.quoteErr, "");
  EXPECT_NE(m.page, Page::Connect);
  m.buy.coupon = "NEW";
  m.applyCoupon();
  EXPECT_EQ(m.page, Page::Connect);
  EXPECT_EQ(m.auth.after, Page::Buy);
  EXPECT_TRUE(c.tasks.empty());
}

TEST(CheckoutOrder, RefusalsAndErrors) {
  Checkout c;
  Model& m = c.m();
  m.buy.device.clear();
  m.placeOrder();
  EXPECT_EQ(m.toast, "请选择同时在线设备数");
  EXPECT_TRUE(c.tasks.empty());
  m.buy.device = "d3";
  m.placeOrder();
  EXPECT_TRUE(m.buy.ordering);
  m.closeCheckout();
  EXPECT_TRUE(m.buy.checkout);  // not while ordering
  c.run();  // the fake refuses: not scripted
  EXPECT_FALSE(m.buy.ordering);
  EXPECT_TRUE(m.buy.checkout);
  EXPECT_NE(m.buy.orderErr, "");
  m.closeCheckout();
  EXPECT_FALSE(m.buy.checkout);
}

TEST(CheckoutReload, KeepsTheChoiceWhileOfferedAndDropsStaleLoads) {
  Checkout c;
  Model& m = c.m();
  account::Plan other = plan();
  other.UUID = "lite";
  std::vector<account::Plan> offered = {other, plan()};
  c.t.shop().plans = [&] { return offered; };
  m.openCheckout("", plan());
  m.chooseCycle("q");
  m.chooseDevice("d5");
  m.loadBuy();
  c.run();
  EXPECT_TRUE(m.buy.checkout);
  EXPECT_EQ(m.buy.plan, "std");
  EXPECT_EQ(m.buy.cycle, "q");
  EXPECT_EQ(m.buy.device, "d5");

  // Two loads: the older answer (offering both plans again) comes last and is dropped.
  m.loadBuy();
  offered = {other};
  m.loadBuy();
  c.run(1);
  EXPECT_FALSE(m.buy.loading);
  EXPECT_FALSE(m.buy.checkout);  // the plan left the catalogue
  EXPECT_EQ(m.buy.plan, "lite");
  m.openCheckout("", other);
  offered = {other, plan()};
  c.run(0);
  EXPECT_EQ(m.buy.plans.size(), 1u);
  EXPECT_TRUE(m.buy.checkout);
}

}  // namespace
}  // namespace gui
