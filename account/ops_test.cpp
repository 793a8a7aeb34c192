// Every operation's request (method, path, query, body byte for byte) and its 401 rule.
#include <gtest/gtest.h>

#include <functional>

#include "account/client.h"
#include "account/fake_test.h"

namespace account {
namespace {

using testing::Recorder;

// Drops the value of a result and keeps its error, with a default Error for success. Operations
// return results of different types; this gives them one return type, so that they fit the same
// std::function in Op.
template <typename R>
internal::Error errOf(const R& r) {
  return r ? internal::Error() : r.error();
}

// What the Unauthorized test expects of an operation when the service answers 401. Credential
// covers login, registration and the forgotten-password calls. ChangePassword also sends a
// password but follows Expired.
enum class On401 { Expired, Credential, NodeStats };

// One row of the table below. Rows are filled by position, so a new field belongs at the end with
// a default; rule is last for that reason, and a row that leaves it out gets Expired.
struct Op {
  const char* name;
  std::function<internal::Error(Client&)> call;
  const char* method;
  const char* path;
  const char* body;  // nullptr: no body
  On401 rule = On401::Expired;
};

// The table shared by the Requests and Unauthorized tests, built on the first call and kept for
// the whole run. The lambdas capture nothing and work on the Client they are given, so a row can
// be run again with a fresh client. Expected bodies are exact text: a change in key order or in
// which empty fields are left out breaks a row.
const std::vector<Op>& ops() {
  static const std::vector<Op> all = {
      {"Login", [](Client& c) { return errOf(c.Login("a@b.cn", "pw", "", "host", "windows", "", "1.1.26")); }, "POST",
       "/v1/app/login", R"({"email":"a@b.cn","password":"pw","device_name":"host","platform":"windows","app_version":"1.1.26"})",
       On401::Credential},
      {"Login all device keys", [](Client& c) { return errOf(c.Login("e", "p", "id", "n", "pf", "os", "v")); }, "POST",
       "/v1/app/login",
       R"({"email":"e","password":"p","device_id":"id","device_name":"n","platform":"pf","os_version":"os","app_version":"v"})",
       On401::Credential},
      {"Register", [](Client& c) { return errOf(c.Register("a@b.cn", "secret")); }, "POST", "/v1/register",
       R"({"email":"a@b.cn","password":"secret"})", On401::Credential},
      {"ForgotPassword", [](Client& c) { return errOf(c.ForgotPassword("a@b.cn")); }, "POST", "/v1/forgot-password",
       R"({"email":"a@b.cn"})", On401::Credential},
      {"ResetPassword", [](Client& c) { return errOf(c.ResetPassword("a@b.cn", "123456", "new")); }, "POST",
       "/v1/reset-password", R"({"code":"123456","email":"a@b.cn","password":"new"})", On401::Credential},
      {"ChangePassword", [](Client& c) { return errOf(c.ChangePassword("old", "new")); }, "POST", "/v1/user/password",
       R"({"current_password":"old","password":"new"})"},
      {"Services", [](Client& c) { return errOf(c.Services()); }, "GET", "/v1/app/services", nullptr},
      {"SelectService", [](Client& c) { return errOf(c.SelectService(7)); }, "POST", "/v1/app/session/service",
       R"({"service_id":7})"},
      {"Logout", [](Client& c) { return errOf(c.Logout()); }, "POST", "/v1/app/logout", nullptr},
      {"Devices", [](Client& c) { return errOf(c.Devices()); }, "GET", "/v1/app/sessions", nullptr},
      {"RevokeDevice", [](Client& c) { return errOf(c.RevokeDevice(42)); }, "DELETE", "/v1/app/sessions/42", nullptr},
      {"RevokeOtherDevices", [](Client& c) { return errOf(c.RevokeOtherDevices()); }, "POST",
       "/v1/app/sessions/revoke-others", nullptr},
      {"CheckVersion", [](Client& c) { return errOf(c.CheckVersion("windows", "x64", "1.1.26")); }, "GET",
       "/v1/app/version?arch=x64&platform=windows&version=1.1.26", nullptr},
      {"CheckVersion escapes", [](Client& c) { return errOf(c.CheckVersion("win 11", "x&y", "1.0+beta")); }, "GET",
       "/v1/app/version?arch=x%26y&platform=win+11&version=1.0%2Bbeta", nullptr},
      {"Affiliate", [](Client& c) { return errOf(c.Affiliate()); }, "GET", "/v1/user/affiliate", nullptr},
      {"Balance", [](Client& c) { return errOf(c.Balance()); }, "GET", "/v1/user/balance", nullptr},
      {"Withdrawals", [](Client& c) { return errOf(c.Withdrawals()); }, "GET", "/v1/user/withdrawals", nullptr},
      {"Withdraw without name", [](Client& c) { return errOf(c.Withdraw({"10.00", "usdt_trc20", "", "TXyz"})); },
       "POST", "/v1/user/withdrawals", R"({"amount":"10.00","method":"usdt_trc20","account":"TXyz"})"},
      {"Withdraw", [](Client& c) { return errOf(c.Withdraw({"10.00", "alipay", "张三", "a@b.cn"})); }, "POST",
       "/v1/user/withdrawals", R"({"amount":"10.00","method":"alipay","account_name":"张三","account":"a@b.cn"})"},
      {"InviteBase", [](Client& c) { return errOf(c.InviteBase()); }, "GET", "/v1/app/config", nullptr},
      {"Announcements", [](Client& c) { return errOf(c.Announcements()); }, "GET", "/v1/announcements", nullptr},
      {"Announcement", [](Client& c) { return errOf(c.Announcement(3)); }, "GET", "/v1/announcements/3", nullptr},
      {"Plans", [](Client& c) { return errOf(c.Plans()); }, "GET", "/v1/user/plans", nullptr},
      {"Categories", [](Client& c) { return errOf(c.Categories()); }, "GET", "/v1/plan-categories", nullptr},
      {"PaymentMethods", [](Client& c) { return errOf(c.PaymentMethods()); }, "GET", "/v1/user/payment-methods",
       nullptr},
      {"QuoteCoupon without device", [](Client& c) { return errOf(c.QuoteCoupon("SAVE10", "p1", "c1", "")); }, "POST",
       "/v1/user/coupons/quote", R"({"code":"SAVE10","cycle_uuid":"c1","plan_uuid":"p1"})"},
      {"QuoteCoupon", [](Client& c) { return errOf(c.QuoteCoupon("SAVE10", "p1", "c1", "d3")); }, "POST",
       "/v1/user/coupons/quote", R"({"code":"SAVE10","cycle_uuid":"c1","device_uuid":"d3","plan_uuid":"p1"})"},
      {"CreateOrder minimal", [](Client& c) {
         OrderRequest r;
         // With just these two fields set, the device, payment, coupon and service keys must be
         // missing from the body, while use_balance is sent as false.
         r.PlanUUID = "p1", r.CycleUUID = "c1";
         return errOf(c.CreateOrder(r));
       },
       "POST", "/v1/user/orders", R"({"plan_uuid":"p1","cycle_uuid":"c1","use_balance":false})"},
      {"CreateOrder full",
       [](Client& c) {
         // Filled by position in the order plan, cycle, device, payment, balance, coupon, service.
         // Reordering the text fields of OrderRequest would still compile and put values under the
         // wrong keys, which this row would show.
         return errOf(c.CreateOrder({"p1", "c1", "d1", "pay", true, "SAVE", "svc-1"}));
       },
       "POST", "/v1/user/orders",
       R"({"plan_uuid":"p1","cycle_uuid":"c1","device_uuid":"d1","payment_uuid":"pay","use_balance":true,"coupon_code":"SAVE","service_uuid":"svc-1"})"},
      {"MyServices", [](Client& c) { return errOf(c.MyServices()); }, "GET", "/v1/user/my-services", nullptr},
      {"EarlyResetOrder", [](Client& c) { return errOf(c.EarlyResetOrder("svc/1", {})); }, "POST",
       "/v1/user/services/svc%2F1/early-reset", R"({"use_balance":false})"},
      {"DeviceOrder",
       [](Client& c) { return errOf(c.DeviceOrder("u-1", {"", "d1", "pay", true})); },
       "POST", "/v1/user/services/u-1/devices", R"({"device_uuid":"d1","payment_uuid":"pay","use_balance":true})"},
      {"UpgradeOrder", [](Client& c) { return errOf(c.UpgradeOrder("u 1;x", {"p2", "", "", false})); }, "POST",
       "/v1/user/services/u%201%3Bx/upgrade", R"({"plan_uuid":"p2","use_balance":false})"},
      {"Order", [](Client& c) { return errOf(c.Order("NO#1?x=%")); }, "GET", "/v1/user/orders/NO%231%3Fx=%25", nullptr},
      {"Orders", [](Client& c) { return errOf(c.Orders(2, 20)); }, "GET", "/v1/user/orders?page=2&page_size=20",
       nullptr},
      {"Recharge", [](Client& c) { return errOf(c.Recharge("50.00", "pay-1")); }, "POST", "/v1/user/recharge",
       R"({"amount":"50.00","payment_uuid":"pay-1"})"},
      {"NodeStats", [](Client& c) { return errOf(c.NodeStats()); }, "GET", "/v1/node-stats", nullptr, On401::NodeStats},
      {"UnlockData", [](Client& c) { return errOf(c.UnlockData()); }, "GET", "/v1/unlock-data/app.json", nullptr},
      {"ValueServices", [](Client& c) { return errOf(c.ValueServices()); }, "GET", "/v1/app/config", nullptr},
      {"VasProducts", [](Client& c) { return errOf(c.VasProducts(3)); }, "GET", "/v1/user/vas/3/products", nullptr},
      {"CreateVasOrder",
       [](Client& c) {
         VasOrderRequest req;
         // The first line has no options, so its "options" key is left out. The second gives zone
         // before bandwidth, yet the body must list bandwidth first. Unlike in CreateOrder, an
         // empty payment_uuid is still sent here.
         req.Lines = {{"hk-1", 2, {}}, {"jp-2", 1, {{"zone", "a"}, {"bandwidth", "100"}}}};
         return errOf(c.CreateVasOrder(3, req));
       },
       "POST", "/v1/user/vas/3/orders",
       R"({"lines":[{"sku":"hk-1","quantity":2},{"sku":"jp-2","quantity":1,"options":{"bandwidth":"100","zone":"a"}}],"payment_uuid":"","use_balance":false})"},
      {"VasItemOffers", [](Client& c) { return errOf(c.VasItemOffers(3, 9, "renew")); }, "GET",
       "/v1/user/vas/3/items/9/offers?action=renew", nullptr},
      {"VasItemOffers escapes the action", [](Client& c) { return errOf(c.VasItemOffers(3, 9, "renew&item=1 x")); },
       "GET", "/v1/user/vas/3/items/9/offers?action=renew%26item%3D1+x", nullptr},
      {"CreateVasItemOrder",
       [](Client& c) { return errOf(c.CreateVasItemOrder(3, 18446744073709551615u, {"upgrade", "200m", "pay", true})); },
       "POST", "/v1/user/vas/3/items/18446744073709551615/orders",
       R"({"action":"upgrade","choice":"200m","payment_uuid":"pay","use_balance":true})"},
  };
  return all;
}

TEST(Operations, Requests) {
  for (const auto& op : ops()) {
    // A new recorder for each operation, so that the count of sent requests below belongs to this
    // call alone.
    Recorder rec;
    Client c = rec.client();
    // The result is ignored: no reply has been set up, and this test looks at the request alone.
    op.call(c);
    // Exactly one request, so neither a silent retry nor an extra call passes. It has to be an
    // ASSERT because the lines below index sent[0].
    ASSERT_EQ(rec.sent.size(), 1u) << op.name;
    EXPECT_EQ(rec.sent[0].method, op.method) << op.name;
    EXPECT_EQ(rec.sent[0].path, op.path) << op.name;
    // Checked apart from the text, because a request with an empty body and one with no body at
    // all would otherwise look the same.
    EXPECT_EQ(rec.sent[0].hasBody, op.body != nullptr) << op.name;
    // The guard is needed: comparing a std::string with a null const char* is undefined behaviour.
    if (op.body) {
      EXPECT_EQ(rec.sent[0].body, op.body) << op.name;
    }
  }
}

TEST(Operations, Unauthorized) {
  // Runs the whole table twice, once with a message from the service and once with an empty body,
  // to show which rules pass the message on and which replace it.
  for (const char* body : {R"({"message":"账号或密码不对"})", ""}) {
    for (const auto& op : ops()) {
      Recorder rec;
      rec.Answer(401, body);
      Client c = rec.client();
      internal::Error err = op.call(c);
      ASSERT_FALSE(err.Empty()) << op.name;
      switch (op.rule) {
        case On401::Expired:
          // The service's own message must not appear here: an expired login reads the same with
          // either body.
          EXPECT_EQ(err.Text(), "登录已失效，请重新登录") << op.name;
          // The error has to match both sentinels, so that a caller may test for the narrow
          // ErrLoginExpired or for ErrSession.
          EXPECT_TRUE(internal::Is(err, ErrLoginExpired)) << op.name;
          EXPECT_TRUE(internal::Is(err, ErrSession)) << op.name;
          break;
        case On401::Credential:
          // *body is the first character, which is zero for the empty text. So the service's
          // message is expected when there is one, and the built-in text otherwise.
          EXPECT_EQ(err.Text(), *body ? "账号或密码不对" : "邮箱或密码错误") << op.name;
          // A refused password is not the end of a session, so callers that react to
          // ErrLoginExpired must not be triggered by it.
          EXPECT_FALSE(internal::Is(err, ErrLoginExpired)) << op.name;
          break;
        case On401::NodeStats:
          // Node statistics have their own text for a 401, again whatever the service said, and
          // the failure must not pass for an expired login.
          EXPECT_EQ(err.Text(), "节点状态暂时无法获取") << op.name;
          EXPECT_FALSE(internal::Is(err, ErrLoginExpired)) << op.name;
          break;
      }
    }
  }
}

TEST(Operations, UnsafePathSegmentsAreNotSent) {
  // An empty segment would leave the path ending in a slash, and "." and ".." have a special
  // meaning in URL paths, so escaping alone would not keep them as plain names.
  for (const char* bad : {"", ".", ".."}) {
    Recorder rec;
    Client c = rec.client();
    auto o = c.Order(bad);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().Text(), "订单号无效");
    // The three calls all run while the list is built, before the first check. They must refuse
    // the identifier with the same text, which differs from the one for an order number.
    for (auto r : {c.EarlyResetOrder(bad, {}), c.DeviceOrder(bad, {}), c.UpgradeOrder(bad, {})}) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), "服务标识无效");
    }
    // Covers the four calls above: the refusal has to come before anything is sent, not from a
    // reply.
    EXPECT_TRUE(rec.sent.empty()) << bad;
  }
  // Dots inside a segment are an ordinary number.
  Recorder rec;
  Client c = rec.client();
  (void)c.Order("...");
  (void)c.Order("a..b");
  // Both calls must get through, which shows that the check compares the whole segment instead of
  // searching it for dots.
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[0].path, "/v1/user/orders/...");
}

