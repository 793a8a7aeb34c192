// Layout rules as tables of small trees with the exact rectangles they must produce.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

// Pairs an element's key with the rectangle it must get. Keys are looked up in the laid-out tree,
// so each key in a table entry has to match one that its build function sets.
struct Want {
  std::string key;
  // Given as x, y, width, height in window pixels: positions count from the window's corner rather
  // than from the parent, and sizes are those after zoom.
  Rect rect;
};

// One table entry: a tree to build, the rectangles to look for in it, and the zoom to lay it out
// at. Elements left out of the want list are not checked.
struct Case {
  const char* name;
  std::function<void(Context&)> build;
  std::vector<Want> want;
  // Last and defaulted, so an entry may end after its rectangles and is then laid out at zoom 1.
  float zoom = 1;
};

// A fixed 300 × 100 row at the window's top-left, keyed "r", holding what fill adds.
std::function<void(Context&)> InRow(std::function<void(Context&)> fill, float w = 300, float h = 100) {
  // The outer lambda copies fill, w and h because it is kept in the table long after this call has
  // returned; the inner one can refer to those copies.
  return [=](Context& ctx) { ctx.Key("r").Row([&] { fill(ctx); }).Size(w, h); };
}
// The same for a column, keyed "c". Main-axis rules then act on the height h, and children without
// a width stretch to w.
std::function<void(Context&)> InColumn(std::function<void(Context&)> fill, float w = 300, float h = 100) {
  return [=](Context& ctx) { ctx.Key("c").Column([&] { fill(ctx); }).Size(w, h); };
}

