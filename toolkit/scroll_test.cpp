// Scrolling: wheel, the draggable scrollbar, offsets kept per key, and visibility in the last layout.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

// A scroll area keyed key, 200 high, with n rows of 40 keyed key + "-" + index.
void List(Context& c, const std::string& key, int n) {
  c.Key(key)
      .Scroll([&] {
        for (int i = 0; i < n; i++) c.Key(key + "-" + std::to_string(i)).Box().Height(40);
      })
      .Height(200)
      .Width(300)
      .PaddingRight(12);
}

TEST(Scroll, WheelMovesTheContentWithinItsRange) {
  Harness h([](Context& c) { List(c, "list", 10); });  // 400 of content in 200
  EXPECT_EQ(h.Find("list-0").rect.y, 0);
  h.Scroll("list", 50);
  EXPECT_EQ(h.Find("list-0").rect.y, -50);
  EXPECT_EQ(h.Find("list-3").rect.y, 70);
  h.Scroll("list", 1000);
  EXPECT_EQ(h.Find("list-0").rect.y, -200) << "stops at the end";
  h.Scroll("list", -5000);
  EXPECT_EQ(h.Find("list-0").rect.y, 0) << "stops at the top";
}

TEST(Scroll, OffsetsAreKeptPerKeyAcrossFrames) {
  bool showA = true;
  Harness h([&](Context& c) {
    c.Row([&] {
      if (showA) List(c, "a", 10);
      List(c, "b", 10);
    });
  });
  h.Scroll("a", 80);
  h.Scroll("b", 30);
  EXPECT_EQ(h.Find("a-0").rect.y, -80);
  EXPECT_EQ(h.Find("b-0").rect.y, -30);
  showA = false;  // another page for a while
  h.Frame();
  h.Scroll("b", 10);
  showA = true;
  h.Frame();
  EXPECT_EQ(h.Find("a-0").rect.y, -80) << "a comes back where it was";
  EXPECT_EQ(h.Find("b-0").rect.y, -40);
}

TEST(Scroll, OffsetShrinksWithTheContent) {
  int rows = 10;
  Harness h([&](Context& c) { List(c, "list", rows); });
  h.Scroll("list", 200);
  rows = 6;  // 240 of content: at most 40 can be scrolled
  h.Frame();
  EXPECT_EQ(h.Find("list-0").rect.y, -40);
}

TEST(Scroll, TheViewCanSetAndReadTheOffset) {
  float seen = -1;
  bool jump = false;
  Harness h([&](Context& c) {
    if (jump) {
      c.ScrollTo("list", 120);
      jump = false;
    }
    seen = c.ScrollOffset("list");
    List(c, "list", 10);
  });
  jump = true;
  h.Frame();
  EXPECT_EQ(h.Find("list-0").rect.y, -120);
  h.Frame();
  EXPECT_EQ(seen, 120);
}

TEST(Scroll, TheScrollbarThumbCanBeDragged) {
  Theme theme;
  theme.scrollbarWidth = 6;
  theme.scrollbar = Color::Hex(0x112233);
  testing::Options opt;
  opt.theme = theme;
  Harness h([](Context& c) { List(c, "list", 20); }, opt);  // 800 of content in 200: a quarter shown
  // The bar lies in the 12-px right padding, centred; the thumb starts at the top.
  Color thumb = h.PixelAt({300 - 6, 10});
  EXPECT_EQ(thumb, theme.scrollbar);
  // Dragging the thumb down the track by t scrolls by t × (content − view) / (track − thumb).
  h.Drag({294, 20}, {294, 60});
  float track = 200 - 4, thumbH = track * 200 / 800;
  float expected = 40 * (800 - 200) / (track - thumbH);
  EXPECT_NEAR(-h.Find("list-0").rect.y, expected, 0.5);
  // Content without overflow shows no bar.
  Harness small([](Context& c) { List(c, "list", 3); }, opt);
  EXPECT_NE(small.PixelAt({294, 10}), theme.scrollbar);
}

TEST(Scroll, WheelOverANestedListScrollsTheInnerOneFirst) {
  Harness h([](Context& c) {
    c.Key("outer")
        .Scroll([&] {
          List(c, "inner", 10);
          for (int i = 0; i < 10; i++) c.Box().Height(40);
        })
        .Height(300)
        .Width(320);
  });
  h.Scroll("inner", 500);  // the inner list takes what it can
  EXPECT_EQ(h.Find("inner-0").rect.y, -200);
  EXPECT_EQ(h.Find("inner").rect.y, 0);
  h.Scroll("inner", 50);  // at its end, the outer one moves
  EXPECT_EQ(h.Find("inner").rect.y, -50);
}

TEST(Scroll, VisibilityInTheLastLayout) {
  bool row0 = false, row30 = false, missing = true;
  Harness h([&](Context& c) {
    row0 = c.WasVisible("list-0");
    row30 = c.WasVisible("list-30");
    missing = c.WasVisible("nothing");
    List(c, "list", 40);
  });
  h.Frame();
  EXPECT_TRUE(row0);
  EXPECT_FALSE(row30);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(h.Find("list-30").visible);
  h.Scroll("list", 40 * 28);
  h.Frame();
  EXPECT_FALSE(row0);
  EXPECT_TRUE(row30);
  EXPECT_TRUE(h.Find("list-30").visible);
}

}  // namespace
}  // namespace ui
