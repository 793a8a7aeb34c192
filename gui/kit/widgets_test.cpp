/*
 * Builds small screens from the toolkit's widgets, drives them with simulated pointer input and
 * checks what came out: rectangles, colours, roles, callbacks and, in one test, pixels. A test
 * hands Show a build function that captures its locals by reference; changing such a local and
 * asking for a new frame redraws the same screen in the new state, so the order is show, look up,
 * act, look up again. Elements are found by the keys the widgets give them or by their text. The
 * last test walks the gallery instead, with a fresh harness for each view and look.
 */
#include "gui/shell/view.h"
#include "gui/kit/widgets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/gallery/gallery.h"
#include "gui/kit/kit_test.h"
#include "gui/model/model.h"
#include "gui/kit/storewidgets.h"
#include "internal/format.h"

namespace gui {
namespace {

using ui::testing::Found;

// Both negative inputs come back as "h", which is what puts the header into the same key scheme as
// the data: row 0, column 0 of table t is "t-c0-0" and the header cell above it is "t-ch-0".
TEST(Itoa, DigitsAndHeader) {
  // 9000000000 does not fit in 32 bits, so narrowing the argument anywhere inside itoa would show
  // up here.
  for (auto [n, text] : std::vector<std::pair<int64_t, std::string>>{
           {0, "0"}, {7, "7"}, {1234, "1234"}, {-1, "h"}, {-250, "h"}, {9000000000, "9000000000"}}) {
    EXPECT_EQ(itoa(n), text) << n;
  }
  EXPECT_EQ(orDash(""), "—");
  EXPECT_EQ(orDash("x"), "x");
}

// Adds nothing to KitTest except a suite name. GoogleTest constructs a new fixture object for each
// test, so members set in one test do not carry over to the next.
class WidgetsTest : public KitTest {};

// Shared by the table tests. A width of 0 marks a column that shares whatever room the fixed ones
// leave, and the last field set to true aligns the column's content to its end.
const std::vector<tableColumn> columns{{"节点", 0, false}, {"地区", 120, false}, {"延迟", 0, true}};

// Checks that three different paddings move the cells but not the arithmetic: the row's padding
// shifts header and data cells alike, and the cell widths still add up to the table's inner width.
TEST_F(WidgetsTest, TableKeysAndPadding) {
  struct Case {
    float cellPadX, edgeX, rowPadX;
  };
  // The last entry matters beyond the loop: its table is still on screen for the end-alignment
  // check further down.
  for (Case c : {Case{14, 0, 0}, Case{6, 16, 10}, Case{16, 16, 0}}) {
    int rows = 2;
    TableStyle st = style::table();
    st.cellPadX = c.cellPadX;
    st.edgeX = c.edgeX;
    Show([&](ui::Context& ctx) {
      // Each cell prints its own row and column, so a lookup can tell whether the callback was
      // given the right pair.
      tableWith(ctx, st, "t", columns, rows, [&](int r, int col) { cellText(ctx, itoa(r) + "/" + itoa(col)); })
          .Width(600);
    });
    Found table = h->Find("t");
    ASSERT_TRUE(table);
    EXPECT_EQ(table.background, cardBg);
    Found head = h->Find("t-head");
    ASSERT_TRUE(head);
    Found h0 = h->Find("t-ch-0");
    ASSERT_TRUE(h0) << "header cells count as row h";
    EXPECT_EQ(h0.rect.x - table.rect.x, 1 + c.rowPadX);  // the table's border, then the row's padding
    Found first = h->Find("t-r0");
    ASSERT_TRUE(first);
    EXPECT_EQ(h->Find("t-c0-0").rect.x - table.rect.x, 1 + c.rowPadX);
    // Rows and columns both count from 0, so the cell in row 1, column 2 reads "1/2", and with two
    // rows there must be no "t-r2".
    EXPECT_EQ(h->Find("t-c1-2").element->FirstChild()->Text(), "1/2");
    EXPECT_FALSE(h->Find("t-r2"));
    // Fixed column exactly its width; the other two share the rest.
    EXPECT_EQ(h->Find("t-c0-1").rect.w, 120);
    // Traced for rowPadX 10: the inner width is 600 - 2 - 20 = 578, the fixed column takes 120,
    // and the two flexible ones split the remaining 458 into 229 each.
    EXPECT_EQ(h->Find("t-c0-0").rect.w, h->Find("t-c0-2").rect.w);
    EXPECT_EQ(h->Find("t-c0-0").rect.w + 120 + h->Find("t-c0-2").rect.w, 600 - 2 - 2 * c.rowPadX);
    // Header and rows: 10 and 12 above and below the text.
    EXPECT_NEAR(head.rect.h - h->FindByText("节点").rect.h, 20, 0.01);
  }

  // The end-aligned column pushes its text to the end of the cell.
  Found cell = h->Find("t-c0-2");
  // The table of the last pass has cellPadX and edgeX both at 16, so the text has to stop 16 short
  // of the cell's right edge.
  Found text = h->FindByText("0/2");
  EXPECT_NEAR(text.rect.Right(), cell.rect.Right() - 16, 0.01);

  // With no rows the header is still drawn and no row element exists.
  Show([&](ui::Context& ctx) { table(ctx, "empty", columns, 0, [&](int, int) {}).Width(400); });
  EXPECT_TRUE(h->Find("empty-head"));
  EXPECT_EQ(h->Count("empty-r0"), 0);
  // The 2 is the table's border, 1 above and 1 below; nothing else, such as a placeholder row, may
  // add to the height.
  EXPECT_EQ(h->Find("empty").rect.h, h->Find("empty-head").rect.h + 2);
}

// Two texts that do not fit a cell as they are: an empty one, which turns into the same dash
// orDash gives, and one too long for 100 units, which must be cut rather than wrapped.
TEST_F(WidgetsTest, CellTextDashAndEllipsis) {
  Show([&](ui::Context& ctx) {
    ctx.Row([&] { cellText(ctx, ""); }).Width(100);
    ctx.Row([&] { cellText(ctx, "一段很长很长很长的节点名称，放不下这一格"); }).Width(100);
  });
  Found dash = h->FindByText("—");
  ASSERT_TRUE(dash);
  EXPECT_EQ(dash.fontSize, 13);
  EXPECT_EQ(dash.textColor, textColor);
  // The lookup goes by the full text even though it is cut on screen; what was really drawn is in
  // shown, and that is where the ellipsis has to be.
  Found cut = h->FindByText("一段很长很长很长的节点名称，放不下这一格");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut.lines, 1);
  EXPECT_TRUE(cut.shown.ends_with("…")) << cut.shown;
  EXPECT_LE(cut.rect.w, 100);
}

// One button taken through idle, hovered, clicked and busy. Busy must block the click and the
// hover look without moving the button, so that the layout around it stays still.
TEST_F(WidgetsTest, AccentButtonBusy) {
  bool busy = false;
  int clicks = 0;
  Show([&](ui::Context& ctx) {
    accentButton(ctx, "保存", &icon("check"), busy, [&] { clicks++; });
  });
  // Kept until the busy half of the test, which compares its rectangle with this one.
  Found idle = h->Find("abtn-保存");
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle.rect.h, 36);
  EXPECT_EQ(idle.label, "保存");
  EXPECT_EQ(h->FindByText("保存").textColor, Color::Hex(0xFFFFFF));
  h->Hover("abtn-保存");
  EXPECT_EQ(h->Find("abtn-保存").background, primaryHoverBg);
  EXPECT_EQ(h->CurrentCursor(), ui::Cursor::Hand);
  h->Click("abtn-保存");
  EXPECT_EQ(clicks, 1);

