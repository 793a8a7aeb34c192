/*
 * Draws the dialogs in a test window, finds elements by key or text, and clicks and hovers to see
 * which action runs. Builders capture the test's locals by reference, so changing a local and
 * drawing one more frame changes the dialog. The close actions here merely count or log, so a
 * dialog stays on screen after its click and several clicks can be tried in a row. Some colours
 * are written out as numbers, so a changed constant fails the test.
 */
#include "gui/kit/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/kit/kit_test.h"

namespace gui {
namespace {

using ui::testing::Found;

class DialogsTest : public KitTest {};

TEST_F(DialogsTest, ScrimClosesAndThePanelSwallowsClicks) {
  int closes = 0, pageClicks = 0;
  bool open = true;
  Show([&](ui::Context& ctx) {
    // Drawn before the modal, so it lies under the scrim.
    smallButton(ctx, "页面", nullptr, [&] { pageClicks++; });
    if (open) {
      modal(ctx, "pw", [&] { closes++; }, 420, 0, [&] {
        ctx.Text("修改密码").FontSize(18);
        ctx.Text("至少 8 位").FontSize(13);
      });
    }
  });
  Found scrim = h->Find("pw-scrim"), panel = h->Find("pw-dialog");
  ASSERT_TRUE(scrim && panel);
  EXPECT_EQ(scrim.rect, (ui::Rect{0, 0, 800, 600}));
  EXPECT_EQ(scrim.background, scrimColor);
  EXPECT_EQ(panel.rect.w, 420);
  EXPECT_EQ(panel.background, cardBg);
  // The window is 800 by 600, so its middle is (400, 300).
  EXPECT_NEAR(panel.rect.Center().x, 400, 0.5);
  EXPECT_NEAR(panel.rect.Center().y, 300, 0.5);
  EXPECT_EQ(panel.element->GetStyle().shadows.at(0), (ui::Shadow{0, 24, 64, 0, Color(15, 20, 35, 71)}));

  // Inside the panel: its padding, a text, the gap between texts. None reaches the scrim.
  Found title = h->FindByText("修改密码"), hint = h->FindByText("至少 8 位");
  // The third point lies midway between the bottom of one text and the top of the next, in a gap
  // that belongs to the panel alone.
  for (ui::Point p : {ui::Point{panel.rect.x + 5, panel.rect.y + 5}, title.rect.Center(),
                      ui::Point{title.rect.x, (title.rect.Bottom() + hint.rect.y) / 2},
                      ui::Point{panel.rect.Right() - 2, panel.rect.Bottom() - 2}}) {
    h->ClickAt(p);
  }
  EXPECT_EQ(closes, 0);
  // Outside it: one close per click; the page beneath never reacts.
  h->ClickAt({10, 10});
  EXPECT_EQ(closes, 1);
  // The click goes to where the button is, but the scrim lies on top and counts a second close.
  h->Click("btn-页面");
  EXPECT_EQ(pageClicks, 0);
  EXPECT_EQ(closes, 2);

  open = false;
  h->Frame();
  EXPECT_FALSE(h->Find("pw-scrim")) << "gone in the first frame that does not draw it";
  h->Click("btn-页面");
  EXPECT_EQ(pageClicks, 1);
}

TEST_F(DialogsTest, ModalHeight) {
  float height = 0;
  Show([&](ui::Context& ctx) {
    modal(ctx, "fav", [] {}, 400, height, [&] { ctx.Box().Height(100); });
  });
  // 22 and 18 are the panel's top and bottom padding around the content of 100.
  EXPECT_EQ(h->Find("fav-dialog").rect.h, 22 + 100 + 18);
  // A negative height behaves like 0: the content decides.
  height = -5;
  h->Frame();
  EXPECT_EQ(h->Find("fav-dialog").rect.h, 22 + 100 + 18);
  height = 500;
  h->Frame();
  // A fixed height includes the padding.
  EXPECT_EQ(h->Find("fav-dialog").rect.h, 500);
}

TEST_F(DialogsTest, SheetHeadBodyFoot) {
  std::string subtitle;
  int closes = 0;
  Show([&](ui::Context& ctx) {
    sheet(ctx, "withdraw", [&] { closes++; }, 480, "提现", subtitle,
          [&] { ctx.Box([&] { ctx.Text("内容"); }).Padding(20, 24); },
          [&] {
            ctx.Spacer();
            dialogButton(ctx, "确定", primaryBg, [] {});
          });
  });
  Found head = h->Find("withdraw-head"), foot = h->Find("withdraw-foot"), panel = h->Find("withdraw-dialog");
  ASSERT_TRUE(head && foot && panel);
  EXPECT_EQ(panel.rect.w, 480);
  EXPECT_EQ(head.rect.y, panel.rect.y);
  EXPECT_EQ(foot.rect.Bottom(), panel.rect.Bottom());
  Found title = h->FindByText("提现");
  EXPECT_EQ(title.fontSize, 18);
  // The title asks for `fw(700)`, which comes out as 600 here and as 500 once `dark` is set below.
  EXPECT_EQ(title.weight, 600);
  // Title alone in its column: no empty second line.
  EXPECT_EQ(title.element->Parent()->Layout().rect.h, title.rect.h);
  EXPECT_EQ(title.element->Next(), nullptr);
  Found close = h->Find("close");
  ASSERT_TRUE(close);
  EXPECT_EQ(close.rect.w, 32);
  EXPECT_EQ(close.label, "关闭");
  EXPECT_EQ(close.element->Parent(), head.element);
  h->Click("close");
  EXPECT_EQ(closes, 1);

  subtitle = "到账 1-3 个工作日";
  dark = true;
  h->Frame();
  EXPECT_EQ(h->FindByText("提现").weight, 500);
  EXPECT_EQ(h->FindByText("到账 1-3 个工作日").textColor, mutedColor);
  EXPECT_EQ(h->FindByText("到账 1-3 个工作日").fontSize, 12);
}

TEST_F(DialogsTest, AlertWithAndWithoutIcon) {
  const SvgPicture* pic = nullptr;
  Show([&](ui::Context& ctx) {
    alertDialog(ctx, "ipv6", 400, pic, warnColor, warnSoftBg, "开启 IPv6", [&] { ctx.Text("说明"); },
                [&] { dialogButton(ctx, "知道了", std::nullopt, [] {}); }, [] {});
  });
  Found panel = h->Find("alert-ipv6-dialog");
  ASSERT_TRUE(panel);
  // The panel's first child is the inner column of `alertDialog`; the first child of that is the
  // tile or, without a picture, the title.
  const ui::Element* body = panel.element->FirstChild();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->FirstChild()->Text(), "开启 IPv6") << "no empty tile";