// The table is built on the first call and kept for the rest of the program, so the returned
// reference stays valid.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"grow from basis 0 shares equally",
       InRow([](Context& c) {
         // With basis 0 the whole 300 is free space, and three equal factors give 100 each.
         c.Key("a").Box().Basis(0).Grow(1);
         c.Key("b").Box().Basis(0).Grow(1);
         c.Key("d").Box().Basis(0).Grow(1);
       }),
       {{"a", {0, 0, 100, 100}}, {"b", {100, 0, 100, 100}}, {"d", {200, 0, 100, 100}}}},
      {"grow factors share what a fixed child leaves",
       InRow([](Context& c) {
         // The fixed child leaves 240, split 1 to 3 into 60 and 180.
         c.Key("a").Box().Width(60);
         c.Key("b").Box().Basis(0).Grow(1);
         c.Key("d").Box().Basis(0).Grow(3);
       }),
       {{"a", {0, 0, 60, 100}}, {"b", {60, 0, 60, 100}}, {"d", {120, 0, 180, 100}}}},
      {"grow adds to the basis",
       InRow([](Context& c) {
         // Only the space beyond the bases is shared: 300 - 100 leaves 200, so each child gains
         // 100 and they end at 200 and 100.
         c.Key("a").Box().Basis(100).Grow(1);
         c.Key("b").Box().Basis(0).Grow(1);
       }),
       {{"a", {0, 0, 200, 100}}, {"b", {200, 0, 100, 100}}}},
      {"shrink is weighted by the basis",
       InRow([](Context& c) {
         // The widths exceed the row by 100. Weighted 100 to 300, the children lose 25 and 75,
         // which keeps their 1 to 3 proportion.
         c.Key("a").Box().Width(100);
         c.Key("b").Box().Width(300);
       }),
       {{"a", {0, 0, 75, 100}}, {"b", {75, 0, 225, 100}}}},
      {"a child that does not shrink keeps its width",
       InRow([](Context& c) {
         // The whole overflow of 100 falls on "b", which goes from 200 to 100.
         c.Key("a").Box().Width(200).NoShrink();
         c.Key("b").Box().Width(200);
       }),
       {{"a", {0, 0, 200, 100}}, {"b", {200, 0, 100, 100}}}},
      // As in CSS: grow factors adding up to less than one hand out only that share of the free space.
      {"grow factors below one in sum hand out only their share",
       InRow([](Context& c) {
         // The factors add up to 0.5, so 150 of the 300 is handed out, 75 to each, and the right
         // half of the row stays empty.
         c.Key("a").Box().Basis(0).Grow(0.25f);
         c.Key("b").Box().Basis(0).Grow(0.25f);
       }),
       {{"a", {0, 0, 75, 100}}, {"b", {75, 0, 75, 100}}}},
      {"a lone grow factor of a half takes half of what is left",
       InRow([](Context& c) {
         // 200 is left after "a"; half of it goes to "b" and the last 100 stays empty.
         c.Key("a").Box().Width(100);
         c.Key("b").Box().Basis(0).Grow(0.5f);
       }),
       {{"a", {0, 0, 100, 100}}, {"b", {100, 0, 100, 100}}}},
      {"shrink factors below one in sum take away only their share",
       InRow([](Context& c) {
         // The overflow is 100 and the factors add up to 0.5, so just 50 is taken away, 25 from
         // each. The children still reach 50 past the row's end.
         c.Key("a").Box().Width(200).Shrink(0.25f);
         c.Key("b").Box().Width(200).Shrink(0.25f);
       }),
       {{"a", {0, 0, 175, 100}}, {"b", {175, 0, 175, 100}}}},
      {"factors of one or more in sum hand out all the space",
       InRow([](Context& c) {
         // The sum is 2, so the free 100 is handed out in full, in the ratio 0.5 to 1.5: 25 and
         // 75.
         c.Key("a").Box().Basis(0).Grow(0.5f);
         c.Key("b").Box().Basis(0).Grow(1.5f);
         c.Key("d").Box().Width(200);
       }),
       {{"a", {0, 0, 25, 100}}, {"b", {25, 0, 75, 100}}, {"d", {100, 0, 200, 100}}}},
      {"max width caps growth, the rest goes to the others",
       InRow([](Context& c) {
         // An equal split would give 150 each. "a" stops at 50, and the 100 it can't use must be
         // shared out again, which brings "b" to 250.
         c.Key("a").Box().Basis(0).Grow(1).MaxWidth(50);
         c.Key("b").Box().Basis(0).Grow(1);
       }),
       {{"a", {0, 0, 50, 100}}, {"b", {50, 0, 250, 100}}}},
      {"min width holds against shrinking",
       InRow([](Context& c) {
         // The overflow of 200 would take 100 from each child, leaving "a" at 150. Its minimum
         // holds it at 200, so "b" has to give up 150 instead of 100.
         c.Key("a").Box().Width(250).MinWidth(200);
         c.Key("b").Box().Width(250);
       }),
       {{"a", {0, 0, 200, 100}}, {"b", {200, 0, 100, 100}}}},
      {"min and max height in a column",
       InColumn([](Context& c) {
         // The limits win over the set heights: 10 is raised to 30 and 90 is cut to 40, so "b"
         // starts at 30.
         c.Key("a").Box().Height(10).MinHeight(30);
         c.Key("b").Box().Height(90).MaxHeight(40);
       }),
       {{"a", {0, 0, 300, 30}}, {"b", {0, 30, 300, 40}}}},
      {"negative margins pull a child over its neighbour",
       InRow([](Context& c) {
         // "b" starts at 50 - 10 = 40 and ends at 90; the left margin of 20 then puts "d" at 110.
         // The -5 is the right margin of the last child and moves nothing here.
         c.Key("a").Box().Width(50);
         c.Key("b").Box().Width(50).MarginLeft(-10);
         c.Key("d").Box().Width(50).Margin(0, -5, 0, 20);
       }),
       {{"a", {0, 0, 50, 100}}, {"b", {40, 0, 50, 100}}, {"d", {110, 0, 50, 100}}}},
      {"a negative bottom margin overlaps the next child",
       InColumn([](Context& c) {
         // The next child starts at 40 - 1 = 39, while "a" keeps its full height of 40.
         c.Key("a").Box().Height(40).MarginBottom(-1);
         c.Key("b").Box().Height(20);
       }),
       {{"a", {0, 0, 300, 40}}, {"b", {0, 39, 300, 20}}}},
      {"padding and borders inset the content",
       [](Context& c) {
         // Two padding values are vertical, then horizontal. With the border of 1 the content
         // starts at (21, 11) and measures 300 - 42 by 100 - 22.
         c.Key("p")
             .Row([&] { c.Key("a").Box().Basis(0).Grow(1); })
             .Size(300, 100)
             .Padding(10, 20)
             .Border(1, Color::Hex(0));
       },
       {{"a", {21, 11, 258, 78}}}},
      {"four padding values are top, right, bottom, left",
       [](Context& c) {
         // Four different values show up any mix-up of sides: the box starts at (4, 1) and
         // measures 300 - 6 by 100 - 4.
         c.Key("p").Row([&] { c.Key("a").Box().Grow(1); }).Size(300, 100).Padding(1, 2, 3, 4);
       },
       {{"a", {4, 1, 294, 96}}}},
      {"cross alignment start, centre, end and stretch",
       InRow([](Context& c) {
         // In a row 100 high, a child of 20 sits at 0, 40 or 80. "t" has no height of its own, so
         // it stretches to 100.
         c.Key("s").Box().Size(20, 20).AlignSelf(Align::Start);
         c.Key("m").Box().Size(20, 20).AlignSelf(Align::Center);
         c.Key("e").Box().Size(20, 20).AlignSelf(Align::End);
         c.Key("t").Box().Width(20);
       }),
       {{"s", {0, 0, 20, 20}}, {"m", {20, 40, 20, 20}}, {"e", {40, 80, 20, 20}}, {"t", {60, 0, 20, 100}}}},
      {"alignment of the container applies to every child",
       [](Context& c) {
         // The children differ in height, so each must be centred by itself: (100 - 10) / 2 = 45
         // and (100 - 30) / 2 = 35.
         c.Key("r")
             .Row([&] {
               c.Key("a").Box().Size(20, 10);
               c.Key("b").Box().Size(20, 30);
             })
             .Size(300, 100)
             .AlignItems(Align::Center);
       },
       {{"a", {0, 45, 20, 10}}, {"b", {20, 35, 20, 30}}}},
      {"justify space-between",
       [](Context& c) {
         // The free 40 is split over the two spaces between the children, none at the ends, so
         // they start at 0, 40 and 80.
         c.Key("r")
             .Row([&] {
               c.Key("a").Box().Width(20);
               c.Key("b").Box().Width(20);
               c.Key("d").Box().Width(20);
             })
             .Size(100, 10)
             .Justify(Justify::SpaceBetween);
       },
       {{"a", {0, 0, 20, 10}}, {"b", {40, 0, 20, 10}}, {"d", {80, 0, 20, 10}}}},
      {"justify centre and end",
       [](Context& c) {
         c.Column([&] {
           c.Key("r1").Row([&] { c.Key("a").Box().Width(20); }).Size(100, 10).Justify(Justify::Center);
           c.Key("r2").Row([&] { c.Key("b").Box().Width(20); }).Size(100, 10).Justify(Justify::End);
           // Center() works on both axes: x is (100 - 20) / 2 = 40, and y is the 20 taken by the
           // rows above plus (40 - 20) / 2 = 30.
           c.Key("r3").Row([&] { c.Key("d").Box().Size(20, 20); }).Size(100, 40).Center();
         });
       },
       {{"a", {40, 0, 20, 10}}, {"b", {80, 10, 20, 10}}, {"d", {40, 30, 20, 20}}}},
      {"wrapping rows start new lines with the row gap",
       [](Context& c) {
         // Gap takes the row gap first, then the column gap. Two children need 40 + 10 + 40 = 90;
         // a third would need 140, so it starts a new line. Three lines of 20 with two gaps of 5
         // make the row 70 high.
         c.Key("r")
             .Row([&] {
               for (const char* k : {"a", "b", "d", "e", "f"}) c.Key(k).Box().Size(40, 20);
             })
             .Width(100)
             .Wrap()
             .Gap(5, 10);
       },
       {{"a", {0, 0, 40, 20}},
        {"b", {50, 0, 40, 20}},
        {"d", {0, 25, 40, 20}},
        {"e", {50, 25, 40, 20}},
        {"f", {0, 50, 40, 20}},
        {"r", {0, 0, 100, 70}}}},
      {"absolute placement by edge offsets",
       [](Context& c) {
         c.Key("p")
             .Box([&] {
               // Offsets count from the parent's edges inside the border, so the padding of 7 has
               // no effect: "a" is at x = 200 - 20 - 30 = 150, and "b" covers the full 200 × 100.
               c.Key("a").Box().Size(30, 30).Top(10).Right(20);
               c.Key("b").Box().Inset(0);
               c.Key("d").Box().Height(12).Left(0).Right(0).Bottom(28);
               // A negative offset places the child outside the parent: 200 + 1 - 8 = 193.
               c.Key("e").Box().Size(8, 8).Top(-1).Right(-1);
             })
             .Size(200, 100)
             .Padding(7);
       },
       {{"a", {150, 10, 30, 30}}, {"b", {0, 0, 200, 100}}, {"d", {0, 60, 200, 12}}, {"e", {193, -1, 8, 8}}}},
      {"absolute children take no room from the others",
       InRow([](Context& c) {
         c.Key("a").Box().Width(50);
         // Built between the other two on purpose: "b" must still start at 50.
         c.Key("x").Box().Size(10, 10).Top(0).Left(0);
         c.Key("b").Box().Width(50);
       }),
       {{"a", {0, 0, 50, 100}}, {"b", {50, 0, 50, 100}}, {"x", {0, 0, 10, 10}}}},
      {"aspect ratio gives the missing side",
       InColumn(
           [](Context& c) {
             // The ratio is width over height. "a" gets 100 / 2 = 50 high, "b" stretches to 300
             // and gets 100, and "d" goes the other way, from height 20 to width 30.
             c.Key("a").Box().Width(100).AspectRatio(2);
             c.Key("b").Box().AspectRatio(3);
             c.Key("d").Box().Height(20).AspectRatio(1.5f).AlignSelf(Align::Start);
           },
           300, 300),
       {{"a", {0, 0, 100, 50}}, {"b", {0, 50, 300, 100}}, {"d", {0, 150, 30, 20}}}},
      {"a spacer pushes the next child to the end",
       InRow([](Context& c) {
         c.Key("a").Box().Width(50);
         c.Spacer();
         c.Key("b").Box().Width(50);
       }),
       {{"a", {0, 0, 50, 100}}, {"b", {250, 0, 50, 100}}}},
      {"a column child without a width stretches, a fixed one does not",
       InColumn([](Context& c) {
         c.Key("a").Box().Height(10);
         c.Key("b").Box().Size(40, 10);
         // Stretching leaves room for the margins: 300 - 2 × 15 = 270.
         c.Key("d").Box().Height(10).Margin(0, 15);
       }),
       {{"a", {0, 0, 300, 10}}, {"b", {0, 10, 40, 10}}, {"d", {15, 20, 270, 10}}}},
      {"a growing child fills the rest of a column",
       InColumn([](Context& c) {
         c.Key("a").Box().Height(30);
         c.Key("b").Box().Grow();
       }),
       {{"a", {0, 0, 300, 30}}, {"b", {0, 30, 300, 70}}}},
      {"a scroll area with a max height grows with its content",
       InColumn(
           [](Context& c) {
             // The content of 60 stays under the limit and sets the height; the content of 150
             // below is cut to 100. The column is 400 high, so no shrinking blurs the result.
             c.Key("s1").Scroll([&] {
               c.Box().Height(30);
               c.Box().Height(30);
             }).MaxHeight(100);
             c.Key("s2").Scroll([&] {
               for (int i = 0; i < 5; i++) c.Box().Height(30);
             }).MaxHeight(100);
           },
           300, 400),
       {{"s1", {0, 0, 300, 60}}, {"s2", {0, 60, 300, 100}}}},
      {"a scroll area growing from basis 0 takes what a column leaves",
       InColumn([](Context& c) {
         // Basis 0 keeps the 300 of content out of the sum, so the column does not overflow and
         // "h" keeps its 40. Compare the case after this one, where the scroll area has no basis.
         c.Key("h").Box().Height(40);
         c.Key("s").Scroll([&] {
           for (int i = 0; i < 10; i++) c.Box().Height(30);
         }).Grow().Basis(0);
       }),
       {{"h", {0, 0, 300, 40}}, {"s", {0, 40, 300, 60}}}},
      {"fixed heights shrink with their overflowing neighbour unless told not to",
       InColumn([](Context& c) {
         // The heights add up to 50 + 30 + 200 = 280 in a column of 100. The excess of 180 is
         // shared by "h" and "s" as 50 to 200, so they lose 36 and 144 and end at 14 and 56.
         c.Key("h").Box().Height(50);
         c.Key("h2").Box().Height(30).NoShrink();
         c.Key("s").Scroll([&] {
           for (int i = 0; i < 4; i++) c.Box().Height(50);
         });
       }),
       {{"h", {0, 0, 300, 14}}, {"h2", {0, 14, 300, 30}}, {"s", {0, 44, 300, 56}}}},
      {"grid of equal columns",
       [](Context& c) {
         c.Key("g")
             .Grid(3, [&] {
               c.Key("a").Box().Height(20);
               c.Key("b").Box().Height(40);
               c.Key("d").Box().Height(10);
               c.Key("e").Box().Height(10);
             })
             .Width(320)
             .Gap(8, 10);
       },
       {{"a", {0, 0, 100, 20}}, {"b", {110, 0, 100, 40}}, {"d", {220, 0, 100, 10}}, {"e", {0, 48, 100, 10}}, {"g", {0, 0, 320, 58}}}},
      {"dividers take their width between children",
       [](Context& c) {
         // One divider of 1 between two children moves "b" to 21 and makes the column 41 high;
         // none is added after the last child.
         c.Key("c").Column([&] {
           c.Key("a").Box().Height(20);
           c.Key("b").Box().Height(20);
         }).Width(100).Dividers(1, Color::Hex(0));
       },
       {{"a", {0, 0, 100, 20}}, {"b", {0, 21, 100, 20}}, {"c", {0, 0, 100, 41}}}},
      {"lengths are multiplied by the zoom",
       InRow([](Context& c) {
         // Sizes and margins double alike: "a" starts at 20 and is 100 wide, which leaves "b" 600
         // - 120 = 480.
         c.Key("a").Box().Width(50).MarginLeft(10);
         c.Key("b").Box().Basis(0).Grow(1);
       }),
       {{"r", {0, 0, 600, 200}}, {"a", {20, 0, 100, 200}}, {"b", {120, 0, 480, 200}}},
       2},
  };
  return cases;
}