  // The pointer still rests on the button after the click, so the plain background and the missing
  // hand cursor below prove that busy suppresses hovering, not merely that nothing is hovered.
  busy = true;
  h->Frame();
  Found b = h->Find("abtn-保存");
  EXPECT_FLOAT_EQ(b.opacity, 0.6f);
  EXPECT_EQ(b.background, primaryBg) << "no hover colour while busy";
  EXPECT_EQ(b.rect, idle.rect) << "same place and size";
  EXPECT_NE(h->CurrentCursor(), ui::Cursor::Hand);
  h->Click("abtn-保存");
  // Still 1 from the idle click: the second one did not reach the callback.
  EXPECT_EQ(clicks, 1);
}

// Whether two renders are the same picture, pixel for pixel.
bool samePicture(const ui::Bitmap& a, const ui::Bitmap& b) {
  // Sizes come first so that the loops, which are bounded by a, cannot read outside b. The
  // comparison has no tolerance and stops at the first differing pixel.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); y++) {
    for (int x = 0; x < a.Width(); x++) {
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  }
  return true;
}

TEST_F(WidgetsTest, IconButtonDrawsTheNodeRowsProbe) {
  // iconButton in style::probeButton() is the probe button the node row builds by hand: the same
  // picture idle, hovered and pulsing, in both looks.
  struct Case {
    bool dark, hover;
    float fade;
  };
  // Mixes look, hover and fade instead of trying every combination; the last case has all three at
  // once.
  for (Case c : {Case{false, false, 1}, Case{false, true, 1}, Case{false, false, 0.5f}, Case{true, false, 1},
                 Case{true, true, 0.75f}}) {
    // Draws the same key either through iconButton or from raw boxes and returns the render, so
    // both versions go through identical steps.
    auto picture = [&](bool kit) {
      // Set ahead of Show because both versions take their colours while they are being built.
      dark = c.dark;
      Show([&](ui::Context& ctx) {
        if (kit) {
          iconButton(ctx, style::probeButton(), "test-x", &icon("test"), "测速 x", c.fade, [] {});
          return;
        }
        ctx.Key("test-x")
            .Box([&] {
              ui::Element& glyph = ctx.Icon(icon("test").drawable()).Size(20, 20).NoShrink().TextColor(mutedColor);
              // Fading dims only the glyph; the button's own box and its hover fill keep full
              // strength. At a fade of 1 no opacity is set at all.
              if (c.fade < 1) glyph.Opacity(c.fade);
            })
            .Size(32, 32)
            .Radius(8)
            .Center()
            .NoShrink()
            .Background(ctx.Hovered("test-x") ? hoverBg : clearColor)
            .Cursor(ui::Cursor::Hand)
            .Role(ui::Role::Button)
            .Label("测速 x")
            .OnClick([] {});
      });
      // Hovering goes by key, so the button has to have been built by Show before the pointer can
      // be moved onto it.
      if (c.hover) h->Hover("test-x");
      return h->Render();
    };
    ui::Bitmap byHand = picture(false);
    // Drawn second on purpose: the lookups that follow read the screen as it stands, and they are
    // meant to examine the toolkit's button, not the handmade one.
    ui::Bitmap kit = picture(true);
    EXPECT_TRUE(samePicture(byHand, kit)) << "dark " << c.dark << " hover " << c.hover << " fade " << c.fade;
    Found b = h->Find("test-x");
    EXPECT_EQ(b.role, ui::Role::Button);
    EXPECT_EQ(b.label, "测速 x");
    EXPECT_EQ(b.background, c.hover ? hoverBg : clearColor);
  }
}

