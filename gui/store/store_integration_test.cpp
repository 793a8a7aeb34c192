// The store against the development account server: the real account client over HTTP on a free
// port, the buy page, the checkout with a coupon, the order and its payment in a harness window, with
// the server's control API marking orders paid or scripting their statuses.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "devkit/server/child_testing.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/server_test.h"
#include "gui/shell/view.h"
#include "gui/model/extra.h"
#include "internal/json.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using internal::json::Value;

using ui::testing::TextsOf;

class StoreAgainstServer : public testing::ServerTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    queueTasks();
    // The poll's pause is the test's turn.
    t->m->buy.pollWait = [this](std::chrono::milliseconds) { waits++; };
    openWindow(1180, 800);
  }

  // The requests the server got for a path prefix, as "METHOD path body".
  std::vector<std::string> asked(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& q : logged("path=" + prefix)) {
      out.push_back(std::string(q.Find("method")->Text()) + " " + std::string(q.Find("path")->Text()) + " " +
                    std::string(q.Find("body")->Text()));
    }
    return out;
  }
  std::string methodNamed(const std::string& name) {
    for (const auto& p : m().buy.methods)
      if (p.Name == name) return p.UUID;
    return "";
  }
  // The buy page loaded and the checkout of the first plan open, paying by the named method.
  void checkout(const std::string& method) {
    h->Click("rw-buy");
    settle();
    ASSERT_EQ(m().buy.err, "");
    ASSERT_FALSE(m().buy.plans.empty());
    plan = m().buy.plans.front();
    ASSERT_TRUE(h->Find("plan-" + plan.UUID));
    h->Click("buy-" + plan.UUID);
    ASSERT_TRUE(h->Find("buy-dialog"));
    h->Click("opm-" + methodNamed(method));
    ASSERT_EQ(m().buy.payment, methodNamed(method));
  }
  int waits = 0;
  account::Plan plan;
  Time now = Time(std::chrono::hours(24 * 20000));
};

TEST_F(StoreAgainstServer, BuyWithACouponByQRCodeUntilTheServerMarksItPaid) {
  checkout("微信支付");
  // An unknown code first, then a valid one.
  h->Click("coupon-toggle");
  m().buy.coupon = "NOPE";
  h->Click("coupon-apply");
  settle();
  EXPECT_EQ(h->Find("coupon-err").text, "优惠码无效");
  m().buy.coupon = " NEW2025 ";
  h->Click("coupon-apply");
  settle();
  ASSERT_TRUE(m().buy.quote) << m().buy.quoteErr;
  EXPECT_EQ(h->Find("coupon-ok").text, "已使用优惠码，套餐费用打 8 折");
  EXPECT_TRUE(h->Find("pl-优惠码"));

  h->Click("buy-confirm");
  settle();
  ASSERT_EQ(m().buy.orderErr, "");
  ASSERT_TRUE(m().buy.order);
  const std::string no = m().buy.order->OutTradeNo;
  EXPECT_FALSE(h->Find("buy-dialog"));
  EXPECT_TRUE(h->FindByText("扫码支付"));
  EXPECT_TRUE(h->Find("qr"));
  EXPECT_EQ(backend->calls.count("OpenURL"), 0);
  auto created = asked("/v1/user/orders");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].find("\"coupon_code\":\"NEW2025\""), std::string::npos) << created[0];

  settle();  // one read: still pending
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(m().buy.polling);
  EXPECT_TRUE(h->FindByText("等待支付…"));

  control("/dev/orders/" + no + "/pay");
  settle();
  EXPECT_FALSE(m().buy.order);
  EXPECT_EQ(m().buy.done, plan.Name + " · " + plan.VisibleCycles().front().Name);
  EXPECT_TRUE(h->FindByText("购买成功"));
  EXPECT_FALSE(m().buy.loaded);  // the catalogue loads again next time
  settle();                      // the app data refresh; no further read
  EXPECT_EQ(backend->calls.count("Refresh"), 1);
  EXPECT_EQ(asked("/v1/user/orders/" + no).size(), 2u);
  h->Click("abtn-返回首页");
  EXPECT_EQ(m().page, Page::Connect);
}

TEST_F(StoreAgainstServer, BrowserPaymentAndAnUnknownStatusWord) {
  checkout("支付宝");
  control("/dev/orders/next/script", R"({"statuses":["waiting","paid"]})");
  h->Click("buy-confirm");
  settle();
  ASSERT_TRUE(m().buy.order);
  const std::string no = m().buy.order->OutTradeNo;
  EXPECT_EQ(backend->calls.count("OpenURL http://127.0.0.1:" + std::to_string(server.Port()) + "/pay/" + no), 1);
  EXPECT_TRUE(h->FindByText("支付订单"));
  settle();
  EXPECT_EQ(m().buy.order->Status, "waiting");
  EXPECT_TRUE(m().buy.polling);
  EXPECT_FALSE(h->Find("btn-打开支付页面"));  // only while "pending"
  settle();
  EXPECT_TRUE(h->FindByText("购买成功"));
}

TEST_F(StoreAgainstServer, SignOutDuringThePollEndsItAndTheTimeLimitGivesUp) {
  checkout("支付宝");
  h->Click("buy-confirm");
  settle();
  ASSERT_TRUE(m().buy.order);
  const std::string no = m().buy.order->OutTradeNo;
  m().logout();
  settle();  // the read that was under way is dropped, and none follows
  settle();
  EXPECT_FALSE(m().buy.order);
  EXPECT_FALSE(h->Find("pay-dialog"));
  EXPECT_LE(asked("/v1/user/orders/" + no).size(), 1u);
  EXPECT_TRUE(tasks.empty());
}

