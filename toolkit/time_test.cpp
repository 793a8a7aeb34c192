// Timed redraws with the injected clock: redraw-at, the animating flag and the minimum frame rate.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// The constructor runs the first frame, which sets the end 4 s ahead. The clock stops at 3.9 s,
// then at 4.1 s; the frame between them sees exactly 4 s, so the strict < fails and it neither
// shows the toast nor asks for another frame.
TEST(Time, RedrawAtRunsOneFrameAtThatTime) {
  std::vector<Time> frames;
  Time toastUntil{};
  Harness h([&](Context& c) {
    frames.push_back(c.Now());
    if (toastUntil == Time{}) toastUntil = c.Now() + 4s;
    if (c.Now() < toastUntil) {
      c.RedrawAt(toastUntil);
      c.Text("toast");
    }
  });
  ASSERT_EQ(frames.size(), 1u);
  Time start = h.Now();
  h.Advance(3900ms);
  EXPECT_EQ(frames.size(), 1u) << "nothing happens before the time";
  h.Advance(200ms);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], start + 4s) << "the frame runs at the time asked for";
  EXPECT_FALSE(h.FindByText("toast"));
  h.Advance(10s);
  EXPECT_EQ(frames.size(), 2u) << "no request, no frame";
}

// The second frame runs at 500 ms and asks for nothing. The 2 s request goes with the frame that
// made it, so no third frame has come by 2.6 s.
TEST(Time, TheEarliestRequestOfAFrameWins) {
  int frames = 0;
  Harness h([&](Context& c) {
    frames++;
    if (frames == 1) {
      c.RedrawAfter(2s);
      c.RedrawAfter(500ms);
    }
  });
  h.Advance(600ms);
  EXPECT_EQ(frames, 2);
  h.Advance(2s);
  EXPECT_EQ(frames, 2) << "requests last one frame";
}

TEST(Time, AnimatingKeepsFramesComingUntilItStops) {
  int frames = 0;
  Time until{};
  Harness h([&](Context& c) {
    frames++;
    if (until == Time{}) until = c.Now() + 1100ms;  // a turn of 1.1 s
    if (c.Now() < until) c.Animating();
  });
  h.Advance(1s);
  // About 60 frames a second, with room for the constructor's frame and for rounding.
  EXPECT_GE(frames, 55);
  EXPECT_LE(frames, 62);
  // Takes the clock to 1.5 s, past the end at 1.1 s.
  h.Advance(500ms);
  int after = frames;
  h.Advance(2s);
  EXPECT_EQ(frames, after) << "the animation ended, so do the frames";
}

TEST(Time, MinimumFrameRate) {
  int frames = 0;
  Harness h([&](Context& c) {
    frames++;
    c.MinFrameRate(10);
    c.MinFrameRate(25);  // the higher rate holds
  });
  // Leaves out the constructor's frame, so that only those within the second count.
  frames = 0;
  h.Advance(1s);
  EXPECT_EQ(frames, 25);
}

TEST(Time, FrameTimeIsTheInjectedClock) {
  int64_t ms = 0;
  Harness h([&](Context& c) {
    ms = c.NowMillis();
    // Frames fall at 250, 500, 750 and 1000 ms; the last lands on the end of the advance, so ms
    // gains the full 1000.
    c.RedrawAfter(250ms);
  });
  int64_t first = ms;
  EXPECT_EQ(first, std::chrono::duration_cast<std::chrono::milliseconds>(h.Now().time_since_epoch()).count());
  h.Advance(1s);
  EXPECT_EQ(ms, first + 1000);
}

}  // namespace
}  // namespace ui
