// The network page's poll loops against the development account server: the real account client over
// HTTP on a free port, loops on real threads with their real 2-s pause, the page in a harness window,
// and the server's control rules for failures and a lost session.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/client.h"
#include "devkit/server/child_testing.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/server_test.h"
#include "gui/shell/view.h"
#include "internal/format.h"
#include "internal/json.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using internal::json::Value;

class NetworkAgainstServer : public testing::ServerTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn(false));
    m().Go = [this](Task task) {
      started++;
      std::thread([this, task = std::move(task)] {
        task();
        finished++;
      }).detach();
    };
    // The real pauses, cut short once the test ends (the unlock board's minute would outlast it).
    m().nodes.wait = [this](std::chrono::milliseconds d) {
      auto until = std::chrono::steady_clock::now() + d;
      while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    };
    t->posts.drain();
    h = testing::rootWindow(m(), 1280, 900);
  }
  void TearDown() override {
    // Every loop must end once the model is gone, also one sleeping or waiting on a reply.
    h.reset();
    if (t) t->m.reset();
    stopping = true;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (t && finished < started && std::chrono::steady_clock::now() < deadline) {
      t->posts.drain();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(finished.load(), started.load()) << "a poll loop did not end";
  }

  // One request on a connection of its own: the loops and the test ask at the same time.
  internal::Result<account::Response> exchange(std::string_view method, std::string_view path,
                                               const account::Body& body) override {
    httplib::Client http("127.0.0.1", server.Port());
    return testing::serverExchange(http, token, method, path, body);
  }
  int asked(const std::string& path) {
    auto r = http->Get("/dev/requests?path=" + path);
    if (!r) return -1;
    auto v = internal::json::Parse(r->body);
    return v && v->IsArray() ? int(v->Items().size()) : -1;
  }
  // Runs what the loops hand back and draws, until done holds or the time is up.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      t->posts.drain();
      h->Frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  std::string texts(std::string_view key) {
    std::string out;
    std::function<void(const ui::Element*)> walk = [&](const ui::Element* e) {
      for (const ui::Element* c = e->FirstChild(); c; c = c->Next()) {
        if (!c->Text().empty()) out += (out.empty() ? "" : "|") + c->Text();
        walk(c);
      }
    };
    if (auto f = h->Find(key)) walk(f.element);
    return out;
  }
  // The backend's pictures straight from the server, as the host fetches them.
  void picturesFromServer() {
    backend->unlockIcon = [port = server.Port()](const std::string& path) -> internal::Result<std::string> {
      httplib::Client http("127.0.0.1", port);
      auto r = http.Get(path);
      if (!r) return internal::Fail(httplib::to_string(r.error()));
      if (r->status != 200) return internal::Fail(internal::Sprintf("icon: HTTP %d", int64_t(r->status)));
      return r->body;
    };
  }

  std::atomic<int> started{0}, finished{0};
  std::atomic<bool> stopping{false};
};

TEST_F(NetworkAgainstServer, MonitorFillsRefreshesAndStopsWhenLeft) {
  m().openNodes();
  ASSERT_TRUE(pumpUntil([&] { return bool(h->Find("nodes-t")); }, 10s));
  EXPECT_EQ(texts("nodes-online").substr(0, texts("nodes-online").find('|')), "11 / 12 节点在线");
  EXPECT_EQ(texts("node-regions"), "全部节点|香港|日本|新加坡|台湾|美国|欧洲");
  EXPECT_EQ(texts("nodes-t-c11-1"), "离线");
  h->Click("node-regions-欧洲");
  h->Frame();
  EXPECT_TRUE(h->Find("nodes-t-c2-0"));
  EXPECT_FALSE(h->Find("nodes-t-c3-0"));

  // The next fetch 2 s after the first, by itself.
  auto first = m().nodes.stats;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(pumpUntil([&] { return m().nodes.stats != first; }, 6s));
  auto gap = std::chrono::steady_clock::now() - t0;
  EXPECT_GT(gap, 1500ms);
  EXPECT_EQ(asked("/v1/node-stats"), 2);

  // Leaving the page ends the loop at its next question; no further requests.
  m().page = Page::Settings;
  ASSERT_TRUE(pumpUntil([&] { return !m().nodes.polling; }, 5s));
  int after = asked("/v1/node-stats");
  pumpUntil([] { return false; }, 2500ms);
  EXPECT_EQ(asked("/v1/node-stats"), after);
  EXPECT_EQ(finished.load(), started.load());
}

