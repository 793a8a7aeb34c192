// The network page's poll loops on real threads over the recording fakes: the test thread is the UI
// thread and runs each posted check and result itself, so every step of a loop is seen in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gui/model/fake_test.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using testing::Error;
using testing::Result;

account::NodeStats statsOf(std::vector<std::string> names) {
  account::NodeStats s;
  for (auto& n : names) s.Servers.push_back({.Name = n, .Location = "香港", .Online4 = true});
  return s;
}

account::UnlockData unlockOf(int64_t refresh) {
  account::UnlockData d;
  d.Regions.push_back({.Key = "hk"});
  d.Display.RefreshSecs = refresh;
  return d;
}

class PollTest : public ::testing::Test {
 protected:
  PollTest() {
    m().Go = [this](Task task) {
      started++;
      threads.emplace_back([this, task = std::move(task)] {
        task();
        finished++;
      });
    };
    m().nodes.wait = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mu);
      waits.push_back(d);
    };
    m().phase = Phase::Main;
    t.posts.drain();  // what the model's start posted
  }
  ~PollTest() override {
    // The model goes first: every question still queued or asked later is dropped, which releases
    // its loop.
    t.m.reset();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished < started && std::chrono::steady_clock::now() < deadline) {
      t.posts.drain();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(finished.load(), started.load()) << "a poll loop did not end";
    for (auto& th : threads) th.detach();
  }
  Model& m() { return *t.m; }
  // Runs the next question a loop posts.
  void step() {
    ASSERT_TRUE(t.posts.waitFor(1)) << "no loop asked";
    t.posts.runOne();
  }
  // Waits until every loop has ended.
  bool allEnded() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished < started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return finished == started;
  }
  std::vector<std::chrono::milliseconds> waited() {
    std::lock_guard lock(mu);
    return waits;
  }
  // The fake's replies in turn; the last one repeats.
  template <typename T>
  static std::function<Result<T>()> replies(std::vector<Result<T>> list) {
    auto n = std::make_shared<std::atomic<size_t>>(0);
    return [list, n] { return list[std::min(n->fetch_add(1), list.size() - 1)]; };
  }

  testing::Harness t;
  std::vector<std::thread> threads;
  std::atomic<int> started{0}, finished{0};
  std::mutex mu;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(PollTest, NodeLoopFetchesWaitsAndKeepsTheTableOnALaterFailure) {
  t.shop().nodeStats = replies<account::NodeStats>({std::unexpected(Error("节点状态暂时无法获取")), statsOf({"a"}),
                                                    std::unexpected(Error("网络错误：timeout"))});
  m().openNodes();
  EXPECT_EQ(m().page, Page::Nodes);
  EXPECT_TRUE(m().nodes.polling);
  EXPECT_TRUE(m().nodes.loading);
  step();  // the check
  step();  // the failure
  EXPECT_EQ(m().nodes.err, "节点状态暂时无法获取");
  EXPECT_FALSE(m().nodes.loading);
  EXPECT_FALSE(m().nodes.stats);
  step();  // the loop goes on by itself
  step();
  ASSERT_TRUE(m().nodes.stats);
  EXPECT_EQ(m().nodes.stats->Servers.size(), 1u);
  EXPECT_EQ(m().nodes.err, "");
  EXPECT_EQ(m().nodes.at, t.clock);
  Time first = m().nodes.at;
  t.clock += 5s;
  step();
  step();  // a later failure changes nothing visible
  ASSERT_TRUE(m().nodes.stats);
  EXPECT_EQ(m().nodes.err, "");
  EXPECT_EQ(m().nodes.at, first);
  ASSERT_TRUE(t.posts.waitFor(1));  // the loop has slept and asks again
  EXPECT_EQ(waited(), (std::vector<std::chrono::milliseconds>{2s, 2s, 2s}));
  EXPECT_EQ(started.load(), 1);
}