  pic = &icon("alert");
  h->Frame();
  // Looked up again, since `body` was taken before this frame was drawn.
  body = h->Find("alert-ipv6-dialog").element->FirstChild();
  const ui::Element* tile = body->FirstChild();
  EXPECT_EQ(tile->Layout().rect.w, 44);
  EXPECT_EQ(tile->Layout().rect.h, 44);
  EXPECT_EQ(tile->GetStyle().background, warnSoftBg);
  EXPECT_EQ(tile->Next()->Text(), "开启 IPv6");
}

TEST_F(DialogsTest, ConfirmationInBothLooks) {
  int confirms = 0, cancels = 0;
  Show([&](ui::Context& ctx) {
    confirmDialogIcon(ctx, &icon("logoutall"), "下线其他设备", "其他设备将需要重新登录。", "全部下线",
                      [&] { confirms++; }, [&] { cancels++; });
  });
  for (bool isDark : {false, true}) {
    Look(isDark);
    Found panel = h->Find("alert-confirm-下线其他设备-dialog");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel.rect.w, 400);
    Found action = h->Find("dlg-全部下线");
    EXPECT_EQ(action.background, Color::Hex(0xDC2626));
    EXPECT_EQ(h->FindByText("全部下线").textColor, Color::Hex(0xFFFFFF));
    EXPECT_EQ(action.element->GetStyle().border[0].width, 0) << "a filled button has no border";
    h->Hover("dlg-全部下线");
    EXPECT_FLOAT_EQ(h->Find("dlg-全部下线").opacity, 0.9f);

    Found cancel = h->Find("dlg-取消");
    EXPECT_EQ(cancel.background, buttonBg);
    EXPECT_EQ(cancel.element->GetStyle().border[0].color, buttonBorder);
    h->Hover("dlg-取消");
    // Looked up again, because `cancel` holds what was found before the hover.
    EXPECT_EQ(h->Find("dlg-取消").background, surfaceBg);
    EXPECT_LT(cancel.rect.x, action.rect.x);
    // The panel's padding of 20 and the inner column's 4 keep the button 24 from the panel's edge.
    EXPECT_NEAR(action.rect.Right(), panel.rect.Right() - 20 - 4, 0.5) << "buttons at the right";
    // Ends the hover, or the second pass would start with "取消" still lit.
    h->Leave();
  }
  h->ClickAt({5, 5});
  EXPECT_EQ(cancels, 1) << "outside the panel is 取消";
  h->Click("dlg-取消");
  EXPECT_EQ(cancels, 2);
  h->Click("dlg-全部下线");
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(h->FindByText("其他设备将需要重新登录。").textColor, mutedColor);
}

