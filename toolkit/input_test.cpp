// Pointer input: hit testing (pass-through, inert, overlapping absolute children, layers, duplicate
// keys), hover and pressed state by key, clicks on release inside, cursors and the window drag area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

struct Log {
  std::vector<std::string> clicks;
  void operator()(const std::string& s) { clicks.push_back(s); }
};

TEST(Input, ClickNeedsPressAndReleaseOnTheSameElement) {
  Log log;
  Harness h([&](Context& c) {
    c.Key("a").Box().Size(100, 40).OnClick([&] { log("a"); });
    c.Key("b").Box().Size(100, 40).OnClick([&] { log("b"); });
  });
  h.Click("a");
  EXPECT_EQ(log.clicks, std::vector<std::string>{"a"});
  // Pressed on a, released on b: neither.
  h.Press(h.Find("a").rect.Center());
  h.Release(h.Find("b").rect.Center());
  // Pressed on a, moved out and back in, released on a: a click.
  h.Press(h.Find("a").rect.Center());
  h.MoveTo({300, 300});
  h.Release(h.Find("a").rect.Center());
  // Pressed on nothing, released on b: nothing.
  h.Press({300, 300});
  h.Release(h.Find("b").rect.Center());
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"a", "a"}));
}

TEST(Input, ClicksGoToTheNearestHandlerAndStopThere) {
  Log log;
  Harness h([&](Context& c) {
    // The panel swallows clicks with its own handler, so they never reach the scrim around it.
    c.Key("scrim").Box([&] {
      c.Key("panel").Column([&] { c.Key("label").Text("inside"); }).Size(100, 60).Padding(10).OnClick([] {});
    }).Size(300, 200).Center().OnClick([&] { log("scrim"); });
  });
  h.Click("label");
  h.ClickAt(h.Find("panel").rect.Center());
  EXPECT_TRUE(log.clicks.empty());
  h.ClickAt({5, 5});
  EXPECT_EQ(log.clicks, std::vector<std::string>{"scrim"});
}

TEST(Input, PassThroughAndClickSwallowingOverlays) {
  Log log;
  Harness h([&](Context& c) {
    c.Key("stage").Box([&] {
      c.Key("button").Box().Size(100, 40).OnClick([&] { log("button"); });
      // Absolute boxes over the button: the first lets clicks through, the second takes them.
      c.Key("see-through").Box().Size(50, 40).Top(0).Left(0).PassThrough();
      c.Key("cover").Box().Size(50, 40).Top(0).Left(50);
    }).Size(200, 100);
  });
  h.ClickAt({25, 20});
  EXPECT_EQ(log.clicks, std::vector<std::string>{"button"});
  h.ClickAt({75, 20});  // the cover has no handler: nothing beneath it reacts
  EXPECT_EQ(log.clicks, std::vector<std::string>{"button"});
}

TEST(Input, InertElementsPassClicksToTheirContainer) {
  Log log;
  bool busy = true;
  Harness h([&](Context& c) {
    c.Key("card").Column([&] {
      c.Key("busy-button").Box().Size(80, 30).Cursor(Cursor::Hand).Inert(busy).OnClick([&] { log("button"); });
    }).Size(200, 100).Padding(20).Cursor(Cursor::Busy).OnClick([&] { log("card"); });
  });
  EXPECT_FALSE(h.Find("busy-button").clickable);
  h.Hover("busy-button");
  EXPECT_EQ(h.CurrentCursor(), Cursor::Busy) << "an inert element's own cursor is not shown";
  h.Click("busy-button");
  EXPECT_EQ(log.clicks, std::vector<std::string>{"card"});
  busy = false;
  h.Frame();
  h.Hover("busy-button");
  EXPECT_EQ(h.CurrentCursor(), Cursor::Hand);
  h.Click("busy-button");
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"card", "button"}));
}