// Lays out each entry in a harness of its own, so no state carries over between cases. The window
// is larger than the biggest tree in the table, the 600 × 200 row at zoom 2.
TEST(Layout, Table) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    testing::Options opt;
    opt.width = 700;
    opt.height = 500;
    opt.zoom = c.zoom;
    Harness h(c.build, opt);
    for (const Want& w : c.want) {
      auto f = h.Find(w.key);
      // A missing key ends the whole test, later cases included, because there is no rectangle to
      // read; a wrong rectangle is reported and the loop goes on.
      ASSERT_TRUE(f) << w.key;
      EXPECT_EQ(f.rect, w.rect) << w.key << " got " << f.rect.x << "," << f.rect.y << " " << f.rect.w << "x"
                                << f.rect.h;
    }
  }
}

// A single gap value applies along the main axis of either container. "b" starts at 20 + 10 = 30.
// The column lies below the row of height 10, so "e" starts at 10 + 20 + 6 = 36.
TEST(Layout, GapsAlongBothAxes) {
  Harness h([](Context& c) {
    c.Key("r").Row([&] {
      c.Key("a").Box().Width(20);
      c.Key("b").Box().Width(20);
    }).Size(100, 10).Gap(10);
    c.Key("c").Column([&] {
      c.Key("d").Box().Height(20);
      c.Key("e").Box().Height(20);
    }).Width(100).Gap(6);
  });
  EXPECT_EQ(h.Find("b").rect, (Rect{30, 0, 20, 10}));
  EXPECT_EQ(h.Find("e").rect, (Rect{0, 36, 100, 20}));
  EXPECT_EQ(h.Find("c").rect, (Rect{0, 10, 100, 46}));
}

