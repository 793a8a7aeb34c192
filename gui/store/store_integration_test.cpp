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
#include "internal/json.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using internal::json::Value;

using testing::ServerBackend;

class StoreAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void TearDown() override { applyLook(false); }

  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "the development server did not start";
    http = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    auto client = std::make_shared<account::Client>(
        [this](std::string_view method, std::string_view path, const account::Body& body)
            -> internal::Result<account::Response> { return exchange(method, path, body); });
    auto in = testing::signInDemo(*client, token, true);
    ASSERT_TRUE(in) << in.error().Text();
    backend->client = client;

    t = std::make_unique<testing::Harness>(backend);
    // Tasks wait in a queue so that the test sees each step; the poll's pause is the test's turn.
    t->m->Go = [this](Task task) { tasks.push_back(std::move(task)); };
    t->m->buy.pollWait = [this](std::chrono::milliseconds) { waits++; };
    m().Look = "light";
    m().phase = Phase::Main;
    m().Email = "demo@vornapp.dev";
    ui::testing::Options o;
    o.width = 1180;
    o.height = 800;
    h = std::make_unique<ui::testing::Harness>([this](ui::Context& ctx) { rootView(m(), ctx); }, o);
    m().now = [this] { return h->Now(); };
    h->Frame();
  }

  // One request to the server, with the session's token once there is one.
  internal::Result<account::Response> exchange(std::string_view method, std::string_view path,
                                               const account::Body& body) {
    return testing::serverExchange(*http, token, method, path, body);
  }
  void control(const std::string& path, const std::string& json = "{}") {
    auto r = http->Post(path, json, "application/json");
    ASSERT_TRUE(r && r->status == 200) << path;
  }
  // Runs the tasks waiting now (not those they start), hands their results over, then draws.
  void settle() {
    std::deque<Task> now;
    now.swap(tasks);
    for (auto& task : now) task();
    t->posts.drain();
    h->Frame();
  }
  // The requests the server got for a path prefix, as "METHOD path body".
  std::vector<std::string> asked(const std::string& prefix) {
    auto r = http->Get("/dev/requests?path=" + prefix);
    std::vector<std::string> out;
    if (!r) return out;
    auto v = internal::json::Parse(r->body);
    if (!v || !v->IsArray()) return out;
    for (const auto& q : v->Items()) {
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
  Model& m() { return *t->m; }

  devkit::testing::DevServerChild server;
  std::unique_ptr<httplib::Client> http;
  std::string token;
  std::shared_ptr<ServerBackend> backend = std::make_shared<ServerBackend>();
  std::unique_ptr<testing::Harness> t;
  std::unique_ptr<ui::testing::Harness> h;
  std::deque<Task> tasks;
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

}  // namespace
}  // namespace gui
