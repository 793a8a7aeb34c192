// Paying an order: the fee texts, amounts, pay addresses and the settlement as tables; the payment
// start and the status poll on the model over the recording fakes, with the tasks run by hand.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/store/pay.h"

namespace gui {
namespace {

// The uuid doubles as the name, so settle() can find the method through buy.payment and a failed
// check can print which case it was.
account::PaymentMethod method(std::string uuid, std::string type, double value) {
  account::PaymentMethod p;
  p.UUID = uuid;
  p.Name = uuid;
  p.FeeType = std::move(type);
  p.FeeValue = value;
  return p;
}

TEST(PayTexts, FeesAndYuan) {
  struct Case {
    account::PaymentMethod m;
    std::string label, line;
  };
  // A zero, a negative and an unknown fee type all give an empty label. The line label carries the
  // rate only for a positive percentage; a fixed fee keeps the plain wording.
  const Case cases[] = {
      {method("a", "percent", 0.6), "手续费 0.6%", "手续费（0.6%）"},
      {method("b", "fixed", 1), "手续费 ¥1.00", "手续费"},
      {method("c", "percent", 0), "", "手续费"},
      {method("d", "fixed", -2), "", "手续费"},
      {method("e", "other", 3), "", "手续费"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feeLabel(c.m), c.label) << c.m.UUID;
    EXPECT_EQ(feeLineLabel(c.m), c.line) << c.m.UUID;
  }
  EXPECT_EQ(feeLineLabel(std::nullopt), "手续费");

  struct Y {
    double v;
    std::string want;
  };
  // 2.675 is stored slightly below its decimal value, and the text must still round up to 2.68.
  // 1e300 is far outside the cents range and must stop at the largest int64_t, 9223372036854775807
  // cents, instead of overflowing in the conversion.
  for (const auto& y : std::vector<Y>{{1, "1.00"}, {0.6, "0.60"}, {2.675, "2.68"}, {-0.5, "-0.50"}, {0, "0.00"},
                                       {1e300, "92233720368547758.07"}}) {
    EXPECT_EQ(yuan(y.v), y.want) << y.v;
  }
}

TEST(PayTexts, OnlyWebAddressesWithAHostOpen) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18080/pay/A1", true},
      {"https://pay.example.com/p?x=1", true},
      {"HTTPS://Pay.Example.com", true},
      {"https://user@pay.example.com/", true},
      {"https://[::1]:8443/pay", true},
      {"file:///etc/passwd", false},
      {"\\\\server\\share\\run.exe", false},
      {"//pay.example.com/x", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:80/x", false},
      {"https://user@/x", false},
      {"https://a.example.com/x y", false},
      {"https://a.example.com/\"x", false},
      {"calc.exe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safePayURL(c.url), c.ok) << c.url;
}

TEST(PaySettlement, SumBalanceFeeAndTotal) {
  testing::Harness t;
  Model& m = *t.m;
  // The cases also name a method "none", which is left out here on purpose to reach the path where
  // no method matches.
  m.buy.methods = {method("pct", "percent", 0.6), method("fix", "fixed", 1)};
  struct Case {
    const char* name;
    std::vector<priceLine> lines;
    std::string balance;
    bool use;
    std::string payment;
    settled want;
  };
  const int64_t big = std::numeric_limits<int64_t>::max();
  // First case: 1000 - 200 = 800, a balance of 3.00 covers 300, 0.6% of the remaining 500 is 3,
  // and 500 + 3 = 503. The fee is taken after the balance, so a balance that covers everything
  // also drops a fixed fee. In the clamped case 100 - 300 = -200 becomes 0 and raises the flag.
  // Adding the two largest values directly would overflow a signed integer, which is undefined
  // behaviour, so the sum has to stop at the maximum.
  const Case cases[] = {
      {"coupon and balance, fee on the rest", {{"套餐", 1000}, {"优惠", -200}}, "3.00", true, "pct",
       {800, 300, 3, 503, false}},
      {"the box off uses nothing", {{"套餐", 1000}}, "3.00", false, "pct", {1000, 0, 6, 1006, false}},
      {"percent rounds half up", {{"套餐", 12345}}, "", true, "pct", {12345, 0, 74, 12419, false}},
      {"balance pays all: no fee", {{"套餐", 500}}, "9.99", true, "fix", {500, 500, 0, 0, false}},
      {"fixed fee while something is left", {{"套餐", 500}}, "", true, "fix", {500, 0, 100, 600, false}},
      {"unknown method: no fee", {{"套餐", 500}}, "", false, "none", {500, 0, 0, 500, false}},
      {"a negative balance is no deduction", {{"套餐", 500}}, "-3", true, "none", {500, 0, 0, 500, false}},
      {"a balance that is no number counts 0", {{"套餐", 500}}, "abc", true, "none", {500, 0, 0, 500, false}},
      {"a negative sum is clamped and blocks", {{"套餐", 100}, {"优惠", -300}}, "5", true, "fix",
       {0, 0, 0, 0, true}},
      {"sums saturate", {{"甲", big}, {"乙", big}}, "", false, "none", {big, 0, 0, big, false}},
  };
  for (const auto& c : cases) {
    // settle() takes only the price lines as an argument; balance, checkbox and method come from
    // the model, so every case sets all three and nothing leaks in from the one before.
    m.buy.balance = c.balance;
    m.buy.useBalance = c.use;
    m.buy.payment = c.payment;
    settled s = settle(m, c.lines);
    EXPECT_EQ(s.sum, c.want.sum) << c.name;
    EXPECT_EQ(s.used, c.want.used) << c.name;
    EXPECT_EQ(s.fee, c.want.fee) << c.name;
    EXPECT_EQ(s.total, c.want.total) << c.name;
    EXPECT_EQ(s.negative, c.want.negative) << c.name;
  }
  // Surrounding blanks are ignored and half a cent rounds up. A value too large for cents counts
  // as 0 here, whereas yuan() caps it.
  m.buy.balance = " 12.345 ";
  EXPECT_EQ(m.balanceCents(), 1235);
  m.buy.balance = "1e300";
  EXPECT_EQ(m.balanceCents(), 0);
}

// Each order gets its own loopback web address built from its number, one that startPayment()
// accepts for opening.
account::Order order(std::string no, std::string status = "pending") {
  account::Order o;
  o.OutTradeNo = std::move(no);
  o.PlanName = "标准版";
  o.Status = std::move(status);
  o.PayURL = "http://127.0.0.1:1/pay/" + o.OutTradeNo;
  return o;
}

// The model with its tasks held for the test to run one by one, and the poll's pauses counted.
struct Poll {
  testing::Harness t;
  std::deque<Task> tasks;
  int waits = 0;
  Poll() {
    // Both hooks capture this, so a Poll has to stay where it was constructed. Queuing the tasks
    // instead of running them lets a test act between the start of a payment and its first read.
    t.m->Go = [this](Task task) { tasks.push_back(std::move(task)); };
    // The pause returns at once, so no test really waits; it only checks the three-second interval
    // and counts.
    t.m->buy.pollWait = [this](std::chrono::milliseconds d) {
      EXPECT_EQ(d, std::chrono::milliseconds(3000));
      waits++;
    };
  }
  Model& m() { return *t.m; }
  // Runs the oldest task and hands its result to the model.
  void step() {
    ASSERT_FALSE(tasks.empty());
    // The task leaves the queue before it runs, so afterwards the queue holds just the follow-up
    // work, and an empty queue proves that the poll has ended.
    Task task = std::move(tasks.front());
    tasks.pop_front();
    task();
    // A task posts its result instead of applying it; without draining, the checks after step()
    // would still see the old state.
    t.posts.drain();
  }
  // Drops the tasks that only refresh the app data.
  void runAll() {
    while (!tasks.empty()) step();
  }
};

TEST(PayFlow, StartOpensTheBrowserOnlyForSafeAddressesWithoutQR) {
  struct Case {
    const char* name;
    std::string qr, url, status;
    bool opens, polls, done;
  };
  // An order that is already paid neither opens a page nor polls. A refused address suppresses
  // only the opening: the poll still starts, and the order stays on screen.
  const Case cases[] = {
      {"pay page in the browser", "", "http://127.0.0.1:1/pay/A", "pending", true, true, false},
      {"QR code instead of the browser", "weixin://x", "http://127.0.0.1:1/pay/A", "pending", false, true, false},
      {"a file address never opens", "", "file:///bin/sh", "pending", false, true, false},
      {"already paid: straight to the success dialog", "", "http://127.0.0.1:1/pay/A", "paid", false, false, true},
  };
  for (const auto& c : cases) {
    // A fresh Poll for each case keeps the recorded calls and the payment state from adding up.
    Poll p;
    account::Order o = order("A", c.status);
    o.QRCode = c.qr;
    o.PayURL = c.url;
    p.m().startPayment(o, "标准版 · 月付");
    EXPECT_EQ(p.t.backend->calls.count("OpenURL"), c.opens ? 1 : 0) << c.name;
    EXPECT_EQ(p.m().buy.polling, c.polls) << c.name;
    EXPECT_EQ(p.m().buy.done, c.done ? "标准版 · 月付" : "") << c.name;
    EXPECT_EQ(p.m().buy.order.has_value(), !c.done) << c.name;
  }
}

TEST(PayFlow, PollReadsEveryThreeSecondsUntilPaid) {
  Poll p;
  std::vector<std::string> statuses = {"pending", "waiting", "paid"};
  size_t n = 0;
  bool fail = false;
  // The injected failure is used up by one read and does not advance n, so the four reads give
  // pending, failure, waiting, paid. The min() keeps later reads at "paid" instead of running past
  // the list.
  p.t.shop().order = [&](std::string_view no) -> internal::Result<account::Order> {
    if (fail) {
      fail = false;
      return internal::Fail("网络错误");
    }
    return order(std::string(no), statuses[std::min(n++, statuses.size() - 1)]);
  };
  // These three values are set only so that the checks after the paid read can see them being
  // reset.
  p.m().buy.coupon = "NEW2025";
  p.m().buy.loaded = true;
  p.m().svc.forID = 7;
  p.m().startPayment(order("A"), "标准版");
  p.step();  // pending
  EXPECT_TRUE(p.m().buy.polling);
  fail = true;
  p.step();  // a failed read keeps the record and goes on
  EXPECT_EQ(p.m().buy.order->Status, "pending");
  p.step();  // an unknown word goes on
  EXPECT_EQ(p.m().buy.order->Status, "waiting");
  EXPECT_TRUE(p.m().buy.polling);
  p.step();  // paid
  // One pause belongs to each read, the failed one included.
  EXPECT_EQ(p.waits, 4);
  EXPECT_EQ(p.t.shop().calls.count("Order A"), 4);
  EXPECT_FALSE(p.m().buy.polling);
  EXPECT_FALSE(p.m().buy.order);
  EXPECT_EQ(p.m().buy.done, "标准版");
  EXPECT_EQ(p.m().buy.coupon, "");
  EXPECT_FALSE(p.m().buy.loaded);
  EXPECT_EQ(p.m().svc.forID, 0);
  // The paid read queued the refresh as a task of its own. The unchanged count of reads afterwards
  // shows that no poll was left behind.
  p.runAll();  // the app data refresh, and no further read
  EXPECT_EQ(p.t.backend->calls.count("Refresh"), 1);
  EXPECT_EQ(p.t.shop().calls.count("Order A"), 4);

  // Neither a recharge nor an add-on was bought, so leaving goes to the connect page; clearing
  // done ends the success dialog.
  p.m().leavePaid();
  EXPECT_EQ(p.m().page, Page::Connect);
  EXPECT_EQ(p.m().buy.done, "");
}

TEST(PayFlow, PollStopsOnCloseSignOutExpiryAndTimeLimit) {
  // Closed by the service: the dialog stays with the closed record.
  {
    Poll p;
    p.t.shop().order = [](std::string_view no) { return order(std::string(no), "closed"); };
    p.m().startPayment(order("A"), "");
    p.step();
    EXPECT_FALSE(p.m().buy.polling);
    EXPECT_EQ(p.m().buy.order->Status, "closed");
    // "closed" is final: it queues neither another read nor a refresh of the app data.
    EXPECT_TRUE(p.tasks.empty());
  }
  // Cancelled, or signed out, during the pause: the read still made is dropped and no other follows.
  for (bool signOut : {false, true}) {
    Poll p;
    p.t.shop().order = [](std::string_view no) { return order(std::string(no), "paid"); };
    p.m().phase = Phase::Main;
    p.m().startPayment(order("A"), "");
    if (signOut) p.m().ShowLogin("");
    else p.m().closeOrder();
    p.runAll();
    EXPECT_FALSE(p.m().buy.order) << signOut;
    EXPECT_EQ(p.m().buy.done, "") << signOut;
    // The read was queued before the cancel or sign-out and is not withdrawn, so exactly one is
    // made. A second would mean the poll had survived.
    EXPECT_EQ(p.t.shop().calls.count("Order A"), 1) << signOut;
  }
  // An expired session ends the poll with the message.
  {
    Poll p;
    p.t.shop().order = [](std::string_view) -> internal::Result<account::Order> {
      // Unlike an ordinary failed read, which is retried, this error stops the poll and leaves its
      // message in pollErr.
      return internal::Fail(account::ErrLoginExpired);
    };
    p.m().startPayment(order("A"), "");
    p.step();
    EXPECT_FALSE(p.m().buy.polling);
    EXPECT_EQ(p.m().buy.pollErr, "账户会话已过期，请退出后重新登录");
    EXPECT_TRUE(p.tasks.empty());
  }
  // A reply about no order (a null record) or another order leaves the open one as it was.
  {
    Poll p;
    // The empty record has no order number, so it does not match "A". Taking it over would wipe
    // the QR code the user is about to scan.
    p.t.shop().order = [](std::string_view) { return account::Order{}; };
    account::Order o = order("A");
    o.QRCode = "weixin://x";
    p.m().startPayment(o, "");
    p.step();
    EXPECT_EQ(p.m().buy.order->QRCode, "weixin://x");
    EXPECT_TRUE(p.m().buy.polling);
  }
  // The time limit gives up unpaid; the re-check starts again.
  {
    Poll p;
    // Only the fake reply moves the clock, by 3 s a read: 3 and 6 are within the limit of 7, and 9
    // is past it.
    p.m().buy.pollLimit = std::chrono::seconds(7);
    p.t.shop().order = [&p](std::string_view no) {
      p.t.clock += std::chrono::seconds(3);
      return order(std::string(no));
    };
    p.m().startPayment(order("A"), "");
    p.step();
    p.step();
    EXPECT_TRUE(p.m().buy.polling);
    p.step();  // 9 s
    EXPECT_FALSE(p.m().buy.polling);
    EXPECT_TRUE(p.m().buy.pollStale);
    EXPECT_TRUE(p.tasks.empty());
    p.m().pollOrder();
    EXPECT_FALSE(p.m().buy.pollStale);
    EXPECT_TRUE(p.m().buy.polling);
    // The re-check must queue a single read, or two polls would run side by side.
    EXPECT_EQ(p.tasks.size(), 1u);
  }
  // A new payment ends the poll of the old one.
  {
    Poll p;
    p.t.shop().order = [](std::string_view no) { return order(std::string(no), "paid"); };
    p.m().startPayment(order("A"), "甲");
    p.m().startPayment(order("B"), "乙");
    p.runAll();
    EXPECT_EQ(p.m().buy.done, "乙");
    // Both reads were queued and both answer "paid", but the reply for A arrives when B is the
    // open order and must not count, so the label of B wins.
    EXPECT_EQ(p.t.shop().calls.count("Order"), 2);
  }
}

}  // namespace
}  // namespace gui
