// Lists that build only the rows in view: extent, rows at their places while scrolling, keyed state
// that stays with the row, and a list that shrinks under a scrolled view.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Found;
using testing::Harness;

struct Rows {
  int count = 10000;
  int clicked = -1;
  void View(Context& c) {
    c.Column([&] {
       c.Text("节点").Height(40).NoShrink();
       c.Key("nodes")
           .List(count, 44,
                 [&](int i) {
                   std::string key = "node-" + std::to_string(i);
                   c.Key(key)
                       .Row([&] {
                         c.Text("节点 " + std::to_string(i)).Grow();
                         c.Key("probe-" + std::to_string(i)).Text("测速").OnClick([this, i] { clicked = i; });
                       })
                       .Grow()
                       .AlignItems(Align::Center)
                       .Background(c.Hovered(key) ? Color::Hex(0xEEF0F5) : Color());
                 })
           .Grow();
     })
        .Grow()
        .MinHeight(0);  // a column's content-based minimum would hold all the rows' height
  }
};

TEST(List, BuildsOnlyTheRowsInViewWithTheWholeExtent) {
  Rows rows;
  Harness h([&](Context& c) { rows.View(c); });  // 800 × 600: the list is 560 high, 13 rows show
  const auto& tree = h.GetWindow().EngineRef().Current();
  EXPECT_LT(tree.Count(), 200u) << "rows out of view were built";
  EXPECT_EQ(h.Find("node-0").rect, (Rect{0, 40, 800, 44}));
  EXPECT_TRUE(h.Find("node-12").visible);
  EXPECT_FALSE(h.Find("node-40")) << "far below the view";
  h.Scroll("nodes", 44 * 5000);
  EXPECT_EQ(h.Find("node-5000").rect, (Rect{0, 40, 800, 44}));
  EXPECT_FALSE(h.Find("node-100"));
  h.Scroll("nodes", 1e9f);  // to the end: the last row's bottom meets the list's bottom
  Found last = h.Find("node-9999");
  ASSERT_TRUE(last);
  EXPECT_NEAR(last.rect.Bottom(), 600, 0.05);
  EXPECT_NEAR(h.GetWindow().EngineRef().ScrollOffsetPx(detail::KeyId("nodes")), 10000 * 44.0f - 560, 0.05);
}

TEST(List, KeyedStateAndClicksFollowTheRowsAsTheyScroll) {
  Rows rows;
  Harness h([&](Context& c) { rows.View(c); });
  Point at{100, 40 + 44 * 2 + 20};  // over row 2
  h.MoveTo(at);
  EXPECT_EQ(h.Find("node-2").background, Color::Hex(0xEEF0F5));
  h.ScrollAt(at, 44 * 3);  // row 5 comes under the pointer
  EXPECT_EQ(h.Find("node-5").background, Color::Hex(0xEEF0F5));
  EXPECT_EQ(h.Find("node-2").background, Color()) << "hover stayed with the place, not the row";
  h.Click("probe-7");
  EXPECT_EQ(rows.clicked, 7);
}

TEST(List, AShrinkingListUnderAScrolledViewStillShowsItsRows) {
  Rows rows;
  Harness h([&](Context& c) { rows.View(c); });
  h.Scroll("nodes", 44 * 9000);
  h.Leave();  // no hover change to ask for a frame
  rows.count = 30;  // the offset is clamped: rows 17 … 29 show
  detail::Engine& e = h.GetWindow().EngineRef();
  e.Frame();  // built for the old offset: no rows where the clamped one looks
  EXPECT_TRUE(e.Dirty()) << "no frame asked for the rows in view";
  h.Frame();
  Found last = h.Find("node-29");
  ASSERT_TRUE(last);
  EXPECT_NEAR(last.rect.Bottom(), 600, 0.05);
  EXPECT_TRUE(h.Find("node-17").visible);
}

}  // namespace
}  // namespace ui