// Three buttons share the key "probe" and are told apart by their scope. Without that separation
// hovering one would light up its neighbours.
TEST_F(WidgetsTest, IconButtonsInScopesKeepTheirOwnHoverAndClicks) {
  std::vector<int> probed;
  Show([&](ui::Context& ctx) {
    for (int i = 0; i < 3; i++) {
      ctx.Scope(i, [&] {
        // The loop index is captured by value because the callback runs on a later click, when the
        // loop is long over.
        iconButton(ctx, style::probeButton(), "probe", &icon("test"), "测速", 1, [&probed, i] { probed.push_back(i); });
      });
    }
    iconButton(ctx, style::closeButton(), "inert", &icon("close"), "关闭", 1, {});
  });
  ASSERT_EQ(h->Count("probe"), 3);
  // A scope's number becomes a prefix of the key, so "1/probe" names the middle button alone,
  // while the bare key matches all three.
  h->Hover("1/probe");
  EXPECT_EQ(h->Find("1/probe").background, hoverBg);
  EXPECT_TRUE(h->Find("0/probe").background.Transparent());
  EXPECT_TRUE(h->Find("2/probe").background.Transparent());
  h->Click("2/probe");
  // A bare key needs an index to choose among its matches; 0 is the first one, in scope 0. The
  // clicks therefore arrive as 2, then 0.
  h->Click("probe", 0);
  EXPECT_EQ(probed, (std::vector<int>{2, 0}));
  // The button was given an empty callback, which has to take away both its clicks and its hand
  // cursor.
  EXPECT_FALSE(h->Find("inert").clickable) << "no action, no clicks";
  h->Hover("inert");
  EXPECT_EQ(h->CurrentCursor(), ui::Cursor::Arrow);
}

TEST_F(WidgetsTest, AStyleRecordWithOneFieldChangedChangesOnlyThat) {
  // A screen takes a record and changes a field: the button differs from the stock one in that
  // field alone, and the stock record draws what smallButton draws.
  struct Case {
    // The name is used in failure messages and to single out the height case below; change edits
    // the record, and measure reads the effect from the button or from its text.
    const char* field;
    void (*change)(ButtonStyle&);
    float (*measure)(const Found&, const Found& text);
  };
  // The lambdas capture nothing, so they convert to the plain function pointers in Case.
  const Case cases[] = {
      {"height", [](ButtonStyle& s) { s.height = 40; }, [](const Found& b, const Found&) { return b.rect.h; }},
      {"radius", [](ButtonStyle& s) { s.radius = 3; },
       [](const Found& b, const Found&) { return b.element->GetStyle().radius; }},
      {"padX", [](ButtonStyle& s) { s.padX = 30; }, [](const Found& b, const Found&) { return b.rect.w; }},
      {"fontSize", [](ButtonStyle& s) { s.fontSize = 16; },
       [](const Found&, const Found& t) { return t.fontSize; }},
  };
  for (const Case& c : cases) {
    Show([&](ui::Context& ctx) {
      smallButton(ctx, "甲", nullptr, [] {});
      // One record serves both buttons: the stock one is built before change runs, the other after
      // it, so the edited field is the only difference between them.
      ButtonStyle st = style::button();
      button(ctx, st, "stock", "乙", nullptr, false, [] {});
      c.change(st);
      button(ctx, st, "changed", "丙", nullptr, false, [] {});
    });
    Found small = h->Find("btn-甲"), stock = h->Find("stock"), changed = h->Find("changed");
    // Each label is a single Han character, which keeps the widths comparable; in the padX case
    // the width can then differ only through the padding.
    Found smallText = h->FindByText("甲"), stockText = h->FindByText("乙"), changedText = h->FindByText("丙");
    EXPECT_EQ(c.measure(small, smallText), c.measure(stock, stockText)) << c.field;
    EXPECT_NE(c.measure(stock, stockText), c.measure(changed, changedText)) << c.field;
    EXPECT_EQ(small.background, changed.background) << c.field;
    EXPECT_EQ(smallText.textColor, changedText.textColor) << c.field;
    // Height is checked in every case except the one that changes it. For fontSize this shows that
    // larger text does not stretch the button. The string_view makes this a comparison of
    // characters, not of pointers.
    if (std::string_view(c.field) != "height") {
      EXPECT_EQ(small.rect.h, changed.rect.h) << c.field;
    }
  }
}

