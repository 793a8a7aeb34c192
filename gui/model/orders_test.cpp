// The order history's loads against the recording shop: paging, superseded results, errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"

namespace gui {
namespace {

using testing::Harness;

// n orders of page p, numbered "<tag>-<p>-<i>".
account::OrderPage page(int64_t p, int n, int64_t total, const std::string& tag = "o") {
  account::OrderPage out;
  out.Total = total;
  for (int i = 0; i < n; i++) {
    account::OrderHistory o;
    o.OutTradeNo = tag + "-" + std::to_string(p) + "-" + std::to_string(i);
    out.Items.push_back(o);
  }
  return out;
}

class OrdersTest : public ::testing::Test {
 protected:
  OrdersTest() {
    // The shop answers with the scripted tag, 20 a page of 45.
    t.shop().orders = [this](int64_t p) -> internal::Result<account::OrderPage> {
      if (fail) return internal::Fail(*fail);
      return page(p, p < 3 ? 20 : 5, 45, tag);
    };
  }
  Harness t;
  Model& m = *t.m;
  std::string tag = "o";
  std::optional<internal::Error> fail;
};

TEST_F(OrdersTest, PagesAppendAndAReloadReplaces) {
  m.openOrders();
  EXPECT_EQ(m.page, Page::Orders);
  EXPECT_TRUE(m.orders.loading);
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Orders 1 20"}));
  t.posts.drain();
  EXPECT_FALSE(m.orders.loading);
  EXPECT_TRUE(m.orders.loaded);
  EXPECT_EQ(m.orders.page, 1);
  EXPECT_EQ(m.orders.total, 45);
  ASSERT_EQ(m.orders.list.size(), 20u);

  for (int64_t p : {2, 3}) {
    m.fetchOrders(p);
    EXPECT_TRUE(m.orders.more);
    EXPECT_FALSE(m.orders.loading);
    t.posts.drain();
    EXPECT_FALSE(m.orders.more);
    EXPECT_EQ(m.orders.page, p);
  }
  ASSERT_EQ(m.orders.list.size(), 45u);
  EXPECT_EQ(m.orders.list[0].OutTradeNo, "o-1-0");
  EXPECT_EQ(m.orders.list[20].OutTradeNo, "o-2-0");
  EXPECT_EQ(m.orders.list[44].OutTradeNo, "o-3-4");

  // Every opening reloads page 1; the old list stays until the new one lands.
  tag = "n";
  m.openOrders();
  EXPECT_TRUE(m.orders.loading && m.orders.loaded);
  EXPECT_EQ(m.orders.list.size(), 45u);
  t.posts.drain();
  EXPECT_EQ(m.orders.list.size(), 20u);
  EXPECT_EQ(m.orders.list[0].OutTradeNo, "n-1-0");
  EXPECT_EQ(m.orders.page, 1);
}

TEST_F(OrdersTest, AnOpeningWhilePageOneLoadsStartsNoSecondLoad) {
  m.openOrders();
  m.page = Page::Connect;
  m.openOrders();
  EXPECT_EQ(m.page, Page::Orders);
  EXPECT_EQ(t.shop().calls.count("Orders"), 1);
  EXPECT_EQ(t.posts.size(), 1u);
  // The retry asks again all the same.
  m.loadOrders();
  EXPECT_EQ(t.shop().calls.count("Orders 1"), 2);
}

TEST_F(OrdersTest, OnlyTheLatestRequestLands) {
  m.openOrders();
  t.posts.drain();

  // "加载更多" during a page-1 reload: the reload's result is dropped, page 2 lands on the old list,
  // and the newer request clears both flags.
  tag = "r";
  m.openOrders();
  tag = "o";
  m.fetchOrders(2);
  EXPECT_TRUE(m.orders.loading && m.orders.more);
  ASSERT_EQ(t.posts.size(), 2u);
  t.posts.runOne();  // the reload's result
  EXPECT_EQ(m.orders.list.size(), 20u);
  EXPECT_EQ(m.orders.list[0].OutTradeNo, "o-1-0");
  EXPECT_TRUE(m.orders.loading && m.orders.more);
  t.posts.runOne();
  EXPECT_FALSE(m.orders.loading || m.orders.more);
  ASSERT_EQ(m.orders.list.size(), 40u);
  EXPECT_EQ(m.orders.list[0].OutTradeNo, "o-1-0");
  EXPECT_EQ(m.orders.list[20].OutTradeNo, "o-2-0");
  EXPECT_EQ(m.orders.page, 2);

  // Two page-1 loads: the failure of the first is dropped too.
  fail = internal::Error("网络错误");
  m.loadOrders();
  fail.reset();
  m.loadOrders();
  t.posts.drain();
  EXPECT_EQ(m.orders.err, "");
  EXPECT_EQ(m.orders.list.size(), 20u);
}

TEST_F(OrdersTest, ErrorsOfPageOneAndOfLaterPages) {
  struct Case {
    const char* name;
    bool loadedBefore;
    int64_t page;
    internal::Error error;
    std::string err;    // the error state's text
    std::string toast;  // the toast's text
  } cases[] = {
      {"first load", false, 1, internal::Error(account::ErrLoginExpired), "账户会话已过期，请退出后重新登录", ""},
      {"reload of page 1", true, 1, internal::Error("服务器错误 (500)"), "服务器错误 (500)", ""},
      {"later page", true, 2, internal::Error("服务器错误 (500)"), "", "服务器错误 (500)"},
      {"later page, session", true, 3, internal::Error(account::ErrLoginExpired), "",
       "账户会话已过期，请退出后重新登录"},
      {"later page before any", false, 2, internal::Error("网络错误"), "网络错误", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.orders = {};
    m.toast.clear();
    if (c.loadedBefore) {
      m.openOrders();
      t.posts.drain();
    }
    size_t before = m.orders.list.size();
    fail = c.error;
    m.fetchOrders(c.page);
    fail.reset();
    t.posts.drain();
    EXPECT_FALSE(m.orders.loading || m.orders.more);
    EXPECT_EQ(m.orders.err, c.err);
    EXPECT_EQ(m.toast, c.toast);
    EXPECT_EQ(m.orders.list.size(), before);  // kept, also under the error state
    EXPECT_EQ(m.orders.loaded, c.loadedBefore);

    // Asking for page 1 again clears the error at once.
    m.loadOrders();
    EXPECT_EQ(m.orders.err, "");
    t.posts.drain();
    EXPECT_EQ(m.orders.list.size(), 20u);
  }
}

TEST_F(OrdersTest, TheViewedOrderOutlivesAReload) {
  m.openOrders();
  t.posts.drain();
  m.orders.view = m.orders.list[3];
  tag = "n";
  m.loadOrders();
  t.posts.drain();
  EXPECT_EQ(m.orders.list[3].OutTradeNo, "n-1-3");
  ASSERT_TRUE(m.orders.view);
  EXPECT_EQ(m.orders.view->OutTradeNo, "o-1-3");
}

TEST_F(OrdersTest, AnotherAccountStartsOver) {
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  m.openOrders();
  t.posts.drain();
  m.orders.view = m.orders.list[0];
  m.ShowMain(Service{.ID = 1}, "b@example.com");
  EXPECT_TRUE(m.orders.list.empty());
  EXPECT_FALSE(m.orders.loaded || m.orders.view);
  EXPECT_EQ(m.orders.total, 0);
}

}  // namespace
}  // namespace gui
