// Scrolling: wheel, the draggable scrollbar, offsets kept per key, visibility in the last layout, and
// horizontal scroll areas (horizontal wheel, Shift with the vertical wheel).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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


// A row of n chips (60 wide, 8 apart: 20 of them are 1352 wide) in a horizontal scroll area 300
// wide at (20, 20), inside a vertically scrolling page of tall content.
struct Chips {
  int n = 20;
  std::vector<int> clicks;
  float seen = -1;  // the offset the view read
  bool shown = true;
  void View(Context& c) {
    c.Key("page").Scroll([&] {
      seen = c.ScrollOffset("chips");
      if (shown)
        c.Key("chips").HScroll([&] {
          for (int i = 0; i < n; i++)
            c.Key("chip-" + std::to_string(i)).Box([&] { c.Text(std::to_string(i)).NoWrap(); })
                .Width(60).Height(28).Radius(14).Background(Color::Hex(0xE8ECF4)).Center()
                .OnClick([this, i] { clicks.push_back(i); });
        }).Width(300).Gap(8).Padding(6, 0);
      c.Box().Height(2000);
    }).Height(400).Width(400).Padding(20);
  }
};
constexpr float kChipsMax = 20 * 60 + 19 * 8 - 300;  // 1052

float Offset(Harness& h) { return 20 - h.Find("chip-0").rect.x; }

TEST(HScroll, WheelsMoveItWithinItsExtent) {
  Chips m;
  Harness h([&](Context& c) { m.View(c); });
  Point in = h.Find("chips").rect.Center();
  EXPECT_EQ(h.Find("chips").rect, (Rect{20, 20, 300, 40})) << "as high as the chips and its padding";
  EXPECT_EQ(h.Find("chip-19").rect.x, 20 + 19 * 68) << "chips keep their widths";
  struct Case {
    const char* name;
    std::function<void()> turn;
    float offset;   // of the chips afterwards
    float page;     // of the page afterwards
  };
  const Case cases[] = {
      {"horizontal wheel", [&] { h.ScrollXAt(in, 100); }, 100, 0},
      {"shift + wheel", [&] { h.ShiftScrollAt(in, 50); }, 150, 0},
      {"back", [&] { h.ScrollXAt(in, -30); }, 120, 0},
      {"past the end", [&] { h.ScrollXAt(in, 5000); }, kChipsMax, 0},
      {"shift past the end: the page moves instead", [&] { h.ShiftScrollAt(in, 10); }, kChipsMax, 10},
      {"vertical wheel moves the page, not the chips", [&] { h.ScrollAt(in, 10); }, kChipsMax, 20},
      {"page back", [&] { h.ScrollAt(in, -20); }, kChipsMax, 0},
      {"past the start", [&] { h.ShiftScrollAt(in, -9000); }, 0, 0},
      {"further past the start", [&] { h.ScrollXAt(in, -10); }, 0, 0},
  };
  for (const Case& k : cases) {
    k.turn();
    EXPECT_EQ(h.Find("chips").element->Layout().scrollOffset, k.offset) << k.name;
    EXPECT_EQ(h.Find("page").element->Layout().scrollOffset, k.page) << k.name;
    EXPECT_EQ(h.Find("chip-0").rect.x, 20 - k.offset) << k.name;
    EXPECT_EQ(h.Find("chips").rect.y, 20 - k.page) << k.name;
    in = h.Find("chips").rect.Center();
  }
  h.ScrollXAt(in, 5000);
  EXPECT_EQ(h.Find("chip-19").rect.Right(), 320) << "the last chip ends at the view's right edge";
}

TEST(HScroll, ClicksLandOnTheChipUnderThePointer) {
  Chips m;
  Harness h([&](Context& c) { m.View(c); });
  h.ScrollX("chips", 500);
  ASSERT_EQ(Offset(h), 500);
  struct Case {
    float x;   // window x, at the chips' middle height
    int chip;  // -1: none
  };
  // Content x = window x - 20 + 500; chip i spans 68 i … 68 i + 60.
  const Case cases[] = {{150, 9}, {40, 7}, {21, 7}, {315, 11}, {126, -1} /* a gap */, {340, -1} /* laid out there, clipped */};
  for (const Case& k : cases) {
    m.clicks.clear();
    h.ClickAt({k.x, 40});
    if (k.chip < 0) {
      EXPECT_TRUE(m.clicks.empty()) << k.x;
    } else {
      EXPECT_EQ(m.clicks, std::vector<int>{k.chip}) << k.x;
    }
  }
  EXPECT_TRUE(h.Find("chip-10").visible);
  EXPECT_FALSE(h.Find("chip-2").visible) << "scrolled out on the left";
}

TEST(HScroll, TheOffsetIsKeptPerKeyAndClampedWhenTheRowShrinks) {
  Chips m;
  Harness h([&](Context& c) { m.View(c); });
  h.ScrollX("chips", 400);
  h.Frame();
  EXPECT_EQ(m.seen, 400) << "ScrollOffset reads it";
  m.shown = false;
  h.Frame();
  m.shown = true;
  h.Frame();
  EXPECT_EQ(Offset(h), 400) << "back where it was";
  m.n = 8;  // 8 chips: 536 wide, at most 236 to scroll
  h.Frame();
  EXPECT_EQ(Offset(h), 236);
  m.n = 3;  // fits: nothing to scroll
  h.Frame();
  EXPECT_EQ(Offset(h), 0);
  h.ScrollX("chips", 50);
  EXPECT_EQ(Offset(h), 0);
}

TEST(HScroll, ZoomScalesTheExtentAndTheWheel) {
  Chips m;
  testing::Options opt;
  opt.zoom = 2;
  opt.width = 1000;
  Harness h([&](Context& c) { m.View(c); }, opt);
  h.ScrollX("chips", 100);
  EXPECT_EQ(h.Find("chips").element->Layout().scrollOffset, 200) << "window pixels";
  h.Frame();
  EXPECT_EQ(m.seen, 100) << "device-independent pixels";
  h.ScrollX("chips", 5000);
  EXPECT_EQ(h.Find("chips").element->Layout().scrollOffset, 2 * kChipsMax);
}

}  // namespace
}  // namespace ui