TEST_F(PollTest, LeavingThePageEndsTheLoopAtItsNextQuestion) {
  t.shop().nodeStats = replies<account::NodeStats>({statsOf({"a"})});
  struct leave {
    const char* name;
    bool atCheck;  // left while the loop waits before a fetch, else while a result is on its way
  };
  for (leave c : {leave{"check", true}, leave{"result", false}}) {
    SCOPED_TRACE(c.name);
    m().openNodes();
    if (!c.atCheck) {
      step();
      ASSERT_TRUE(t.posts.waitFor(1));  // the result is queued
    }
    m().page = Page::Settings;
    step();
    if (c.atCheck) {
      EXPECT_EQ(t.shop().calls.count("NodeStats"), 0);
    }
    EXPECT_FALSE(m().nodes.polling);
    EXPECT_TRUE(allEnded());
    EXPECT_EQ(t.posts.size(), 0u);
    t.shop().calls.clear();
  }
  // Coming back starts a new loop at once.
  m().openNodes();
  step();
  step();
  EXPECT_EQ(t.shop().calls.count("NodeStats"), 1);
  EXPECT_EQ(started.load(), 3);
}

TEST_F(PollTest, TabSwitchMovesBothLoopsOnAndDropsTheOldResult) {
  t.shop().nodeStats = replies<account::NodeStats>({statsOf({"a"}), statsOf({"a", "b"})});
  t.shop().unlockData = replies<account::UnlockData>({unlockOf(30)});
  m().openNodes();
  step();
  step();
  ASSERT_TRUE(m().nodes.stats);
  ASSERT_TRUE(t.posts.waitFor(1));  // the node loop asks before its next fetch
  int64_t nodeSeq = m().nodes.seq, unlockSeq = m().nodes.unlock.seq;
  m().netTab("unlock");
  EXPECT_EQ(m().nodes.seq, nodeSeq + 1);
  EXPECT_EQ(m().nodes.unlock.seq, unlockSeq + 2);  // the switch, then the new loop
  EXPECT_FALSE(m().nodes.polling);
  EXPECT_TRUE(m().nodes.unlock.polling);
  step();  // the old node loop's question: no, and polling stays as the switch left it
  EXPECT_EQ(t.shop().calls.count("NodeStats"), 1);
  step();  // the unlock loop's check
  step();  // its result
  ASSERT_TRUE(m().nodes.unlock.data);
  EXPECT_FALSE(m().nodes.unlock.stale);
  ASSERT_TRUE(t.posts.waitFor(1));
  // Back to the monitor: the unlock loop ends, the node loop fetches at once without waiting 2 s.
  m().netTab("");
  EXPECT_FALSE(m().nodes.unlock.polling);
  EXPECT_TRUE(m().nodes.polling);
  step();  // the old unlock loop's question: no
  step();  // the new node loop's check: yes, and it fetches
  ASSERT_TRUE(t.posts.waitFor(1));
  m().nodes.seq++;  // as if a newer loop owned the state: the result in flight is dropped
  step();
  EXPECT_EQ(m().nodes.stats->Servers.size(), 1u);
  EXPECT_EQ(t.shop().calls.count("NodeStats"), 2);
  EXPECT_EQ(waited(), (std::vector<std::chrono::milliseconds>{2s, 30s}));
}

TEST_F(PollTest, OpeningAgainWhileTheLoopRunsStartsNoSecond) {
  t.shop().nodeStats = replies<account::NodeStats>({statsOf({"a"})});
  m().openNodes();
  m().openNodes();
  EXPECT_EQ(started.load(), 1);
  // Retry starts a new generation; the old loop ends at its next question.
  m().retryNodes();
  EXPECT_EQ(started.load(), 2);
  EXPECT_TRUE(m().nodes.polling);
}

TEST_F(PollTest, ALoopWaitingWhenTheModelGoesEnds) {
  t.shop().nodeStats = replies<account::NodeStats>({statsOf({"a"})});
  m().openNodes();
  ASSERT_TRUE(t.posts.waitFor(1));
  t.m.reset();
  t.posts.drain();  // the dropped question closes its slot
  EXPECT_TRUE(allEnded());
}

