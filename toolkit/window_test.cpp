// The Qt window backend with a real event loop under the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "toolkit/testing/harness.h"
#include "toolkit/window.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Pumps the Qt event loop on the calling thread until done() holds or the limit passes. done() is
// asked before the clock, so a condition that already holds succeeds without handling an event. A
// condition that stays false makes this a fixed wait that still delivers events.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns as soon as nothing is pending, so without this pause the loop would
    // spin.
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
};

TEST_F(WindowTest, PostRunsOnTheUiThreadAndRedraws) {
  std::atomic<int> builds{0};
  int value = 0;
  Window w([&](Context& c) {
    builds++;
    c.Text(std::to_string(value));
  });
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return builds > 0; }));
  int before = builds;
  auto ui = std::this_thread::get_id();
  std::thread::id ranOn;
  // join() waits only for the call to Post, not for the posted closure, which RunUntil then
  // delivers. The plain int value needs no lock as long as the closure runs on the thread that
  // also reads it.
  std::thread t([&] {
    w.Post([&] {
      value = 42;
      ranOn = std::this_thread::get_id();
    });
  });
  t.join();
  ASSERT_TRUE(RunUntil([&] { return value == 42 && builds > before; }));
  EXPECT_EQ(ranOn, ui);
}

TEST_F(WindowTest, APosterOutlivesItsWindow) {
  auto w = std::make_unique<Window>([](Context&) {});
  auto post = w->Poster();
  w.reset();
  bool ran = false;
  post([&] { ran = true; });
  EXPECT_TRUE(RunUntil([&] { return ran; }));
}

TEST_F(WindowTest, NoFramesWhileHidden) {
  int builds = 0;
  Window w([&](Context&) { builds++; });
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return builds > 0; }));
  w.Hide();
  EXPECT_FALSE(w.Visible());
  // Read with no event handled since Hide, so any frame built in the 150 ms after the two requests
  // shows up as a difference.
  int before = builds;
  w.Redraw();
  w.Post([] {});
  RunUntil([] { return false; }, 150ms);
  EXPECT_EQ(builds, before);
  w.Show();
  EXPECT_TRUE(RunUntil([&] { return builds > before; }));
}

// A view that asks for a minimum frame rate on every frame (an animation that never ends) builds
// nothing while its window is hidden or minimised, and picks the rate up again when shown.
TEST_F(WindowTest, MinimumFrameRateHoldsOnlyWhileShown) {
  int builds = 0;
  Window w([&](Context& c) {
    builds++;
    c.MinFrameRate(25);
  });
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return builds > 0; }));
  int before = builds;
  RunUntil([] { return false; }, 400ms);
  EXPECT_GE(builds - before, 5) << "about 10 frames in 0.4 s at 25 a second";

  w.Hide();
  // Lets a frame already under way when Hide was called finish before the count is read.
  RunUntil([] { return false; }, 50ms);
  before = builds;
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(builds, before) << "hidden";

  w.Show();
  // This takes at least four more builds, so a single frame caused by Show cannot pass for a
  // resumed rate.
  ASSERT_TRUE(RunUntil([&] { return builds > before + 3; }));

  w.Minimize();
  RunUntil([] { return false; }, 50ms);
  ASSERT_TRUE(w.Minimized());
  before = builds;
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(builds, before) << "minimised";
}

TEST_F(WindowTest, AfterFirstFrameRunsOnceThePaintIsDone) {
  Window w([](Context& c) { c.Text("hello"); });
  std::vector<uint64_t> paintedAt;  // painted frames when each call ran
  w.AfterFirstFrame([&] { paintedAt.push_back(w.PaintedFrames()); });
  w.AfterFirstFrame([&] { paintedAt.push_back(w.PaintedFrames()); });
  RunUntil([] { return false; }, 50ms);
  EXPECT_TRUE(paintedAt.empty());  // hidden: nothing painted yet
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return paintedAt.size() == 2; }));
  EXPECT_GE(paintedAt[0], 1u);
  EXPECT_GE(paintedAt[1], 1u);
  // Asked for after the first frame: queued at once, still once.
  int late = 0;
  w.AfterFirstFrame([&] { late++; });
  // No event was handled since the call, so a callback run inside AfterFirstFrame itself would
  // fail here.
  EXPECT_EQ(late, 0);
  ASSERT_TRUE(RunUntil([&] { return late == 1; }));
  w.Redraw();
  RunUntil([] { return false; }, 50ms);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(paintedAt.size(), 2u);
}

TEST_F(WindowTest, TimedRedrawsUseTheRealClock) {
  int builds = 0;
  // Read before Show, so the span to the second build includes the whole 60 ms. The check at 55 ms
  // allows for a timer that fires slightly early.
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point second;
  Window w([&](Context& c) {
    // Only the first build asks for another frame; the second asks for nothing, so the count must
    // stop at 2.
    if (++builds == 1) c.RedrawAfter(60ms);
    if (builds == 2) second = std::chrono::steady_clock::now();
  });
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return builds >= 2; }));
  EXPECT_GE(second - start, 55ms);
  RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(builds, 2) << "no further frames without a reason";
}

TEST_F(WindowTest, CloseRequestsGoToTheHandler) {
  Window w([](Context&) {});
  auto* q = static_cast<QWindow*>(w.QtWindow());
  EXPECT_TRUE(q->flags() & Qt::FramelessWindowHint);
  w.Show();
  int asked = 0;
  w.OnCloseRequest([&] { asked++; });
  // The handler has to run before close() returns, since no events are handled before the check.
  q->close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w.Visible()) << "the handler decides";
  w.OnCloseRequest(nullptr);
  q->close();
  EXPECT_FALSE(w.Visible());
}

TEST_F(WindowTest, SizeZoomAndPixelRatio) {
  WindowOptions o;
  o.width = 640;
  o.height = 480;
  o.zoom = 1.25f;
  Window w([&](Context& c) { c.Key("all").Box().Grow(); }, o);
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return w.FrameCount() > 0; }));
  // The zoom of 1.25 leaves the content size as it was asked for: 640 stays 640 and is not scaled
  // to 800 or 512.
  EXPECT_EQ(w.ContentSize(), (ui::Size{640, 480}));
  EXPECT_EQ(w.Zoom(), 1.25f);
  EXPECT_EQ(w.PixelRatio(), 1.0f);
  w.SetZoom(0);
  EXPECT_EQ(w.Zoom(), 1.0f);
  w.SetContentSize(500, 400);
  EXPECT_EQ(w.ContentSize(), (ui::Size{500, 400}));
}

}  // namespace
}  // namespace ui
