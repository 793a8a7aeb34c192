// Layers: dialogs over a scrim (the scrim closes, the panel swallows), modal layers that block what lies
// beneath, popovers anchored to an element and closed by an outside press or Escape, and tooltips.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// The scrim is the panel's parent, so a click that no handler in the panel takes would go on to
// the scrim and count as a close.
TEST(Layers, ScrimClosesAndThePanelSwallowsClicks) {
  int closes = 0, pageClicks = 0;
  bool open = true;
  Harness h([&](Context& c) {
    c.Key("page-button").Box().Size(100, 40).OnClick([&] { pageClicks++; });
    // With the overlay left out of the build, the page button is all that remains to take the last
    // click.
    if (!open) return;
    c.Overlay([&] {
      c.Key("dlg-scrim")
          .Box([&] {
            // The empty click handler below is what stops clicks here: without it the panel's
            // padding and children would pass them to the scrim.
            c.Key("dlg-dialog")
                .Column([&] {
                  c.Text("A title");
                  c.Key("inner").Box().Size(40, 20);
                })
                .Width(300)
                .Padding(22, 20, 18, 20)
                .Gap(12)
                .OnClick([] {});
          })
          .Inset(0)
          .Center()
          .Background(Color(0, 0, 0, 100))
          .OnClick([&] { closes++; });
    });
  });
  Rect panel = h.Find("dlg-dialog").rect;
  h.ClickAt({panel.x + 3, panel.y + 3});  // its padding
  h.Click("inner");                        // a child without a handler
  h.ClickAt(h.FindByText("A title").rect.Center());
  EXPECT_EQ(closes, 0);
  h.ClickAt({50, 20});  // over the page's button, but on the scrim
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(pageClicks, 0);
  open = false;
  // The flag is only read while the tree is built, so a frame must run before the next click.
  h.Frame();
  h.ClickAt({50, 20});
  EXPECT_EQ(pageClicks, 1);
}

// Tries each kind of input once under the modal layer, then repeats the click without it to prove
// that the layer was the cause.
TEST(Layers, AModalLayerBlocksEverythingBeneath) {
  int clicks = 0;
  std::string text;
  bool modal = false, hovered = false;
  Harness h([&](Context& c) {
    hovered = c.Hovered("button");
    c.Column([&] {
      c.Key("button").Box().Size(100, 40).OnClick([&] { clicks++; });
      c.Key("field").Input(text).Height(30);
      c.Key("list")
          .Scroll([&] {
            // Twenty rows of 30 make 600 in a view of 100, so an offset of zero can't come from a
            // lack of room to scroll.
            for (int i = 0; i < 20; i++) c.Box().Height(30);
          })
          .Height(100);
      // A drop adds 100 and a click adds 1, so the one counter shows which of the two got through.
      c.Key("zone").DropZone([&] { c.Box().Size(100, 40); }).OnDrop([&](const std::vector<std::string>&) { clicks += 100; });
    });
    if (modal) c.Modal([&] { c.Key("box").Box().Size(10, 10); });
  });
  modal = true;
  h.Frame();
  h.Click("button");
  h.Click("field");
  h.Scroll("list", 50);
  h.Hover("button");
  h.DropFilesOn("zone", {"/tmp/a.txt"});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(h.FocusedKey(), "");
  EXPECT_EQ(h.Find("list").element->Layout().scrollOffset, 0);
  EXPECT_FALSE(hovered);
  modal = false;
  h.Frame();
  h.Click("button");
  EXPECT_EQ(clicks, 1);
}

// A page with an anchor that toggles a popover, shared by the two popover tests. The build
// callback holds this, so a Pop must stay where it was made.
struct Pop {
  bool open = true;
  int closes = 0, anchorClicks = 0, beneath = 0;
  Point anchorAt{20, 20};
  PopoverPlacement placement;
  // Declared last because members are initialised in order and the callback reads all those above.
  Harness h{[this](Context& c) {
    c.Key("stage").Box([&] {
      c.Key("beneath").Box().Size(60, 30).Top(300).Left(300).OnClick([this] { beneath++; });
      c.Key("anchor")
          .Box()
          .Size(20, 20)
          .Top(anchorAt.y)
          .Left(anchorAt.x)
          .OnClick([this] {
            anchorClicks++;
            open = !open;
          });
    }).Size(800, 600);
    if (open)
      c.Key("pop").Popover(
          "anchor",
          [this] {
            closes++;
            open = false;
          },
          [&] { c.Key("pop-text").Text("Tip text"); }, placement)
          .Width(200)
          .Padding(10, 12);
  }};
};