// An empty callback is the way to switch a control off: the element is still drawn but takes no
// clicks and shows the ordinary arrow.
TEST_F(WidgetsTest, AbsentActionMakesTheElementInert) {
  const std::vector<choice> two{{"a", "甲", ""}, {"b", "乙", ""}};
  Show([&](ui::Context& ctx) {
    smallButton(ctx, "无操作", nullptr, {});
    segmented(ctx, "seg", two, "a", {});
  });
  // "seg-b" is the option that is not selected, so its being inert comes from the missing callback
  // and not from its already being the current choice.
  for (const char* key : {"btn-无操作", "seg-b"}) {
    EXPECT_FALSE(h->Find(key).clickable) << key;
    h->Hover(key);
    EXPECT_EQ(h->CurrentCursor(), ui::Cursor::Arrow) << key;
  }
}

TEST_F(WidgetsTest, ToggleOnOffAndDisabled) {
  bool on = true, disabled = false;
  int clicks = 0;
  // The toggle keeps no position of its own: it draws the value passed in, and the callback has to
  // flip that value for the knob to move.
  Show([&](ui::Context& ctx) { toggle(ctx, "ipv6", "IPv6", on, disabled, [&] { clicks++; on = !on; }); });
  Found t = h->Find("tg-ipv6");
  ASSERT_TRUE(t);
  EXPECT_EQ(t.rect.w, 40);
  EXPECT_EQ(t.rect.h, 24);
  EXPECT_EQ(t.background, toggleOnBg);
  EXPECT_EQ(t.role, ui::Role::Switch);
  EXPECT_EQ(t.checked, true);
  EXPECT_EQ(h->FindByRole(ui::Role::Switch, "IPv6").key, "tg-ipv6");
  const ui::Element* knob = t.element->FirstChild();
  // Width 40 less the inset of 3 less the knob's 18 puts the knob at 19; when off it sits at the
  // inset of 3 on the other side.
  EXPECT_EQ(knob->Layout().rect.x - t.rect.x, 40 - 3 - 18) << "knob at the end when on";

  h->Click("tg-ipv6");
  EXPECT_EQ(clicks, 1);
  // Looked up again because t describes the frame before the click.
  t = h->Find("tg-ipv6");
  EXPECT_EQ(t.checked, false);
  EXPECT_EQ(t.background, toggleOffBg);
  EXPECT_EQ(t.element->FirstChild()->Layout().rect.x - t.rect.x, 3);

  // Disabled keeps showing its position, dimmed, and ignores clicks.
  on = true;
  disabled = true;
  h->Frame();
  t = h->Find("tg-ipv6");
  EXPECT_FLOAT_EQ(t.opacity, 0.5f);
  EXPECT_EQ(t.checked, true);
  EXPECT_EQ(t.background, toggleOnBg);
  EXPECT_TRUE(t.disabled);
  h->Click("tg-ipv6");
  EXPECT_EQ(clicks, 1);
  // The callback would have flipped this, so it confirms a second time that the click was ignored.
  EXPECT_TRUE(on);
}