TEST_F(StoreAgainstServer, ThePollGivesUpAfterItsLimitAndChecksAgainOnRequest) {
  m().buy.pollLimit = std::chrono::seconds(5);
  m().buy.pollWait = [this](std::chrono::milliseconds d) { now += d; };
  m().now = [this] { return now; };
  checkout("支付宝");
  h->Click("buy-confirm");
  settle();
  ASSERT_TRUE(m().buy.order);
  settle();
  EXPECT_TRUE(m().buy.polling);
  settle();
  EXPECT_FALSE(m().buy.polling);
  EXPECT_TRUE(h->FindByText("仍未确认付款"));
  control("/dev/orders/" + m().buy.order->OutTradeNo + "/pay");
  h->Click("btn-重新检查");
  settle();
  EXPECT_TRUE(h->FindByText("购买成功"));
}

// The add-ons on the demo account's first service (标准版, 3 devices, 213 days left) through the home
// card: each dialog's price is the server's amount for the order, and once the control API marks the
// order paid the service's details load again with its effect.
TEST_F(StoreAgainstServer, AddOnsOnTheServiceThroughTheHomeCard) {
  // The server counts the days left from its own clock.
  m().now = [] { return std::chrono::system_clock::now(); };
  backend::Service s;
  s.ID = 1001;
  s.Name = "标准版（年付）";
  s.Status = "active";
  m().Service = s;
  h->Frame();
  settle();  // the details the home card asked for
  ASSERT_TRUE(m().serviceInfo());
  EXPECT_EQ(TextsOf(h->Find("stat-同时在线设备")), "同时在线设备|3 台");
  const std::string std_ = "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e02", advanced = "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e03";

  struct Step {
    const char* button;
    const char* kind;
    std::string pick;  // a card to click first, empty for the default choice
    std::string path;  // the order request
    std::function<void(const account::MyService& before, const account::MyService& after)> effect;
  };
  const Step steps[] = {
      {"db-续费套餐", "renew", "cy-c0a1e7d2-11aa-4b3c-8d01-000000000203", "/v1/user/orders",
       [](const account::MyService& b, const account::MyService& a) {
         ASSERT_TRUE(a.ExpiredAt && b.ExpiredAt);
         EXPECT_GT(*a.ExpiredAt - *b.ExpiredAt, std::chrono::hours(24 * 88)) << "three months more";
       }},
      {"db-重置流量", "reset", "", "/v1/user/services/5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1001/early-reset",
       [](const account::MyService& b, const account::MyService& a) {
         EXPECT_GT(b.TrafficUsed, 0);
         EXPECT_EQ(a.TrafficUsed, 0);
       }},
      {"db-加购设备", "devices", "dev-d0b2f8e3-22bb-4c4d-9e02-000000000208",
       "/v1/user/services/5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1001/devices",
       [](const account::MyService&, const account::MyService& a) { EXPECT_EQ(a.DeviceLimit, 8); }},
      // 8 devices: the advanced plan's first allowed option is its 10 at 20 a month.
      {"db-升级套餐", "upgrade", "", "/v1/user/services/5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1001/upgrade",
       [&](const account::MyService&, const account::MyService& a) {
         EXPECT_EQ(a.PlanUUID, advanced);
         EXPECT_EQ(a.DeviceLimit, 10);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.kind);
    account::MyService before = *m().serviceInfo();
    ASSERT_EQ(before.PlanUUID, std_);
    h->Click(step.button);
    settle();  // the catalogue, the first time
    const std::string key = std::string("extra-") + step.kind;
    ASSERT_TRUE(h->Find(key + "-dialog")) << m().toast;
    if (!step.pick.empty()) {
      ASSERT_TRUE(h->Find(step.pick));
      h->Click(step.pick);
      h->Frame();
    }
    ASSERT_FALSE(h->Find(key + "-confirm").disabled);
    // The dialog's figure before the fee, as the settlement adds it up.
    int64_t remain = account::RemainDays(before.ExpiredAt, m().now());
    int64_t want = 0;
    if (std::string(step.kind) == "renew") want = renewOfferFor(m().buy.all, before, m().extra.cycle).lines[0].cents;
    if (std::string(step.kind) == "reset") want = resetOfferFor(before).lines[0].cents;
    if (std::string(step.kind) == "devices") want = devicesOfferFor(m().buy.all, before, m().extra.device, remain).lines[0].cents;
    if (std::string(step.kind) == "upgrade") {
      auto o = upgradeOfferFor(m().buy.all, before, m().extra.target, m().extra.device, remain);
      for (const auto& l : o.lines) want += l.cents;
      EXPECT_EQ(m().extra.target, advanced);
    }
    EXPECT_GT(want, 0);
    h->Click(key + "-confirm");
    settle();
    ASSERT_EQ(m().extra.err, "");
    ASSERT_TRUE(m().buy.order);
    EXPECT_FALSE(h->Find(key + "-dialog"));
    EXPECT_EQ(yuanCents(m().buy.order->Amount), want) << "the server prices the order as the dialog showed it";
    auto sent = asked(step.path);
    ASSERT_EQ(sent.size(), 1u);
    if (std::string(step.kind) == "renew") {
      EXPECT_NE(sent[0].find("\"service_uuid\":\"5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1001\""), std::string::npos) << sent[0];
    }
    control("/dev/orders/" + m().buy.order->OutTradeNo + "/pay");
    settle();  // the poll's read: paid
    EXPECT_FALSE(m().buy.done.empty());
    h->Click("abtn-返回首页");
    settle();  // the app data refresh, and the details the card asks for again
    settle();
    ASSERT_TRUE(m().serviceInfo());
    step.effect(before, *m().serviceInfo());
    http->Delete("/dev/requests");
  }
}

}  // namespace
}  // namespace gui