TEST_F(PollTest, UnlockWaitFollowsTheHeldSnapshot) {
  t.shop().unlockData = replies<account::UnlockData>(
      {std::unexpected(Error("AI·流媒体状态暂时没有数据")), unlockOf(10), std::unexpected(Error("网络错误：x")),
       unlockOf(0)});
  m().nodes.tab = "unlock";
  m().openNodes();
  step();
  step();
  EXPECT_EQ(m().nodes.unlock.err, "AI·流媒体状态暂时没有数据");
  EXPECT_FALSE(m().nodes.unlock.stale);
  step();
  step();
  EXPECT_EQ(m().nodes.unlock.err, "");
  ASSERT_TRUE(m().nodes.unlock.data);
  step();
  step();  // a failure with a snapshot held keeps it and marks it stale
  EXPECT_TRUE(m().nodes.unlock.stale);
  EXPECT_EQ(m().nodes.unlock.err, "");
  ASSERT_TRUE(m().nodes.unlock.data);
  step();
  step();
  EXPECT_FALSE(m().nodes.unlock.stale);
  ASSERT_TRUE(t.posts.waitFor(1));
  EXPECT_EQ(waited(), (std::vector<std::chrono::milliseconds>{60s, 15s, 15s, 60s}));
  EXPECT_EQ(t.shop().calls.count("NodeStats"), 0);
}

TEST(UnlockInterval, ClampsTheServersSeconds) {
  struct tc {
    std::optional<int64_t> secs;
    std::chrono::seconds want;
  } cases[] = {{std::nullopt, 60s}, {0, 60s}, {-5, 60s}, {10, 15s}, {15, 15s}, {30, 30s},
               {int64_t(1) << 62, 86400s}};
  for (const auto& c : cases) {
    account::UnlockData d = unlockOf(c.secs.value_or(0));
    EXPECT_EQ(unlockInterval(c.secs ? &d : nullptr), c.want) << c.secs.value_or(-1);
  }
}

TEST(UnlockState, CategoryAndPickedRegion) {
  unlockState u;
  for (auto [view, want] : {std::pair{"", ""}, {"ai", "ai"}, {"streaming", "streaming"}, {"region", ""}, {"browser", ""}}) {
    u.view = view;
    EXPECT_EQ(u.cat(), want) << view;
  }
  EXPECT_EQ(u.pickedRegion(), nullptr);
  auto d = std::make_shared<account::UnlockData>();
  d->Regions = {{.Key = "hk"}, {.Key = "jp"}};
  u.data = d;
  u.region = "jp";
  ASSERT_TRUE(u.pickedRegion());
  EXPECT_EQ(u.pickedRegion()->Key, "jp");
  u.region = "gone";
  EXPECT_EQ(u.pickedRegion()->Key, "hk");
  EXPECT_EQ(u.region, "hk");
}