TEST_F(WidgetsTest, SegmentedSelection) {
  const std::vector<choice> modes{{"rule", "规则", "按规则分流"}, {"global", "全局", ""}};
  // Matches none of the options, so the first half of the test covers a control in which nothing
  // is selected.
  std::string current = "nothing";
  std::vector<std::string> picked;
  Show([&](ui::Context& ctx) {
    // The callback only records the choice and leaves current alone, so the clicks below do not
    // move the selection.
    segmented(ctx, "mode", modes, current, [&](const std::string& v) { picked.push_back(v); });
  });
  for (const char* key : {"mode-rule", "mode-global"}) {
    Found s = h->Find(key);
    ASSERT_TRUE(s) << key;
    EXPECT_EQ(s.checked, false) << key;
    EXPECT_EQ(s.role, ui::Role::RadioButton);
    EXPECT_TRUE(s.background.Transparent()) << key;
    EXPECT_EQ(s.rect.h, 28);
  }
  EXPECT_EQ(h->FindByText("规则").textColor, mutedColor);
  EXPECT_FALSE(h->FindByText("按规则分流")) << "the segmented control shows no intro";
  EXPECT_LT(h->Find("mode-rule").rect.x, h->Find("mode-global").rect.x);

  // Takes effect with the next frame, since the build function reads current by reference.
  current = "global";
  h->Frame();
  EXPECT_EQ(h->Find("mode-global").checked, true);
  EXPECT_EQ(h->Find("mode-global").background, cardBg);
  EXPECT_EQ(h->FindByText("全局").textColor, textColor);
  EXPECT_EQ(h->Find("mode-rule").checked, false);
  EXPECT_EQ(h->Find("mode").background, insetBg);

  // "global" is still selected during both clicks, so the second one shows that picking the
  // current option is reported as well.
  h->Click("mode-rule");
  h->Click("mode-global");
  EXPECT_EQ(picked, (std::vector<std::string>{"rule", "global"}));
}

TEST_F(WidgetsTest, TabsLargeAndNormal) {
  // The third field is the count shown in a pill behind the label. The segmented control takes the
  // same type but does not display that field.
  const std::vector<choice> tabs{{"all", "全部", "12"}, {"dedi", "专线", ""}, {"fav", "收藏", ""}};
  std::vector<std::string> picked;
  bool large = true;
  Show([&](ui::Context& ctx) {
    tabsOf(ctx, "nodes", tabs, "all", large, [&](const std::string& v) { picked.push_back(v); });
  });
  struct Want {
    bool large;
    float height, underline, size, gap;
    int selectedWeight, otherWeight;
  };
  // The two sizes differ in more than scale: the large strip sets unselected tabs in weight 500,
  // the normal one uses 600 for both and marks the selection by colour and underline.
  for (Want w : {Want{true, 44, 3, 16, 24, 600, 500}, Want{false, 40, 2, 14, 22, 600, 600}}) {
    large = w.large;
    h->Frame();
    Found all = h->Find("nodes-all"), dedi = h->Find("nodes-dedi");
    ASSERT_TRUE(all && dedi);
    EXPECT_EQ(all.rect.h, w.height);
    EXPECT_EQ(all.role, ui::Role::Tab);
    EXPECT_EQ(all.checked, true);
    EXPECT_EQ(dedi.checked, false);
    // The underline is a border of the tab itself, at index 2. Unselected tabs give that border a
    // clear colour.
    EXPECT_EQ(all.element->GetStyle().border[2].width, w.underline);
    EXPECT_EQ(all.element->GetStyle().border[2].color, tabAccent);
    EXPECT_EQ(dedi.element->GetStyle().border[2].color, clearColor);
    EXPECT_EQ(dedi.rect.x - all.rect.Right(), w.gap);
    Found sel = h->FindByText("全部"), other = h->FindByText("专线");
    EXPECT_EQ(sel.fontSize, w.size);
    EXPECT_EQ(sel.weight, w.selectedWeight);
    EXPECT_EQ(other.weight, w.otherWeight);
    EXPECT_EQ(sel.textColor, textColor);
    EXPECT_EQ(other.textColor, mutedColor);
    // The underline lies over the strip's rule.
    EXPECT_EQ(all.rect.Bottom(), h->Find("nodes").rect.Bottom());
    // The pill's fill belongs to the box around the number, so the background is read from the
    // text's parent.
    Found pill = h->FindByText("12");
    ASSERT_TRUE(pill) << "the count pill";
    EXPECT_EQ(pill.element->Parent()->GetStyle().background, insetBg);
  }
  h->Click("nodes-all");
  h->Click("nodes-fav");
  EXPECT_EQ(picked, (std::vector<std::string>{"all", "fav"})) << "the current tab picks too";
}