TEST_F(NetworkAgainstServer, FirstFailureShowsTheErrorThenTheTableWithoutAClick) {
  rule(R"({"path":"/v1/node-stats","status":500,"times":1})");
  m().openNodes();
  ASSERT_TRUE(pumpUntil([&] { return !m().nodes.err.empty(); }, 10s));
  EXPECT_EQ(m().nodes.err, "节点状态暂时无法获取");
  EXPECT_TRUE(h->FindByText("节点状态暂时无法获取"));
  EXPECT_TRUE(h->Find("btn-重试"));
  ASSERT_TRUE(pumpUntil([&] { return bool(h->Find("nodes-t")); }, 6s));
  EXPECT_EQ(m().nodes.err, "");

  // A later failure, a lost session among them, keeps the table.
  rule(R"({"path":"/v1/node-stats","status":401,"times":2})");
  int before = asked("/v1/node-stats");
  ASSERT_TRUE(pumpUntil([&] { return asked("/v1/node-stats") >= before + 2; }, 8s));
  pumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(h->Find("nodes-t"));
  EXPECT_EQ(m().nodes.err, "");
}

TEST_F(NetworkAgainstServer, TabSwitchPollsTheUnlockBoardAndItsLostSession) {
  m().openNodes();
  ASSERT_TRUE(pumpUntil([&] { return bool(m().nodes.stats); }, 10s));
  rule(R"({"path":"/v1/unlock-data/app.json","status":401,"times":1})");
  h->Click("net-tabs-unlock");
  ASSERT_TRUE(pumpUntil([&] { return !m().nodes.unlock.err.empty(); }, 10s));
  EXPECT_EQ(m().nodes.unlock.err, "登录已失效，请重新登录");
  int nodeAsks = asked("/v1/node-stats");
  // Back to the monitor: a fetch at once, not after the unlock board's minute.
  h->Click("net-tabs-");
  ASSERT_TRUE(pumpUntil([&] { return asked("/v1/node-stats") > nodeAsks; }, 1500ms));
  ASSERT_TRUE(pumpUntil([&] { return !m().nodes.unlock.polling; }, 1s));
}