// Covers a good login, then replies with HTTP status 200 that must still fail. The client and
// recorder are shared, so each Answer has to be set before the call it is meant for.
TEST(Replies, Login) {
  Recorder rec;
  Client c = rec.client();
  rec.Answer(200, R"({"code":0,"data":{"token":"tok","my_services":[{"id":3,"status":"Active","service_name":"标准版","next_due_date":"2026-04-01"}],"service_id":3}})");
  auto l = c.Login("a@b.cn", "pw", "", "", "", "", "");
  ASSERT_TRUE(l) << l.error().Text();
  EXPECT_EQ(l->Token, "tok");
  EXPECT_EQ(l->ServiceID, 3);
  ASSERT_EQ(l->Services.size(), 1u);
  EXPECT_EQ(l->Services[0].Name, "标准版");

  // Three ways for the session to be missing: an empty token, no data, and null data. They must
  // all give the same error, since a login without a token is of no use to the caller.
  for (const char* body : {R"({"code":0,"data":{"token":""}})", R"({"code":0})", R"({"code":0,"data":null})"}) {
    rec.Answer(200, body);
    auto r = c.Login("a@b.cn", "pw", "", "", "", "", "");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().Text(), "登录失败：没有返回会话");
  }
  // A non-zero code makes the call fail in spite of status 200, and the service's message becomes
  // the error text.
  rec.Answer(200, R"({"code":1001,"message":"账户已停用"})");
  EXPECT_EQ(c.Login("a", "b", "", "", "", "", "").error().Text(), "账户已停用");
}