// Both callbacks are passed in every frame and only the message changes, so it is the message text
// that decides whether the sign-in button appears. Retry is offered in both cases.
TEST_F(WidgetsTest, ErrorStateOffersSignInOnlyWhenAsked) {
  std::string message = "网络错误";
  int retries = 0, logouts = 0;
  Show([&](ui::Context& ctx) {
    ctx.Column([&] { errorState(ctx, message, [&] { retries++; }, [&] { logouts++; }); }).Size(600, 400);
  });
  EXPECT_TRUE(h->Find("btn-重试"));
  EXPECT_FALSE(h->Find("btn-重新登录"));
  Found text = h->FindByText("网络错误");
  EXPECT_EQ(text.textColor, dangerColor);
  EXPECT_EQ(text.fontSize, 13);
  h->Click("btn-重试");
  EXPECT_EQ(retries, 1);

  // This exact sentence is what brings up the second button; the model test below obtains the same
  // sentence from sessionErr.
  message = "账户会话已过期，请退出后重新登录";
  h->Frame();
  ASSERT_TRUE(h->Find("btn-重试"));
  ASSERT_TRUE(h->Find("btn-重新登录"));
  h->Click("btn-重新登录");
  EXPECT_EQ(logouts, 1);
  // Unchanged by the sign-in click: each button runs only its own callback.
  EXPECT_EQ(retries, 1);
  // Centred in the room it fills.
  Found retry = h->Find("btn-重试"), again = h->Find("btn-重新登录");
  // The two buttons are centred as a pair, so the middle is taken from the left edge of the first
  // to the right edge of the second; 300 is half the column's width.
  EXPECT_NEAR((retry.rect.x + again.rect.Right()) / 2, 20 + 300, 0.5);
}

// Uses the overload that takes a model, where the caller supplies only the retry action and
// signing out goes through the model itself.
TEST_F(WidgetsTest, ModelErrorStateSignsOut) {
  gui::testing::Harness mh;
  Model& m = *mh.m;
  m.ShowMain(Service{.ID = 1}, "a@example.com");
  // The posted work has to run before the phase is checked and the screen is built.
  mh.posts.drain();
  ASSERT_EQ(m.phase, Phase::Main);
  // The expiry error is wrapped in a message of its own. sessionErr must still recognise it inside
  // and replace the whole text with the sign-in sentence.
  internal::Error err = internal::Errorf("加载订单：%w", account::ErrLoginExpired);
  int retries = 0;
  // The message is worked out anew in each build from err, which is captured by reference;
  // assigning another error later is enough to change the screen.
  Show([&](ui::Context& ctx) { errorState(m, ctx, Model::sessionErr(err), [&] { retries++; }); });
  ASSERT_TRUE(h->FindByText("账户会话已过期，请退出后重新登录"));
  h->Click("btn-重新登录");
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(mh.backend->calls.count("Logout"), 1);
  EXPECT_EQ(retries, 0);

  // An ordinary error on the same screen: the sign-in button has to go, and retry has to reach the
  // caller's callback.
  err = internal::Error("网络不可用");
  h->Frame();
  EXPECT_FALSE(h->Find("btn-重新登录"));
  h->Click("btn-重试");
  EXPECT_EQ(retries, 1);
}

TEST_F(WidgetsTest, DangerButtonInBothLooks) {
  // The light look is checked against literal colours, the dark one against the named colour that
  // the button shares for fill and border.
  Show([&](ui::Context& ctx) { dangerButton(ctx, "删除", nullptr, [] {}); });
  Found b = h->Find("dbtn-删除");
  EXPECT_EQ(b.background, Color::Hex(0xFEF2F2));
  EXPECT_EQ(b.element->GetStyle().border[0].color, Color::Hex(0xFDECEC));
  EXPECT_EQ(h->FindByText("删除").textColor, dangerColor);
  h->Hover("dbtn-删除");
  EXPECT_FLOAT_EQ(h->Find("dbtn-删除").opacity, 0.85f);
  Look(true);
  // The earlier lookup describes the light frame, so the button is fetched again after the switch.
  b = h->Find("dbtn-删除");
  EXPECT_EQ(b.background, dangerSoftBg);
  EXPECT_EQ(b.element->GetStyle().border[0].color, dangerSoftBg);
  // Compares with the light literal, in case dangerSoftBg itself held the light value in the dark
  // look; the checks above would not notice that.
  EXPECT_NE(b.background, Color::Hex(0xFEF2F2)) << "the dark look has its own fill";
}

TEST_F(WidgetsTest, SharedButtonKeysKeepTheirOwnHover) {
  // "btn-续费" in every row of a table: the row under the pointer lights up, the others do not, and
  // each button's click reaches its own row.
  std::vector<int> renewed;
  Show([&](ui::Context& ctx) {
    table(ctx, "lines", columns, 3, [&](int r, int c) {
      // Only the last column holds a button. The row is captured by value, since the click comes
      // after the table has been built.
      if (c == 2) smallButton(ctx, "续费", nullptr, [&renewed, r] { renewed.push_back(r); });
      else cellText(ctx, itoa(r));
    }).Width(600);
  });
  ASSERT_EQ(h->Count("btn-续费"), 3);
  // The rows share one key, so the index picks the button, counted from 0 in row order.
  h->Hover("btn-续费", 1);
  EXPECT_EQ(h->Find("btn-续费", 1).background, surfaceBg);
  EXPECT_EQ(h->Find("btn-续费", 0).background, buttonBg);
  EXPECT_EQ(h->Find("btn-续费", 2).background, buttonBg);
  h->Click("btn-续费", 2);
  h->Click("btn-续费", 0);
  EXPECT_EQ(renewed, (std::vector<int>{2, 0}));
}

