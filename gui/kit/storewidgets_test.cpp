/*
 * Checks the payment badges and shop colours as plain functions, and the widgets through the
 * harness h of KitTest. The widget tests pass Show a build lambda that captures local flags by
 * reference, so changing a flag and calling h->Frame() shows the next state. The look is shared
 * between tests, so those that switch it go back to applyLook(false) at the end.
 */
#include "gui/kit/storewidgets.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/kit/kit_test.h"

namespace gui {
namespace {

using ui::testing::Found;

TEST(PayBrand, FirstMatchWins) {
  // Has to precede the table, whose rows copy accentColor as it is at that moment.
  applyLook(false);
  struct Case {
    std::string name, letter;
    Color color;
  };
  const Case cases[] = {
      {"微信支付", "微", Color::Hex(0x07C160)},
      {"支付宝或微信", "微", Color::Hex(0x07C160)},  // both: 微信 is tested first
      {"支付宝", "支", Color::Hex(0x1677FF)},
      {"USDT (TRC20)", "U", Color::Hex(0x26A17B)},
      {"泰达币 usdt", "U", Color::Hex(0x26A17B)},  // any letter case
      {"Bank of Somewhere", "B", accentColor},
      {"银联", "银", accentColor},
      {"", "付", accentColor},
  };
  for (const Case& c : cases) {
    auto [letter, color] = payBrand(c.name);
    EXPECT_EQ(letter, c.letter) << c.name;
    EXPECT_EQ(color, c.color) << c.name;
  }
  // In the dark look the fallback follows the new accentColor, while the 微信 green stays as it was.
  applyLook(true);
  EXPECT_EQ(payBrand("银联").second, accentColor);
  EXPECT_EQ(payBrand("微信").second, Color::Hex(0x07C160));
  applyLook(false);
}

// Both halves are needed to tell the colours apart: shopSub and shopFeat differ in the light look
// but share #A9B0C0 in the dark one.
TEST(ShopPick, FollowsTheLook) {
  applyLook(false);
  EXPECT_EQ(shopInk(), Color::Hex(0x1C2638));
  EXPECT_EQ(shopSub(), Color::Hex(0x52617A));
  EXPECT_EQ(shopFaint(), Color::Hex(0x8490A2));
  EXPECT_EQ(shopFeat(), Color::Hex(0x758197));
  EXPECT_EQ(shopPick("#102030", "#405060"), Color::Hex(0x102030));
  applyLook(true);
  EXPECT_EQ(shopInk(), Color::Hex(0xECEEF4));
  EXPECT_EQ(shopSub(), Color::Hex(0xA9B0C0));
  EXPECT_EQ(shopFaint(), Color::Hex(0x8A93A6));
  EXPECT_EQ(shopFeat(), Color::Hex(0xA9B0C0));
  EXPECT_EQ(shopPick("#102030", "#405060"), Color::Hex(0x405060));
  applyLook(false);
}

class StoreWidgetsTest : public KitTest {};

TEST_F(StoreWidgetsTest, RadioCardStates) {
  // Starts selected but not enabled, to show that the selected colours remain under the 0.55
  // opacity.
  bool selected = true, enabled = false, withAction = true;
  int clicks = 0;
  Show([&](ui::Context& ctx) {
    ctx.Column([&] {
      radioCard(ctx, "cycle-1", "年付", "每月 ¥15", "¥180", selected, enabled,
                withAction ? Action([&] { clicks++; }) : Action());
    }).Width(400);
  });
  Found card = h->Find("cycle-1");
  ASSERT_TRUE(card) << "the key is used unchanged";
  EXPECT_EQ(card.role, ui::Role::RadioButton);
  EXPECT_EQ(card.label, "年付");
  EXPECT_EQ(card.checked, true);
  EXPECT_FLOAT_EQ(card.opacity, 0.55f);
  EXPECT_EQ(card.background, selectedBg);
  EXPECT_EQ(card.element->GetStyle().border[0], (ui::BorderSide{1.5f, selectedBorder}));
  EXPECT_EQ(h->FindByText("年付").textColor, accentColor);
  EXPECT_EQ(h->FindByText("¥180").textColor, accentColor);
  // The card has an action here, but radioCard attaches it only when enabled, so the count stays
  // 0.
  h->Click("cycle-1");
  EXPECT_EQ(clicks, 0);

  enabled = true;
  h->Frame();
  EXPECT_FLOAT_EQ(h->Find("cycle-1").opacity, 1);
  h->Click("cycle-1");
  EXPECT_EQ(clicks, 1);

  // Enabled but without an action: dimmed and dead as well.
  withAction = false;
  selected = false;
  h->Frame();
  // Looked up again, since the earlier Found came from a previous frame.
  card = h->Find("cycle-1");
  EXPECT_FLOAT_EQ(card.opacity, 0.55f);
  EXPECT_EQ(card.checked, false);
  EXPECT_EQ(card.background, cardBg);
  EXPECT_EQ(card.element->GetStyle().border[0], (ui::BorderSide{1.5f, borderColor}));
  EXPECT_EQ(h->FindByText("年付").textColor, textColor);
  // Hand is set only in radioCard's live branch, which this card no longer takes.
  EXPECT_NE(h->CurrentCursor(), ui::Cursor::Hand);
}

TEST_F(StoreWidgetsTest, CheckBoxStates) {
  bool checked = true, disabled = true;
  int clicks = 0;
  Show([&](ui::Context& ctx) {
    // The action flips the local flag itself; checkBox just draws what it is given.
    checkBox(ctx, "remember", "记住密码", checked, disabled, [&] { clicks++; checked = !checked; });
  });
  Found row = h->Find("cb-remember");
  ASSERT_TRUE(row);
  EXPECT_EQ(row.rect.h, 28);
  EXPECT_EQ(row.role, ui::Role::CheckBox);
  EXPECT_EQ(row.checked, true);
  EXPECT_FLOAT_EQ(row.opacity, 0.5f);
  // The square is the row's first child because checkBox adds it before the label, and its own
  // child exists only while checked.
  const ui::Element* box = row.element->FirstChild();
  EXPECT_EQ(box->GetStyle().background, checkedBg);
  EXPECT_NE(box->FirstChild(), nullptr) << "the check mark";
  h->Click("cb-remember");
  EXPECT_EQ(clicks, 0);

  disabled = false;
  h->Frame();
  h->Click("cb-remember");
  EXPECT_EQ(clicks, 1);
  // No Frame() call stands between the click and this lookup, so the flipped value must already
  // show.
  row = h->Find("cb-remember");
  EXPECT_EQ(row.checked, false);
  box = row.element->FirstChild();
  EXPECT_EQ(box->GetStyle().background, cardBg);
  EXPECT_EQ(box->GetStyle().border[0], (ui::BorderSide{1.5f, ringColor}));
  EXPECT_EQ(box->FirstChild(), nullptr);
}

TEST_F(StoreWidgetsTest, RowsSectionsAndButtons) {
  int clicks = 0;
  Show([&](ui::Context& ctx) {
    ctx.Column([&] {
      section(ctx, "支付方式", [&] {
        kvRow(ctx, "金额", "¥30.00");
        kvRow(ctx, "优惠", "");
        noteBox(ctx, "支付完成后自动开通。");
      });
      outlineButton(ctx, "返回", [&] { clicks++; });
    }).Width(360);
  });
  EXPECT_TRUE(h->Find("sec-支付方式"));
  Found empty = h->Find("kv-优惠");
  EXPECT_EQ(empty.rect.h, 38) << "an empty value keeps the row";
  // Index 2 is the bottom side, the one kvRow sets with BorderBottom.
  EXPECT_EQ(empty.element->GetStyle().border[2], (ui::BorderSide{1, borderColor}));
  Found value = h->FindByText("¥30.00");
  // Holds because the label grows and the row has no horizontal padding.
  EXPECT_EQ(value.rect.Right(), h->Find("kv-金额").rect.Right());
  Found note = h->FindByText("支付完成后自动开通。");
  EXPECT_EQ(note.background, insetBg);
  EXPECT_EQ(note.fontSize, 12);
  Found back = h->Find("ob-返回");
  // outlineButton raises the 38 of dialogButton to 40.
  EXPECT_EQ(back.rect.h, 40);
  EXPECT_EQ(back.background, buttonBg);
  h->Hover("ob-返回");
  // Only the fill changes under the pointer, from buttonBg to surfaceBg; this record leaves
  // hoverOpacity at 1.
  EXPECT_EQ(h->Find("ob-返回").background, surfaceBg);
  h->Click("ob-返回");
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace gui
