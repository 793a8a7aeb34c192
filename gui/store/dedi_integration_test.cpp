// The dedicated lines against the development account server: the real account client over HTTP,
// the shop dialog in a harness window from the 独享 IP tab to a paid order and the refreshed lines,
// then a renewal and an upgrade of an owned line.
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

using namespace std::chrono_literals;

// The engine's part of a refresh: the app data's dedicated lines from the server, handed to the model.
class LinesBackend : public testing::ServerBackend {
 public:
  std::function<internal::Result<>()> refresh;
  internal::Result<> Refresh() override {
    calls.add("Refresh");
    return refresh ? refresh() : internal::Result<>{};
  }
};

class DediAgainstServer : public testing::ServerTest<LinesBackend> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    queueTasks();
    t->m->buy.pollWait = [](std::chrono::milliseconds) {};
    // The refresh schedule's pauses pass on a clock of the test's own.
    t->m->dedi.refreshWait = [this](std::chrono::milliseconds d) { elapsed += d; };
    backend->refresh = [this]() -> internal::Result<> {
      refreshedAt.push_back(elapsed);
      auto lines = fetchLines();
      t->posts.func()([this, lines] { t->m->SetAppData(std::nullopt, lines); });
      return {};
    };
    m().nodeTab = "dedi";
    h = testing::rootWindow(m(), 1280, 860);
    m().now = [this] { return h->Now(); };
    (void)backend->Refresh();
    refreshedAt.clear();
    settle();
  }

  std::vector<Server> fetchLines() {
    httplib::Headers headers{{"Authorization", "Bearer " + token}};
    auto r = http->Get("/dev/app-data", headers);
    std::vector<Server> out;
    if (!r) return out;
    auto v = internal::json::Parse(r->body);
    if (!v) return out;
    const internal::json::Value* d = v->Find("dediips");
    if (!d || !d->IsObject()) return out;
    for (const auto& [name, l] : d->Members()) {
      Server s;
      s.Name = name;
      s.Dedi = true;
      s.ISO = std::string(l.Find("iso_code")->Text());
      s.City = std::string(l.Find("city")->Text());
      s.ItemID = l.Find("id")->Uint().value_or(0);
      s.ServiceID = l.Find("service_id")->Uint().value_or(0);
      s.Bandwidth = l.Find("bandwidth")->Int().value_or(0);
      s.ExpiresAt = Time(std::chrono::seconds(l.Find("expires_at")->Int().value_or(0)));
      out.push_back(s);
    }
    return out;
  }
  // Runs the waiting tasks and the tasks they start, hands the results over, then draws.
  void settle() {
    for (int round = 0; round < 10 && (!tasks.empty() || t->posts.size()); round++) {
      std::deque<Task> now;
      now.swap(tasks);
      for (auto& task : now) task();
      t->posts.drain();
    }
    h->Frame();
  }
  const Server* line(const std::string& name) {
    for (const auto& s : m().Servers)
      if (s.Name == name) return &s;
    return nullptr;
  }
  std::string methodNamed(const std::string& name) {
    for (const auto& p : m().buy.methods)
      if (p.Name == name) return p.UUID;
    return "";
  }
  // Pays the open order on the server and lets the poll see it.
  void pay() {
    ASSERT_TRUE(m().buy.order);
    control("/dev/orders/" + m().buy.order->OutTradeNo + "/pay");
    settle();
    ASSERT_FALSE(m().buy.order);
    ASSERT_TRUE(h->Find("paid-dialog"));
  }
  std::chrono::milliseconds elapsed{0};
  std::vector<std::chrono::milliseconds> refreshedAt;
};

TEST_F(DediAgainstServer, BuyTwoCitiesAndSeeTheLinesArrive) {
  ASSERT_EQ(m().Servers.size(), 4u);
  h->Click("abtn-购买独享 IP");
  settle();
  ASSERT_EQ(m().vas.kind, "notice");
  EXPECT_EQ(m().vas.sid, 3u);
  EXPECT_TRUE(h->Find("ob-再想想"));  // the service's own cancel label
  h->Click("abtn-我知道了，继续购买");
  settle();
  ASSERT_EQ(m().vas.kind, "buy");
  ASSERT_TRUE(m().vas.shop) << m().vas.err;
  ASSERT_TRUE(h->Find("vas-buy-dialog"));
  EXPECT_EQ(m().vas.country, "JP");
  EXPECT_EQ(m().vas.days, 30);
  h->Click("dc-东京");
  h->Click("dc-大阪");
  h->Click("dpm-" + methodNamed("支付宝"));
  h->Click("dconfirm");
  settle();
  ASSERT_EQ(m().vas.orderErr, "");
  ASSERT_EQ(m().vas.kind, "");
  ASSERT_TRUE(m().buy.order);
  EXPECT_TRUE(m().buy.vas);
  EXPECT_EQ(m().buy.orderLabel, "独享 IP · 东京×1、大阪×1 · 共 2 个 · 50 Mbps · 30 天");
  pay();
  // The app data is asked for at 5, 20, 50 and 110 s, and the new lines are in the tab.
  EXPECT_EQ(refreshedAt, (std::vector<std::chrono::milliseconds>{0s, 5s, 20s, 50s, 110s}));
  EXPECT_EQ(m().Servers.size(), 6u);
  h->Click("abtn-返回首页");
  h->Frame();
  EXPECT_EQ(m().nodeTab, "dedi");
  for (const auto& s : m().Servers) EXPECT_TRUE(h->Find("dedi-" + s.Name)) << s.Name;
}

TEST_F(DediAgainstServer, RenewAndUpgradeALine) {
  const Server* tokyo = line("203.0.113.24");
  ASSERT_TRUE(tokyo);
  Time before = tokyo->ExpiresAt;
  int64_t bandwidth = tokyo->Bandwidth;

  h->Click("drn-203.0.113.24");
  settle();
  ASSERT_EQ(m().vas.kind, "renew");
  ASSERT_TRUE(m().vas.offers) << m().vas.err;
  ASSERT_FALSE(m().vas.choice.empty());
  h->Click("vas-renew-confirm");
  settle();
  ASSERT_EQ(m().vas.orderErr, "");
  pay();
  tokyo = line("203.0.113.24");
  ASSERT_TRUE(tokyo);
  EXPECT_GT(tokyo->ExpiresAt, before);

  h->Click("abtn-返回首页");
  h->Click("dup-203.0.113.24");
  settle();
  ASSERT_EQ(m().vas.kind, "upgrade");
  ASSERT_TRUE(m().vas.offers) << m().vas.err;
  h->Click("vas-upgrade-confirm");
  settle();
  ASSERT_EQ(m().vas.orderErr, "");
  pay();
  tokyo = line("203.0.113.24");
  ASSERT_TRUE(tokyo);
  EXPECT_GT(tokyo->Bandwidth, bandwidth);

  // The line the service has not numbered yet opens nothing and asks for the app data.
  h->Click("abtn-返回首页");
  backend->calls.clear();
  h->Click("drn-192.0.2.45");
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_EQ(m().toast, "请稍候，正在更新独享 IP 信息");
  settle();
  EXPECT_EQ(backend->calls.count("Refresh"), 1);
}

}  // namespace
}  // namespace gui