// Texts of different sizes on one baseline.
TEST(Layout, BaselineAlignment) {
  Harness h([](Context& c) {
    c.Key("r").Row([&] {
      c.Key("big").Text("Big").FontSize(24);
      c.Key("small").Text("small").FontSize(12);
      // The nested row has to pass on the baseline of the text inside it, moved down by its top
      // padding of 7.
      c.Key("boxed").Row([&] { c.Key("inner").Text("pad").FontSize(16); }).Padding(7, 0, 0, 0);
    }).AlignItems(Align::Baseline).Width(300);
  });
  auto big = h.Find("big"), small = h.Find("small"), inner = h.Find("inner");
  // An element's baseline is measured from its own top, so its y is added before comparing. The
  // positions depend on the font, so the test checks relations rather than fixed numbers.
  float b1 = big.rect.y + big.element->Layout().baseline;
  float b2 = small.rect.y + small.element->Layout().baseline;
  float b3 = inner.rect.y + inner.element->Layout().baseline;
  EXPECT_NEAR(b1, b2, 0.01);
  EXPECT_NEAR(b1, b3, 0.01);
  EXPECT_GT(small.rect.y, big.rect.y);
  // The row is as high as the texts need above and below the shared baseline.
  EXPECT_NEAR(h.Find("r").rect.h, std::max(big.rect.Bottom(), std::max(small.rect.Bottom(), h.Find("boxed").rect.Bottom())),
              0.01);
}