TEST_F(DialogsTest, SharedCloseKeysNeverCross) {
  // Two dialogs open at once, each with a close button and a "取消" button: the keys are the same by
  // design, yet hover and clicks stay with the dialog on top.
  std::vector<std::string> closed;
  bool second = true;
  Show([&](ui::Context& ctx) {
    auto dialog = [&](std::string key, float width) {
      // `key` is copied into the actions, because it is a parameter of `dialog` and gone by the
      // time of a click.
      modal(ctx, key, [&closed, key] { closed.push_back(key + " scrim"); }, width, 0, [&] {
        ctx.Row([&] {
          ctx.Text(key).Grow();
          closeButton(ctx, [&closed, key] { closed.push_back(key); });
        });
        dialogButton(ctx, "取消", std::nullopt, [&closed, key] { closed.push_back(key + " 取消"); });
      });
    };
    // Drawn first means below: index 0 finds this dialog's buttons and index 1 the upper one's.
    dialog("lower", 600);
    // The lower panel spans x from 100 to 700 and this one from 250 to 550, so the lower close
    // button, near the right edge, is covered by the upper scrim and not by the upper panel.
    if (second) dialog("upper", 300);
  });
  ASSERT_EQ(h->Count("close"), 2);
  ASSERT_EQ(h->Count("dlg-取消"), 2);
  h->Hover("close", 1);
  EXPECT_EQ(h->Find("close", 1).background, surfaceBg);
  EXPECT_TRUE(h->Find("close", 0).background.Transparent()) << "the lower dialog's close is not lit";
  h->Hover("dlg-取消", 1);
  EXPECT_EQ(h->Find("dlg-取消", 1).background, surfaceBg);
  EXPECT_EQ(h->Find("dlg-取消", 0).background, buttonBg);
  EXPECT_TRUE(h->Find("close", 1).background.Transparent());

  // The lower dialog's buttons lie under the upper scrim: a click there closes the upper dialog.
  h->Click("close", 0);
  h->Click("close", 1);
  h->Click("dlg-取消", 1);
  EXPECT_EQ(closed, (std::vector<std::string>{"upper scrim", "upper", "upper 取消"}));

  second = false;
  h->Frame();
  // Emptied so that the last check sees just the clicks made after the upper dialog has gone.
  closed.clear();
  ASSERT_EQ(h->Count("close"), 1);
  h->Hover("close");
  EXPECT_EQ(h->Find("close").background, surfaceBg);
  h->Click("close");
  EXPECT_EQ(closed, (std::vector<std::string>{"lower"}));
}

}  // namespace
}  // namespace gui