TEST(Input, LaterAbsoluteChildrenLieOnTop) {
  Log log;
  Harness h([&](Context& c) {
    c.Key("stage").Box([&] {
      c.Key("low").Box().Size(100, 100).Top(0).Left(0).OnClick([&] { log("low"); });
      c.Key("high").Box().Size(100, 100).Top(50).Left(50).OnClick([&] { log("high"); });
      // In-flow children paint (and are hit) beneath absolute ones, whatever their order.
      c.Key("flow").Box().Size(200, 200).OnClick([&] { log("flow"); });
    }).Size(200, 200);
  });
  h.ClickAt({75, 75});
  h.ClickAt({25, 25});
  h.ClickAt({175, 25});
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"high", "low", "flow"}));
}

TEST(Input, DuplicateKeysShareStateButNeverStealClicks) {
  Log log;
  bool firstHovered = false, secondSawHover = false;
  Harness h([&](Context& c) {
    firstHovered = c.Hovered("dup");
    c.Key("dup").Box().Size(100, 40).OnClick([&] { log("first"); });
    c.Key("other").Box().Size(100, 40);
    c.Key("dup").Box().Size(100, 40).OnClick([&] { log("second"); });
    secondSawHover = c.Hovered("dup");
  });
  EXPECT_EQ(h.Count("dup"), 2);
  h.Click("dup", 1);
  EXPECT_EQ(log.clicks, std::vector<std::string>{"second"});
  h.Click("dup", 0);
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"second", "first"}));
  // Press on one, release on the other: the same key, but not the same element.
  h.Press(h.Find("dup", 0).rect.Center());
  h.Release(h.Find("dup", 1).rect.Center());
  EXPECT_EQ(log.clicks.size(), 2u);
  // Hovering either is hovering "dup".
  h.Hover("dup", 1);
  EXPECT_TRUE(firstHovered);
  EXPECT_TRUE(secondSawHover);
}

TEST(Input, HoverAndPressedStateByKey) {
  Color rest = Color::Hex(0xEEEEEE), hover = Color::Hex(0xDDDDDD), pressed = Color::Hex(0xB3261E);
  Harness h([&](Context& c) {
    Color bg = c.Pressed("btn") ? pressed : c.Hovered("btn") ? hover : rest;
    c.Key("btn").Row([&] { c.Key("label").Text("关闭"); }).Padding(8).Background(bg).OnClick([] {});
    c.Key("rowless").Box().Size(10, 10);
  });
  EXPECT_EQ(h.Find("btn").background, rest);
  h.Hover("label");  // hovering a child hovers its ancestors too
  EXPECT_EQ(h.Find("btn").background, hover);
  h.Press(h.Find("btn").rect.Center());
  EXPECT_EQ(h.Find("btn").background, pressed);
  h.MoveTo({500, 500});  // still held, but the pointer left it
  EXPECT_EQ(h.Find("btn").background, rest);
  h.Release({500, 500});
  h.Hover("btn");
  h.Leave();
  EXPECT_EQ(h.Find("btn").background, rest);
}

TEST(Input, CursorComesFromTheInnermostElementThatSetsOne) {
  Harness h([](Context& c) {
    c.Key("zoom").Box([&] { c.Key("inner").Box().Size(20, 20); }).Size(100, 100).Cursor(Cursor::ZoomIn);
    c.Key("hand").Box([&] { c.Key("text").Text("x").Cursor(Cursor::ZoomOut); }).Size(100, 40).Cursor(Cursor::Hand);
  });
  h.Hover("inner");
  EXPECT_EQ(h.CurrentCursor(), Cursor::ZoomIn);
  h.Hover("text");
  EXPECT_EQ(h.CurrentCursor(), Cursor::ZoomOut);
  h.MoveTo({600, 500});
  EXPECT_EQ(h.CurrentCursor(), Cursor::Arrow);
}

TEST(Input, DragAreaMovesTheWindowUnlessAClickableChildTakesThePress) {
  int minimised = 0;
  Harness h([&](Context& c) {
    c.Key("titlebar").Row([&] {
      c.Key("name").Text("Title").PassThrough();
      c.Spacer();
      c.Key("win-min").Box().Size(46, 40).OnClick([&] { minimised++; });
    }).Height(40).DragArea().AlignItems(Align::Center);
  });
  h.ClickAt({200, 20});
  EXPECT_EQ(h.WindowMoves(), 1);
  h.Click("name");
  EXPECT_EQ(h.WindowMoves(), 2);
  h.Click("win-min");
  EXPECT_EQ(h.WindowMoves(), 2);
  EXPECT_EQ(minimised, 1);
}