// Text that may be cut with "…" asks for no minimum width; other text keeps its widest word.
TEST(Layout, TextMinimumWidths) {
  Harness h([](Context& c) {
    c.Key("r1").Row([&] {
      c.Key("cut").Text("a long line that does not fit").Ellipsis();
      c.Key("fix").Box().Width(80).NoShrink();
    }).Width(100);
    c.Key("r2").Row([&] {
      c.Key("nowrap").Text("unbreakable-long-word").NoWrap();
      c.Key("fix2").Box().Width(80);
    }).Width(100);
  });
  // The fixed neighbour keeps 80 of the 100, and the cut text shrinks to the remaining 20.
  EXPECT_EQ(h.Find("cut").rect.w, 20);
  EXPECT_EQ(h.Find("fix").rect.x, 20);
  // Nowrap text does not shrink below its own width: its neighbour gives way down to nothing.
  auto nowrap = h.Find("nowrap");
  EXPECT_GT(nowrap.rect.w, 100);
  EXPECT_EQ(h.Find("fix2").rect.w, 0);
}

// A clipping element or a scroll area has no content-based minimum: it shrinks below what its content
// needs to make room for a neighbour that does not shrink, where an unclipped one holds its content's
// size and overflows.
TEST(Layout, ClippedElementsShrinkBelowTheirContent) {
  const char* wide = "unbreakable-long-word-that-overflows";
  Harness h([&](Context& c) {
    c.Key("r1").Row([&] {
      c.Key("clip").Box([&] { c.Text(wide).NoWrap(); }).Clip();
      c.Key("fix1").Box().Width(80).NoShrink();
    }).Width(100);
    c.Key("r2").Row([&] {
      c.Key("scroll").Scroll([&] { c.Text(wide).NoWrap(); });
      c.Key("fix2").Box().Width(80).NoShrink();
    }).Width(100);
    c.Key("r3").Row([&] {
      c.Key("open").Box([&] { c.Text(wide).NoWrap(); });
      c.Key("fix3").Box().Width(80).NoShrink();
    }).Width(100);
    c.Key("col").Column([&] {
      // The same rule on the vertical axis: 200 + 80 in a height of 100 leaves the clipped box 20.
      c.Key("clipv").Box([&] { c.Box().Height(200); }).Clip();
      c.Key("fix4").Box().Height(80).NoShrink();
    }).Size(100, 100);
  });
  for (const char* k : {"clip", "scroll"}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(h.Find(k).rect.w, 20);
  }
  EXPECT_EQ(h.Find("fix1").rect.x, 20);
  EXPECT_EQ(h.Find("fix2").rect.x, 20);
  // Without clipping the content holds its width and pushes the neighbour out of the row.
  EXPECT_GT(h.Find("open").rect.w, 100);
  EXPECT_GT(h.Find("fix3").rect.x, 100);
  EXPECT_EQ(h.Find("clipv").rect.h, 20);
  // Compared with the column's own top, because the rows above it are as high as their text and so
  // depend on the font.
  EXPECT_EQ(h.Find("fix4").rect.y, h.Find("col").rect.y + 20);
}

// An element grown inside the implicit window column fills the window; its children lay out inside.
TEST(Layout, TopElementFillsTheWindow) {
  testing::Options opt;
  opt.width = 640;
  opt.height = 480;
  Harness h(
      [](Context& c) {
        c.Key("page").Column([&] {
          c.Key("bar").Row().Height(40);
          c.Key("body").Box().Grow();
        }).Grow();
      },
      opt);
  EXPECT_EQ(h.Find("page").rect, (Rect{0, 0, 640, 480}));
  EXPECT_EQ(h.Find("body").rect, (Rect{0, 40, 640, 440}));
  // The same harness is laid out again at the new size, so "body" must follow the window in both
  // directions: 500 wide and 300 - 40 = 260 high.
  h.Resize(500, 300);
  EXPECT_EQ(h.Find("body").rect, (Rect{0, 40, 500, 260}));
}

}  // namespace
}  // namespace ui