// A 1 × 1 PNG, and the same header claiming a picture far too large to allocate.
const std::string onePixel(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\nIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae" "B`\x82",
    67);
std::string bomb() {
  std::string b = onePixel;
  b.replace(16, 8, std::string("\0\x01\x86\xa0\0\x01\x86\xa0", 8));  // 100000 × 100000
  return b;
}

// The same header at 4096 × 4096 and 16 bits a channel: within the sides, but 128 MiB decoded.
std::string deep() {
  std::string b = onePixel;
  b.replace(16, 10, std::string("\0\0\x10\0\0\0\x10\0\x10\x06", 10));
  return b;
}

TEST(DecodePicture, RasterOnlyAndBoundedByItsHeader) {
  struct tc {
    const char* name;
    std::string bytes;
    const char* err;  // nullptr: decodes
  } cases[] = {
      {"png", onePixel, nullptr},
      {"bomb", bomb(), "图片尺寸过大"},
      {"deep", deep(), "图片尺寸过大"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", "不支持的图片格式"},
      {"empty", "", "不支持的图片格式"},
      {"gif too large", std::string("GIF89a\xff\xff\xff\xff", 10), "图片尺寸过大"},
      {"bmp zero", std::string("BM") + std::string(24, '\0'), "图片尺寸过大"},
      {"jpeg without frame", std::string("\xff\xd8\xff\xda\0\x02", 6) + std::string(8, '\0'), "不支持的图片格式"},
  };
  for (const auto& c : cases) {
    auto r = decodePicture(c.bytes, 96);
    if (!c.err) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
      EXPECT_EQ(r->Width(), 1);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Text(), c.err) << c.name;
    }
  }
}

class PictureTest : public ::testing::Test {
 protected:
  PictureTest() {
    t.m->Go = [this](Task task) { tasks.push_back(std::move(task)); };
    auto d = std::make_shared<account::UnlockData>();
    d->Regions.push_back({.Key = "hk"});
    d->Display.Icon = "icons/{id}.png";
    t.m->nodes.unlock.data = d;
    t.posts.drain();
  }
  // Runs the download started n-th and applies what it hands back.
  void arrive(size_t n) {
    tasks[n]();
    t.posts.drain();
  }
  testing::Harness t;
  std::vector<Task> tasks;
};

TEST_F(PictureTest, ALogoIsAskedForOnceARun) {
  t.backend->unlockIcon = [](const std::string& path) -> Result<std::string> {
    if (path.find("gone") != std::string::npos) return std::unexpected(Error("404"));
    return onePixel;
  };
  auto& u = t.m->nodes.unlock;
  EXPECT_TRUE(t.m->unlockIcon("netflix").Empty());
  EXPECT_TRUE(t.m->unlockIcon("netflix").Empty());  // asked, not yet here
  EXPECT_TRUE(t.m->unlockIcon("gone").Empty());
  ASSERT_EQ(tasks.size(), 2u);
  arrive(0);
  arrive(1);
  EXPECT_FALSE(t.m->unlockIcon("netflix").Empty());
  EXPECT_TRUE(t.m->unlockIcon("gone").Empty());  // failed for good
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(t.backend->calls.count("UnlockIcon /v1/unlock-data/icons/netflix.png"), 1);
  // A cell without a safe path marks nothing and asks again on the next frame.
  EXPECT_TRUE(t.m->unlockIcon("..").Empty());
  EXPECT_FALSE(u.loading.contains(".."));
  EXPECT_EQ(tasks.size(), 2u);
}

TEST_F(PictureTest, ScreenshotsBeyondTheCacheAreEvictedAndLateOnesDropped) {
  t.backend->unlockIcon = [](const std::string&) -> Result<std::string> { return onePixel; };
  auto& u = t.m->nodes.unlock;
  auto path = [](int i) { return "/v1/unlock-data/shots/" + std::to_string(i) + ".png"; };
  for (int i = 0; i < 65; i++) EXPECT_TRUE(t.m->unlockPicture(path(i), 400).Empty());
  EXPECT_TRUE(t.m->unlockPicture("", 400).Empty());
  EXPECT_EQ(tasks.size(), 65u);
  t.m->unlockPicture(path(0), 400);  // asked again: now the most recent
  EXPECT_EQ(tasks.size(), 65u);
  arrive(2);  // 65 entries: the least recently asked-for one (1) goes
  EXPECT_EQ(u.pics.size(), 64u);
  EXPECT_FALSE(u.pics.contains(path(1) + "@400"));
  EXPECT_TRUE(u.pics.contains(path(0) + "@400"));
  EXPECT_FALSE(t.m->unlockPicture(path(2), 400).Empty());
  arrive(1);  // the evicted entry's download lands: dropped, not stored
  EXPECT_FALSE(u.pics.contains(path(1) + "@400"));
  EXPECT_EQ(u.pics.size(), 64u);
  // Another size is another entry; two more arrivals over 66 entries trim back to 64.
  t.m->unlockPicture(path(2), 1200);
  t.m->unlockPicture(path(70), 400);
  EXPECT_EQ(tasks.size(), 67u);
  EXPECT_EQ(u.pics.size(), 66u);
  arrive(65);
  EXPECT_EQ(u.pics.size(), 64u);
  EXPECT_FALSE(u.pics.contains(path(3) + "@400"));
  EXPECT_FALSE(u.pics.contains(path(4) + "@400"));
  EXPECT_TRUE(u.pics.contains(path(5) + "@400"));
}

}  // namespace
}  // namespace gui
