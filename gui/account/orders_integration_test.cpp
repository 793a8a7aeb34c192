// The order history against the development account server: the real account client over HTTP on a
// free port, the model's loads and the page in a harness window, with the server's control rules
// for a lost session and a failing page.
#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <set>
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

class OrdersAgainstServer : public testing::ServerTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    openWindow(1180, 800);
  }

  // The pages the server was asked for, as "page=…&page_size=…".
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& q : logged("path=/v1/user/orders")) {
      std::string path(q.Find("path")->Text());
      out.push_back(path.substr(path.find('?') + 1));
    }
    return out;
  }
  // Runs the results the tasks handed back, then draws.
  void land() {
    t->posts.drain();
    h->Frame();
  }
  std::string foot() {
    std::string out;
    ui::testing::Found f = h->Find("orders-foot");
    if (!f) return out;
    for (const char* k : {"加载更多", "正在加载…"})
      if (h->Find(std::string("link-") + k)) out = k;
    return out;
  }
  void loadMore() {
    h->Scroll("orders", 100000);
    h->Frame();
    h->Click("link-加载更多");
    land();
  }
};

TEST_F(OrdersAgainstServer, PagesThroughAllOrders) {
  h->Click("rw-orders");
  h->Frame();
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));  // the page's answer waits in the queue
  land();
  ASSERT_EQ(m().orders.err, "");
  EXPECT_EQ(m().orders.total, 45);
  EXPECT_EQ(m().orders.list.size(), 20u);
  EXPECT_TRUE(h->FindByText("共 45 笔订单"));
  EXPECT_EQ(foot(), "加载更多");

  loadMore();
  EXPECT_EQ(m().orders.list.size(), 40u);
  EXPECT_EQ(foot(), "加载更多");
  loadMore();
  EXPECT_EQ(m().orders.list.size(), 45u);
  EXPECT_EQ(m().orders.page, 3);
  EXPECT_TRUE(h->FindByText("共 45 笔订单"));
  EXPECT_EQ(foot(), "");
  EXPECT_EQ(asked(), (std::vector<std::string>{"page=1&page_size=20", "page=2&page_size=20", "page=3&page_size=20"}));

  // Every order once, each with its row and its status tag; the statuses the demo holds.
  std::set<std::string> numbers, statuses;
  for (const auto& o : m().orders.list) {
    numbers.insert(o.OutTradeNo);
    statuses.insert(o.Status);
    EXPECT_TRUE(h->Find("ord-" + o.OutTradeNo)) << o.OutTradeNo;
  }
  EXPECT_EQ(numbers.size(), 45u);
  for (const char* s : {"paid", "pending", "closed", "refunded", "failed"}) {
    EXPECT_TRUE(statuses.count(s)) << s;
  }
  EXPECT_TRUE(h->Find("tag-failed"));

  // The detail of the last order, then a fresh opening starts at page 1 again.
  const std::string last = m().orders.list.back().OutTradeNo;
  h->Scroll("orders", 100000);
  h->Frame();
  h->Click("detail-" + last);
  h->Frame();
  ASSERT_TRUE(h->Find("order-dialog"));
  EXPECT_TRUE(h->FindByText(last));
  h->Click("btn-关闭");
  h->Click("rw-wallet");
  h->Click("rw-orders");
  land();
  EXPECT_EQ(m().orders.list.size(), 20u);
  EXPECT_EQ(foot(), "加载更多");
}

TEST_F(OrdersAgainstServer, ALostSessionShowsTheErrorStateWithSignIn) {
  rule(R"({"path":"/v1/user/orders","status":401})");
  h->Click("rw-orders");
  land();
  EXPECT_EQ(m().orders.err, "账户会话已过期，请退出后重新登录");
  EXPECT_TRUE(h->FindByText("账户会话已过期，请退出后重新登录"));
  EXPECT_TRUE(h->Find("btn-重试"));
  EXPECT_TRUE(h->Find("btn-重新登录"));
  EXPECT_FALSE(h->Find("orders-t"));

  ASSERT_TRUE(http->Delete("/dev/rules"));
  h->Click("btn-重试");
  land();
  EXPECT_EQ(m().orders.err, "");
  EXPECT_EQ(m().orders.list.size(), 20u);
  EXPECT_TRUE(h->Find("orders-t"));
}

TEST_F(OrdersAgainstServer, AFailingLaterPageKeepsTheList) {
  rule(R"({"path":"/v1/user/orders?page=2&*","status":500})");
  h->Click("rw-orders");
  land();
  ASSERT_EQ(m().orders.list.size(), 20u);
  loadMore();
  EXPECT_EQ(m().orders.err, "");
  EXPECT_FALSE(m().toast.empty());
  EXPECT_TRUE(h->Find("toast"));
  EXPECT_EQ(m().orders.list.size(), 20u);
  EXPECT_TRUE(h->Find("orders-t"));
  EXPECT_EQ(foot(), "加载更多");

  // Once the page answers again, the next try appends it.
  ASSERT_TRUE(http->Delete("/dev/rules"));
  loadMore();
  EXPECT_EQ(m().orders.list.size(), 40u);
}

}  // namespace
}  // namespace gui
