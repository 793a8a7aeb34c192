// Animation values on the injected clock: looping values by name (the 1 s ease-in-out pulse), the
// easing curves, and the spinner that keeps frames coming while it is in the tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// Checks single points of the curves, then that EaseInOut never falls. Inputs outside 0 to 1 are
// clamped: -1 gives 0 and 2 gives 1. The expected values also mirror each other, as in 0.1291 +
// 0.8709 = 1 for EaseInOut at 0.25 and 0.75.
TEST(Anim, EasingCurves) {
  struct Case {
    Easing e;
    float t, want;
  } cases[] = {
      {Easing::Linear, 0.3f, 0.3f},       {Easing::EaseInOut, 0, 0},        {Easing::EaseInOut, 0.5f, 0.5f},
      {Easing::EaseInOut, 1, 1},          {Easing::EaseInOut, 0.25f, 0.1291f}, {Easing::EaseInOut, 0.75f, 0.8709f},
      {Easing::EaseIn, 0.5f, 0.3153f},    {Easing::EaseOut, 0.5f, 0.6847f},  {Easing::EaseInOut, -1, 0},
      {Easing::EaseInOut, 2, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(Ease(c.e, c.t), c.want, 0.002f) << int(c.e) << " at " << c.t;
  float last = 0;
  for (int i = 1; i <= 100; i++) {
    float v = Ease(Easing::EaseInOut, float(i) / 100);
    EXPECT_GE(v, last);
    last = v;
  }
}

TEST(Anim, ThePulseFollowsTheClock) {
  bool probing = true;
  std::vector<std::pair<Time, float>> seen;
  Harness h([&](Context& c) {
    // Returning early leaves the loop unread for that frame and adds nothing to seen.
    if (!probing) return;
    float pulse = c.Loop("pulse", 1s, Easing::EaseInOut);
    seen.emplace_back(c.Now(), 0.5f + 0.5f * pulse);
    c.Key("icon").Box().Size(20, 20).Opacity(0.5f + 0.5f * pulse);
  });
  ASSERT_EQ(seen.size(), 1u);
  Time start = seen[0].first;
  EXPECT_EQ(seen[0].second, 0.5f) << "a loop starts at 0 when first read";
  h.Advance(2500ms);
  ASSERT_GT(seen.size(), 100u) << "reading it keeps frames coming";
  for (auto [t, v] : seen) {
    // The fraction of the 1 s period that has passed. A sample 2.25 s after the start has phase
    // 0.25, an eased value of about 0.129 and so an expected value of about 0.565.
    double phase = std::fmod(std::chrono::duration<double>(t - start).count(), 1.0);
    EXPECT_NEAR(v, 0.5f + 0.5f * Ease(Easing::EaseInOut, float(phase)), 1e-4f);
  }
  EXPECT_NEAR(h.Find("icon").opacity, seen.back().second, 1e-6f);
  // Not read for a frame: it stops asking for frames and starts again from 0 later.
  probing = false;
  // This frame does not read the loop, so nothing asks for another one and the count stays at n
  // through the next second.
  h.Frame();
  size_t n = seen.size();
  h.Advance(1s);
  EXPECT_EQ(seen.size(), n);
  probing = true;
  h.Advance(330ms);
  // No frame is pending after the pause, so one is built by hand. Had the loop kept its old start,
  // about 3.83 s would have passed and the value would be well above 0.5.
  h.Frame();
  EXPECT_EQ(seen[n].second, 0.5f);
}

TEST(Anim, ASpinnerTurnsWhileItIsInTheTree) {
  bool busy = true;
  int frames = 0;
  Harness h([&](Context& c) {
    frames++;
    if (busy)
      c.Key("spin").Box([&] { c.Spinner(); }).Padding(4).FontSize(22).TextColor(Color::Hex(0x3366FF)).AlignSelf(Align::Start);
  });
  Rect r = h.Find("spin").rect;
  // 22 for the font size plus 4 of padding on each side.
  EXPECT_EQ(r.w, 30) << "as large as its font size";
  EXPECT_EQ(r.h, 30);
  Bitmap a = h.Render();
  h.Advance(200ms);
  EXPECT_GE(frames, 10);
  Bitmap b = h.Render();
  int changed = 0, blue = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++) {
      changed += a.Pixel(x, y) != b.Pixel(x, y);
      // The text colour has blue 255 and red 51. The looser limits leave room for blended edge
      // pixels.
      blue += b.Pixel(x, y).b > 200 && b.Pixel(x, y).r < 120;
    }
  EXPECT_GT(changed, 20) << "it turned";
  EXPECT_GT(blue, 10) << "in its text colour";
  busy = false;
  h.Frame();
  // Counted after the frame that removed the spinner, so any later increase would mean a frame was
  // still being requested.
  int now = frames;
  h.Advance(1s);
  EXPECT_EQ(frames, now) << "no spinner, no frames";
}

}  // namespace
}  // namespace ui