TEST(Replies, ServicesAndOrders) {
  Recorder rec;
  Client c = rec.client();
  // This reply has no "code", which must count as success. The first service has nothing but an
  // id, so missing fields must not fail the reading either.
  rec.Answer(200, R"({"data":{"my_services":[{"id":1},{"id":2,"status":"suspended"}],"service_id":2}})");
  auto s = c.Services();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Services.size(), 2u);
  EXPECT_EQ(s->ServiceID, 2);

  rec.Answer(200, R"({"data":{"items":[{"out_trade_no":"A1","created_at":"2026-01-02T03:04:05Z"}],"meta":{"total":31,"page":2}}})");
  auto o = c.Orders(2, 10);
  ASSERT_TRUE(o) << o.error().Text();
  // Total comes from "meta" and is independent of the items received: 31 orders in all, one of
  // them in this reply.
  EXPECT_EQ(o->Total, 31);
  EXPECT_EQ(o->Items[0].OutTradeNo, "A1");
}

TEST(Replies, InviteBase) {
  struct Case {
    const char* data;
    const char* base;  // nullptr: error err
    const char* err = "";
  } cases[] = {
      {R"({"affiliate_domain":"   ","site_url":"www.example.com//"})", "https://www.example.com"},
      {R"({"affiliate_domain":" http://aff.example/ ","site_url":"x"})", "http://aff.example"},
      {R"({"affiliate_domain":"aff.example"})", "https://aff.example"},
      {R"({"affiliate_domain":42,"site_url":null})", nullptr, "未配置推广域名"},
      {R"({"affiliate_domain":{"a":1},"site_url":"site.example"})", "https://site.example"},
      {R"({})", nullptr, "未配置推广域名"},
      {"null", nullptr, "未配置推广域名"},
      {"[1]", nullptr, "响应格式错误：data: an object expected, got a list"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.Answer(200, std::string(R"({"code":0,"data":)") + c.data + "}");
    auto r = rec.client().InviteBase();
    // The null base picks the error branch, so a row sets either base or err.
    if (c.base) {
      ASSERT_TRUE(r) << c.data << ": " << r.error().Text();
      EXPECT_EQ(*r, c.base);
    } else {
      ASSERT_FALSE(r) << c.data;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
  // On a failed request the service's message must come through instead of the text for a missing
  // domain.
  Recorder rec;
  rec.Answer(500, R"({"message":"配置读取失败"})");
  EXPECT_EQ(rec.client().InviteBase().error().Text(), "配置读取失败");
}

TEST(Replies, ValueServices) {
  Recorder rec;
  Client c = rec.client();
  rec.Answer(200, R"({"data":{"site_url":"x"}})");
  auto v = c.ValueServices();
  ASSERT_TRUE(v) << v.error().Text();
  // A config without "value_services" means that none are offered, so the result is an empty list
  // and not an error.
  EXPECT_TRUE(v->empty());
  rec.Answer(200, R"({"data":{"value_services":[{"id":4,"name":"专线","plugin":"dediip","buy_notice":{"title":"须知","ok":"同意"}},{"id":5,"buy_notice":null}]}})");
  v = c.ValueServices();
  ASSERT_TRUE(v) << v.error().Text();
  ASSERT_EQ(v->size(), 2u);
  EXPECT_EQ((*v)[0].BuyNotice->OK, "同意");
  // A null notice must leave the optional empty, so callers can tell "no notice" from one whose
  // fields are blank.
  EXPECT_FALSE((*v)[1].BuyNotice);
  // A negative id is refused, and one bad entry fails the whole list.
  rec.Answer(200, R"({"data":{"value_services":[{"id":-4}]}})");
  EXPECT_FALSE(c.ValueServices());
}

// The Period rows cover the joined form, a name that already holds the length, an empty name,
// counts of 0 and -1, and units that are not recognised, such as "year" and the capitalised
// "Month".
TEST(Records, PeriodAndVisibleCycles) {
  struct Case {
    const char* name;
    int64_t days;
    const char* unit;
    const char* period;
  } cases[] = {
      {"年付", 12, "month", "年付 · 12 个月"},
      {" 12 个月套餐 ", 12, "month", "12 个月"},
      {"", 30, "day", "30 天"},
      {"  月付 ", 0, "month", "月付"},
      {" 月付", 1, "year", "月付"},
      {"月付", 1, "Month", "月付"},
      {"包月", -1, "day", "包月"},
  };
  for (const auto& c : cases) {
    OrderHistory h;
    h.CycleName = c.name, h.CycleDays = c.days, h.CycleUnit = c.unit;
    EXPECT_EQ(h.Period(), c.period) << c.name << " " << c.days << " " << c.unit;
  }
  Plan p;
  // The 2 is there to tell a comparison with 1 from a test for non-zero.
  for (int64_t v : {1, 0, 2, 1}) {
    Cycle cy;
    cy.Visible = v;
    // The size before the push is the index of this cycle, so the names run "0" to "3" and the
    // expected "0", "3" shows both the choice and the order.
    cy.UUID = std::to_string(p.Cycles.size());
    p.Cycles.push_back(cy);
  }
  std::vector<std::string> got;
  for (const auto& cy : p.VisibleCycles()) got.push_back(cy.UUID);
  EXPECT_EQ(got, (std::vector<std::string>{"0", "3"}));
}

}  // namespace
}  // namespace account