TEST(Layers, APopoverSitsBelowItsAnchorInsideTheWindow) {
  Pop p;
  Rect a = p.h.Find("anchor").rect, r = p.h.Find("pop").rect;
  EXPECT_EQ(r.x, a.x);
  EXPECT_EQ(r.y, a.Bottom() + 6);
  EXPECT_EQ(r.w, 200);
  // Near the right edge it is pushed back in; near the bottom it goes above the anchor.
  p.anchorAt = {770, 560};
  p.h.Frame();
  a = p.h.Find("anchor").rect;
  r = p.h.Find("pop").rect;
  // Starting at the anchor's x of 770, a panel 200 wide would end at 970; pushed back it spans 592
  // to 792.
  EXPECT_EQ(r.Right(), 800 - 8);
  // Below the anchor the panel would start at 586, and its padding alone takes it past 592, the
  // lowest edge allowed.
  EXPECT_EQ(r.Bottom(), a.y - 6);
  // Centred above when asked.
  p.anchorAt = {300, 300};
  p.placement = {PopoverPlacement::Side::Above, Align::Center, 4};
  p.h.Frame();
  a = p.h.Find("anchor").rect;
  r = p.h.Find("pop").rect;
  EXPECT_EQ(r.x + r.w / 2, a.x + a.w / 2);
  EXPECT_EQ(r.Bottom(), a.y - 4);
}

TEST(Layers, APopoverClosesOnAnOutsidePressAndEscape) {
  Pop p;
  p.h.Click("pop-text");
  p.h.ClickAt({p.h.Find("pop").rect.x + 2, p.h.Find("pop").rect.y + 2});
  EXPECT_EQ(p.closes, 0) << "presses inside keep it open";
  // The anchor's own handler decides: here it closes the popover, and the popover does not close it
  // first (which would open it again at once).
  p.h.Click("anchor");
  EXPECT_EQ(p.closes, 0);
  EXPECT_EQ(p.anchorClicks, 1);
  EXPECT_FALSE(p.h.Find("pop"));
  p.h.Click("anchor");
  // Had the popover closed itself on the anchor's press too, the toggles would be out of step
  // here.
  ASSERT_TRUE(p.h.Find("pop"));
  // An outside press closes it, and the click still reaches what lies there.
  p.h.Click("beneath");
  EXPECT_EQ(p.closes, 1);
  EXPECT_EQ(p.beneath, 1);
  EXPECT_FALSE(p.h.Find("pop"));
  p.h.Click("anchor");
  p.h.Key("Escape");
  EXPECT_EQ(p.closes, 2);
  EXPECT_FALSE(p.h.Find("pop"));
  p.h.Key("Escape");
  EXPECT_EQ(p.closes, 2) << "nothing left to close";
}

// The dialog is built after the popover and so lies above it.
TEST(Layers, EscapeGoesToTheTopmostLayerThatTakesIt) {
  std::vector<std::string> log;
  bool popover = true, dialog = true, dialogTakesEscape = false;
  Harness h([&](Context& c) {
    c.Key("anchor").Box().Size(20, 20);
    if (popover) c.Popover("anchor", [&] { log.push_back("popover"); popover = false; }, [&] { c.Text("tip"); });
    if (dialog) {
      Element& m = c.Modal([&] { c.Key("panel").Box().Size(100, 100); });
      if (dialogTakesEscape) m.OnEscape([&] { log.push_back("dialog"); dialog = false; });
    }
  });
  h.Key("Escape");
  EXPECT_TRUE(log.empty()) << "a modal layer without an Escape handler keeps it from what lies beneath";
  dialogTakesEscape = true;
  h.Frame();
  // The first press removes the dialog, which uncovers the popover for the second.
  h.Key("Escape");
  h.Key("Escape");
  EXPECT_EQ(log, (std::vector<std::string>{"dialog", "popover"}));
}

TEST(Layers, TooltipsAfterTheHoverDelay) {
  Harness h([&](Context& c) {
    // The padding leaves room around the probe, so the window's edge doesn't push the tip off
    // centre.
    c.Column([&] {
      c.Key("probe").Box().Size(32, 32).Tooltip("单独测速").OnClick([] {});
      c.Key("plain").Box().Size(32, 32);
    }).Padding(100);
  });
  h.Hover("probe");
  EXPECT_FALSE(h.FindByText("单独测速"));
  h.Advance(400ms);
  EXPECT_FALSE(h.FindByText("单独测速"));
  // Nothing at 400 ms and a tip at 500 ms puts the delay between the two.
  h.Advance(100ms);
  testing::Found tip = h.FindByText("单独测速");
  ASSERT_TRUE(tip);
  Rect probe = h.Find("probe").rect;
  EXPECT_GT(tip.rect.y, probe.Bottom());
  EXPECT_NEAR(tip.rect.x + tip.rect.w / 2, probe.x + probe.w / 2, 0.5f);
  // It never takes the pointer.
  h.MoveTo(tip.rect.Center());
  EXPECT_FALSE(h.FindByText("单独测速")) << "the pointer left the element";
  h.Hover("probe");
  h.Advance(600ms);
  ASSERT_TRUE(h.FindByText("单独测速"));
  h.Click("probe");
  EXPECT_FALSE(h.FindByText("单独测速")) << "a press hides it";
  // The pointer still rests on the probe, so this shows that waiting alone doesn't start the delay
  // again.
  h.Advance(2s);
  EXPECT_FALSE(h.FindByText("单独测速")) << "until the pointer comes back";
  h.Hover("plain");
  h.Advance(2s);
  EXPECT_FALSE(h.FindByText("单独测速"));
}

}  // namespace
}  // namespace ui