TEST_F(WidgetsTest, PageFrameAndBlocks) {
  std::string subtitle;
  // Nests the page's building blocks as a screen would: a frame with an action in its header, a
  // group of rows, an empty state and a banner. The second row passes nullopt because it has no
  // control at its end.
  Show([&](ui::Context& ctx) {
    ctx.Column([&] {
         pageFrame(ctx, "设置", subtitle, [&] { smallButton(ctx, "刷新", nullptr, [] {}); }, [&] {
           group(ctx, "conn", "连接", [&] {
             groupRow(ctx, "ipv6", &icon("web"), "IPv6", "", [&] { toggle(ctx, "ipv6", "IPv6", false, false, [] {}); });
             groupRow(ctx, "auto", nullptr, "自动连接", "启动后连接上次的节点", std::nullopt);
           });
           emptyBlock(ctx, "暂无订单", "");
           infoBanner(ctx, "节点列表每分钟刷新");
         });
       })
        .Size(700, 560);
  });
  Found page = h->Find("page-设置");
  ASSERT_TRUE(page);
  EXPECT_EQ(page.rect.w, 700);
  Found title = h->FindByText("设置");
  EXPECT_EQ(title.fontSize, 24);
  EXPECT_EQ(title.weight, 600);
  EXPECT_EQ(title.rect.x - page.rect.x, 24);
  Found refresh = h->Find("btn-刷新");
  EXPECT_EQ(refresh.rect.y - page.rect.y, 22);
  EXPECT_EQ(refresh.rect.Right(), page.rect.Right() - 24);
  EXPECT_EQ(title.rect.Bottom(), refresh.rect.Bottom()) << "the header row aligns to the bottom";
  // Font size 24 times 1.25 gives 30.
  EXPECT_EQ(title.rect.h, 30) << "line height 1.25";
  // No empty subtitle line: the header is the title line alone (the button is taller).
  EXPECT_EQ(title.element->Parent()->Layout().rect.h, title.rect.h);
  // 52 is a minimum, and it holds for the row without a description as well as for the one with
  // two lines of text.
  EXPECT_GE(h->Find("gr-ipv6").rect.h, 52);
  EXPECT_GE(h->Find("gr-auto").rect.h, 52);
  EXPECT_TRUE(h->Find("grp-conn"));
  EXPECT_TRUE(h->Find("empty-暂无订单"));
  EXPECT_EQ(h->Find("info-节点列表每分钟刷新").background, accentSoftBg);

  // Set before the look changes, so that the redraw brings in the subtitle and the dark colours
  // together.
  subtitle = "连接与外观";
  Look(true);
  EXPECT_EQ(h->FindByText("设置").weight, 700) << "page titles do not go through fw";
  EXPECT_EQ(h->FindByText("连接与外观").textColor, mutedColor);
}

TEST_F(WidgetsTest, PicturesAreParsedOnceForTheToolkit) {
  Show([](ui::Context&) {});  // the application the toolkit's pictures need
  const SvgPicture& close = icon("close");
  const ui::Svg& svg = close.drawable();
  ASSERT_FALSE(svg.Empty());
  EXPECT_EQ(svg.NaturalSize(), (ui::Size{24, 24}));
  // A copied handle must lead to the very same parsed picture, which is why addresses are compared
  // and not contents.
  SvgPicture copy = close;
  EXPECT_EQ(&copy.drawable(), &svg) << "copies share the parsed picture";
  EXPECT_EQ(&icon("close").drawable(), &svg);
  const SvgPicture* us = flag("us");
  // flag returns a pointer, unlike icon, so it has to be checked before the next line follows it.
  ASSERT_NE(us, nullptr);
  EXPECT_EQ(us->drawable().NaturalSize(), (ui::Size{512, 512}));
  // A picture made from nothing can still be asked for its drawable and gives an empty one.
  EXPECT_TRUE(SvgPicture().drawable().Empty());
}