TEST_F(NetworkAgainstServer, QuittingWhileAFetchWaitsOnASlowReplyIsPrompt) {
  rule(R"({"path":"/v1/node-stats","delay_ms":3000})");
  m().openNodes();
  pumpUntil([&] { return asked("/v1/node-stats") >= 0 && m().nodes.loading; }, 1s);
  std::this_thread::sleep_for(200ms);  // the loop is inside its fetch
  auto t0 = std::chrono::steady_clock::now();
  h.reset();
  t->m.reset();
  // The loop's reply is dropped with the model; nothing waits for it on the way out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}


TEST_F(NetworkAgainstServer, AMissingLogoIsAskedForOncePerRun) {
  rule(R"({"path":"/v1/unlock-data/icons/claude.png","status":404})");
  picturesFromServer();
  m().nodes.tab = "unlock";
  m().openNodes();
  ASSERT_TRUE(pumpUntil([&] { return m().nodes.unlock.data && m().nodes.unlock.icons.contains("chatgpt"); }, 10s));
  ASSERT_TRUE(pumpUntil([&] { return asked("/v1/unlock-data/icons/claude.png") == 1; }, 5s));
  // More frames, a new view and a new snapshot: the failed logo is not asked for again.
  h->Click("ut-region");
  for (int i = 0; i < 20; i++) {
    t->posts.drain();
    h->Frame();
    std::this_thread::sleep_for(10ms);
  }
  m().retryUnlock();
  ASSERT_TRUE(pumpUntil([&] { return asked("/v1/unlock-data/app.json") >= 2; }, 5s));
  pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(asked("/v1/unlock-data/icons/claude.png"), 1);
  EXPECT_FALSE(m().nodes.unlock.icons.contains("claude"));
  EXPECT_EQ(asked("/v1/unlock-data/icons/chatgpt.png"), 1);
  EXPECT_TRUE(h->FindByText("C")) << "the initial stands in for the missing logo";
}

TEST_F(NetworkAgainstServer, SixtyFiveScreenshotsEvictTheOldestWhileDownloadsArrive) {
  rule(R"({"path":"/v1/unlock-data/shots/*","delay_ms":150})");
  picturesFromServer();
  auto& u = m().nodes.unlock;
  auto path = [](int i) { return account::ShotPath("shots/load-" + std::to_string(i) + ".png"); };
  for (int i = 0; i < 65; i++) EXPECT_TRUE(m().unlockPicture(path(i), 400).Empty());
  EXPECT_EQ(u.pics.size(), 65u);
  // The first stays in use while the others arrive; the second is the least recently asked for.
  ASSERT_TRUE(pumpUntil(
      [&] {
        (void)m().unlockPicture(path(0), 400);
        return finished.load() == started.load();
      },
      20s));
  t->posts.drain();
  EXPECT_EQ(u.pics.size(), unlockPicsKept);
  EXPECT_FALSE(u.pics.contains(path(1) + "@400")) << "evicted, its late download dropped";
  ASSERT_TRUE(u.pics.contains(path(0) + "@400"));
  EXPECT_FALSE(u.pics[path(0) + "@400"].bmp.Empty());
  ASSERT_TRUE(u.pics.contains(path(64) + "@400"));
  EXPECT_FALSE(u.pics[path(64) + "@400"].bmp.Empty());
  EXPECT_LE(u.pics[path(64) + "@400"].bmp.Width(), 400);
  EXPECT_EQ(asked("/v1/unlock-data/shots/"), 65) << "each asked for once";
  // The evicted one is fetched again when asked for.
  (void)m().unlockPicture(path(1), 400);
  ASSERT_TRUE(pumpUntil([&] { return finished.load() == started.load() && !m().unlockPicture(path(1), 400).Empty(); }, 5s));
  EXPECT_EQ(asked("/v1/unlock-data/shots/load-1.png"), 2);
}

TEST_F(NetworkAgainstServer, UnlockPauseFollowsTheSnapshotsRefreshSecs) {
  // Three snapshots in turn, then the demo's own (60 s): 10 s asks for the 15-s floor, none for the
  // minute, a huge value for a day at most.
  auto board = [](const char* refresh) {
    std::string doc = std::string(R"({"ts":1767225600,"regions":[{"key":"hk","name":"香港","cells":[]}],"display":{)") +
                      refresh + "}}";
    return R"({"path":"/v1/unlock-data/app.json","times":1,"body":)" + internal::json::QuoteString(doc) + "}";
  };
  rule(board(R"("refresh_secs":10)"));
  rule(board(""));
  rule(board(R"("refresh_secs":100000000)"));
  std::mutex mu;
  std::vector<std::chrono::milliseconds> pauses;
  m().nodes.wait = [&](std::chrono::milliseconds d) {
    {
      std::lock_guard lock(mu);
      pauses.push_back(d);
      if (pauses.size() < 4) return;  // the injected clock: no time passes
    }
    while (!stopping) std::this_thread::sleep_for(5ms);
  };
  m().nodes.tab = "unlock";
  m().openNodes();
  ASSERT_TRUE(pumpUntil(
      [&] {
        std::lock_guard lock(mu);
        return pauses.size() >= 4;
      },
      10s));
  std::lock_guard lock(mu);
  EXPECT_EQ(pauses[0], 15s);
  EXPECT_EQ(pauses[1], 60s);
  EXPECT_EQ(pauses[2], 86400s);
  EXPECT_EQ(pauses[3], 60s) << "the demo snapshot's own 60 s";
  EXPECT_EQ(asked("/v1/unlock-data/app.json"), 4);
}


TEST_F(NetworkAgainstServer, QuittingWhileTheUnlockFetchWaitsIsPrompt) {
  rule(R"({"path":"/v1/unlock-data/app.json","delay_ms":3000})");
  m().nodes.tab = "unlock";
  m().openNodes();
  ASSERT_TRUE(pumpUntil([&] { return m().nodes.unlock.polling; }, 1s));
  std::this_thread::sleep_for(200ms);  // the loop is inside its fetch
  auto t0 = std::chrono::steady_clock::now();
  h.reset();
  t->m.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

}  // namespace
}  // namespace gui