TEST(Input, ModalLayersBlockWhatIsBeneath) {
  Log log;
  bool open = true;
  Harness h([&](Context& c) {
    c.Key("page-button").Box().Size(100, 40).OnClick([&] { log("page"); });
    c.Overlay([&] { c.Key("toast").Box().Size(60, 20).Bottom(10).Left(0).OnClick([&] { log("toast"); }); });
    if (open) {
      c.Modal([&] {
        c.Key("dlg-scrim").Box([&] {
          c.Key("dlg-dialog").Box().Size(200, 100).OnClick([] {});
        }).Inset(0).Center().OnClick([&] { log("scrim"); });
      });
    }
  });
  auto scrim = h.Find("dlg-scrim");
  EXPECT_EQ(scrim.rect, (Rect{0, 0, 800, 600}));
  h.Click("page-button");
  EXPECT_EQ(log.clicks, std::vector<std::string>{"scrim"});
  h.Click("dlg-dialog");
  EXPECT_EQ(log.clicks, std::vector<std::string>{"scrim"});
  open = false;
  h.Frame();
  // Without the modal, an overlay passes clicks through where it has nothing and takes its own.
  h.Click("page-button");
  h.Click("toast");
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"scrim", "page", "toast"}));
}

TEST(Input, HitTestingFollowsTheZoom) {
  Log log;
  testing::Options opt;
  opt.zoom = 1.5f;
  Harness h(
      [&](Context& c) {
        c.Key("a").Box().Size(100, 40).OnClick([&] { log("a"); });
        c.Key("b").Box().Size(100, 40).OnClick([&] { log("b"); });
      },
      opt);
  EXPECT_EQ(h.Find("b").rect, (Rect{0, 60, 150, 60}));
  h.ClickAt({140, 50});  // beyond 100 × 40, inside 150 × 60
  h.ClickAt({140, 70});
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"a", "b"}));
}

TEST(Input, HandlersMayRebuildTheViewState) {
  // A click that changes what the view builds takes effect in the next frame, without dangling.
  int page = 0;
  Harness h([&](Context& c) {
    if (page == 0) {
      c.Key("go").Box().Size(100, 40).OnClick([&] { page = 1; });
    } else {
      c.Key("back").Box().Size(100, 40).OnClick([&] { page = 0; });
    }
  });
  h.Click("go");
  EXPECT_TRUE(h.Find("back"));
  EXPECT_FALSE(h.Find("go"));
  h.Click("back");
  EXPECT_TRUE(h.Find("go"));
}

TEST(Input, RolesLabelsAndStatesAreReadable) {
  bool on = false;
  Harness h([&](Context& c) {
    c.Key("tg-ipv6").Row([&] { c.Box().Size(18, 18).Radius(9); })
        .Size(40, 24).Role(Role::Switch).Label("IPv6").Checked(on).Cursor(Cursor::Hand)
        .OnClick([&] { on = !on; });
    c.Key("tg-off").Row().Size(40, 24).Role(Role::Switch).Label("off").Checked(false).Disabled().Opacity(0.5f)
        .OnClick([&] { on = !on; });
  });
  h.Click("tg-ipv6");
  auto sw = h.FindByRole(Role::Switch, "IPv6");
  EXPECT_EQ(sw.checked, true);
  EXPECT_EQ(sw.rect, (Rect{0, 0, 40, 24}));
  EXPECT_EQ(sw.cursor, Cursor::Hand);
  auto off = h.FindByLabel("off");
  EXPECT_TRUE(off.disabled);
  EXPECT_FALSE(off.clickable);
  EXPECT_EQ(off.opacity, 0.5f);
  h.Click("tg-off");
  EXPECT_TRUE(on) << "a disabled element takes no clicks";
}

}  // namespace
}  // namespace ui