TEST_F(WidgetsTest, GalleryViewsDrawInBothLooks) {
  // Maps each gallery view to the key of an element that proves the view really came up. A new
  // view in the gallery needs an entry here, or the size check below fails.
  const std::map<std::string, std::string> keys{{"widgets", "page-界面组件"},
                                                {"dialog", "alert-confirm-下线其他设备-dialog"},
                                                {"sheet", "g-withdraw-dialog"},
                                                {"card", "page-连接卡片"},
                                                {"store", "page-确认订单"},
                                                {"root-splash", "splash"},
                                                {"root-signedout", "auth-card"},
                                                {"root-services", "auth-card"},
                                                {"root-shell", "page-我的钱包"},
                                                {"root-dialog", "dev-limit-dialog"},
                                                {"root-toast", "page-登录设备"},
                                                {"home-nodes", "香港 01 · IEPL/node"},
                                                {"home-favorites", "fav-dialog"},
                                                {"home-nodes-error", "btn-重试"},
                                                {"home-dedi", "dedi-203.0.113.24"},
                                                {"dedi-shop", "vas-buy-dialog"},
                                                {"vas-renew", "vas-renew-dialog"},
                                                {"vas-upgrade", "vas-upgrade-dialog"},
                                                {"home-idle", "conn-panel"},
                                                {"home-connecting", "conn-panel"},
                                                {"home-connected", "conn-panel"},
                                                {"home-turning", "globe"},
                                                {"orders", "orders-t"},
                                                {"orders-detail", "order-dialog"},
                                                {"notices-strip", "notice-strip"},
                                                {"notices-list", "notice-12"},
                                                {"notices-open", "notice-dialog"},
                                                {"buy", "plan-std"},
                                                {"buy-checkout", "buy-dialog"},
                                                {"pay-qr", "pay-dialog"},
                                                {"pay-browser", "btn-打开支付页面"},
                                                {"pay-paid", "paid-dialog"},
                                                {"addon-renew", "extra-renew-dialog"},
                                                {"addon-reset", "extra-reset-dialog"},
                                                {"addon-devices", "extra-devices-dialog"},
                                                {"addon-upgrade", "extra-upgrade-dialog"},
                                                {"nodes", "nodes-t"},
                                                {"nodes-error", "btn-重试"},
                                                {"unlock-all", "unlock-grid"},
                                                {"unlock-ai", "ucol-us"},
                                                {"unlock-region", "urg-jp"},
                                                {"unlock-browser", "unlock-browser"},
                                                {"unlock-open", "uhr-hk|netflix"},
                                                {"unlock-day", "unlock-day-dialog"},
                                                {"unlock-zoom", "unlock-zoom"},
                                                {"unlock-stale", "unlock-stale"},
                                                {"unlock-error", "btn-重新登录"},
                                                {"devices", "dg-0-full"},
                                                {"devices-revoke", "alert-confirm-让这台设备下线？-dialog"},
                                                {"devices-others", "alert-confirm-让其他设备全部下线？-dialog"},
                                                {"devices-limit", "dev-limit-dialog"},
                                                {"signin-login", "in-密码"},
                                                {"signin-register", "in-确认密码"},
                                                {"signin-forgot", "primary-获取验证码"},
                                                {"signin-reset", "in-邮箱验证码"},
                                                {"signin-invalid", "auth-msg"},
                                                {"signin-busy", "primary-正在登录…"},
                                                {"settings-general", "grp-general"},
                                                {"settings-conn", "grp-conn"},
                                                {"settings-adv", "grp-adv"},
                                                {"settings-about", "grp-about"},
                                                {"settings-password", "password-dialog"},
                                                {"settings-ipv6", "alert-ipv6-dialog"},
                                                {"port-warn", "port-warn-dialog"},
                                                {"settings-account", "logout"},
                                                {"settings-account-out", "acct-login"},
                                                {"settings-picker", "services-dialog"},

                                                {"rules-errors", "rules-errs"},
                                                {"rules-saved", "rules-msg"},
                                                {"rules-import-empty", "import-zone"},
                                                {"rules-import-picking", "import-zone"},
                                                {"rules-import-ready", "import-found"},
                                                {"rules-import-big", "import-zone"},
                                                {"rules-import-error", "import-zone"},

                                                {"update-forced", "update-dialog"},
                                                {"update-ready", "update-dialog"},

                                                {"invite", "stat-注册转化率"},
                                                {"wallet", "log-t"},
                                                {"wallet-wd", "wd-t"},
                                                {"wallet-withdraw", "wd-err"},
                                                {"wallet-recharge", "rc-fee"}};
  // Equal sizes catch a leftover entry for a view that is gone; a view without an entry makes
  // keys.at throw further down.
  ASSERT_EQ(gallery::Names().size(), keys.size());
  for (const std::string& name : gallery::Names()) {
    for (bool isDark : {false, true}) {
      ui::testing::Options o;
      o.width = 1000;
      o.height = 900;
      o.systemDark = isDark;
      // Every view gets its own harness in each look, so neither input nor state from one can leak
      // into the next through the harness.
      ui::testing::Harness g(gallery::Get(name), o);
      // Confirms that the system setting reached the toolkit; otherwise both passes would test the
      // same look.
      EXPECT_EQ(darkLook, isDark) << name;
      Found key = g.Find(keys.at(name));
      ASSERT_TRUE(key) << name;
      EXPECT_TRUE(key.visible) << name;
      // Full alpha at the element's centre means something opaque was painted there, which being
      // present and visible does not prove.
      EXPECT_EQ(g.PixelAt(key.rect.Center()).a, 255) << name;
    }
  }
  EXPECT_FALSE(gallery::Get("nosuch"));
}

}  // namespace
}  // namespace gui
