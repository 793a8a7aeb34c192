// The invitation page. Its data comes from the load that the wallet page shares (Model::loadInvite).
#include "gui/account/invite.h"

#include <chrono>

#include "gui/account/timetext.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui {

namespace {

// The click handler in linkCard adds this to the current time to get the deadline in
// m.wallet.copiedUntil.
constexpr auto copiedFor = std::chrono::seconds(2);
// The copy button's green while it reads "已复制", in both looks.
constexpr Color copiedGreen = Color::Hex(0x16A34A);

// The position in this list is the column number that rewardCell switches on, so moving or adding
// a column here means changing its cases too.
const tableColumn rewardColumns[] = {
    {"时间", 162, false}, {"用户", 0, false}, {"套餐", 0, false}, {"订单金额", 122, true}, {"奖励", 112, true}};

// Shows the link, or the bare invite code behind a label while the link is empty. The text can
// shrink and ends in an ellipsis, so a long link does not push the copy button out of the row.
void linkCard(ui::Context& ctx, Model& m, const account::Affiliate& aff) {
  const std::string& link = m.invite.link;
  card(ctx, "link", [&] {
    cardTitle(ctx, "你的专属邀请链接", "复制链接，分享给需要的朋友");
    ctx.Row([&] {
         ctx.Key("link-box")
             .Row([&] {
               ctx.Paragraph([&] { ctx.Run(link.empty() ? "邀请码 " + aff.InviteCode : link); })
                   .FontSize(14)
                   .TextColor(textColor)
                   .Selectable()
                   .NoWrap()
                   .Ellipsis()
                   .MinWidth(0);
             })
             .Grow()
             .MinWidth(0)
             .Height(42)
             .Padding(0, 14)
             .Radius(10)
             .Border(1, borderColor)
             .Background(insetBg)
             .AlignItems(ui::Align::Center);
         Time now = m.now();
         bool copied = now < m.wallet.copiedUntil;
         // Asks for a frame at the deadline; without it the green label could stay until something
         // else redraws. Copied at 10 s, the deadline is 12 s: a frame at 11.5 s asks for one 0.5
         // s later, and at 12 s the comparison is already false.
         if (copied) ctx.RedrawAfter(m.wallet.copiedUntil - now);
         ButtonStyle st = style::accentButton();
         st.height = 42;
         // The pointer is usually still over the button after the click, so the hover fill has to
         // turn green as well.
         if (copied) st.fill = st.hoverFill = copiedGreen;
         // One key for both labels, so hover and focus stay on the button while it changes.
         button(ctx, st, "abtn-复制链接", copied ? "已复制" : "复制链接", nullptr, false, [&m] {
           const auto& a = m.invite;
           // Read from the model at the time of the click, not from the drawn frame. The fallback
           // copies the code alone, without the label shown in the box.
           m.B->CopyText(a.link.empty() && a.aff ? a.aff->InviteCode : a.link);
           m.wallet.copiedUntil = m.now() + copiedFor;
         });
       })
        .Gap(10)
        .AlignItems(ui::Align::Center);
  });
}

void statRow(ui::Context& ctx, const account::Affiliate& aff) {
  ctx.Row([&] {
       statCard(ctx, &icon("click"), "链接点击", itoa(aff.Clicks));
       statCard(ctx, &icon("users"), "注册人数", itoa(aff.Signups));
       statCard(ctx, &icon("rate"), "注册转化率", conversionRate(aff.ConversionRate));
     })
      .Gap(12);
}

// Columns are numbered as in rewardColumns; the default case is the last one, the reward.
void rewardCell(ui::Context& ctx, const account::Reward& r, int column) {
  switch (column) {
    case 0: cellText(ctx, shortTime(r.CreatedAt)).TextColor(mutedColor); break;
    case 1: cellText(ctx, r.UserEmail); break;
    case 2: cellText(ctx, r.PlanName); break;
    case 3: cellText(ctx, "¥" + r.OrderAmount); break;
    default: cellText(ctx, "+¥" + r.RewardAmount).TextColor(successColor); break;
  }
}

void rewardsCard(ui::Context& ctx, Model& m, const account::Affiliate& aff) {
  card(ctx, "rewards", [&] {
    ctx.Row([&] {
         ctx.Column([&] { cardTitle(ctx, "推广成功记录", "已入账的推广奖励"); }).Grow().MinWidth(0);
         linkText(ctx, "查看钱包 ›", [&m] { m.openWallet(); });
       })
        .AlignItems(ui::Align::Center);
    if (!aff.Rewards.empty()) {
      table(ctx, "rewards-t", rewardColumns, int(aff.Rewards.size()),
            [&](int row, int column) { rewardCell(ctx, aff.Rewards[size_t(row)], column); });
      return;
    }
    ctx.Key("rewards-empty")
        .Column([&] {
          ctx.Text("还没有推广成功记录").FontSize(15).Weight(fw(700)).TextColor(textColor);
          ctx.Text("第一份奖励，从分享你的邀请链接开始").FontSize(12).TextColor(mutedColor);
        })
        .MinHeight(126)
        .Center()
        .Gap(6);
  });
}

}  // namespace

// The key comes from the label, so cards side by side need different labels. A zero basis with
// grow gives the cards of a row equal widths, however long their values are.
ui::Element& statCard(ui::Context& ctx, const SvgPicture* ic, std::string_view label, std::string_view value) {
  return ctx.Key(join("stat-", label))
      .Column([&] {
        ctx.Row([&] {
             lineIcon(ctx, ic, 14, mutedColor);
             ctx.Text(std::string(label)).FontSize(12).TextColor(mutedColor);
           })
            .Gap(6)
            .AlignItems(ui::Align::Center);
        ctx.Text(std::string(value)).FontSize(26).Weight(fw(800)).TextColor(textColor).Tabular();
      })
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Padding(16, 18)
      .Border(1, borderColor)
      .Radius(16)
      .Background(cardBg)
      .Gap(8);
}

// Returns true when it has drawn a state in place of the content, and the caller must then draw
// nothing more. A reload after a first success keeps the old content, while an error replaces even
// loaded content.
bool inviteLoadShown(ui::Context& ctx, Model& m) {
  const auto& st = m.invite;
  if (st.loading && !st.loaded) {
    loadingState(ctx);
    return true;
  }
  if (!st.err.empty()) {
    errorState(m, ctx, st.err, [&m] { m.loadInvite(); });
    return true;
  }
  return false;
}

void invitePage(ui::Context& ctx, Model& m) {
  const auto& st = m.invite;
  std::optional<Build> actions;
  auto refresh = [&] { smallButton(ctx, "刷新", &icon("refresh"), [&m] { m.loadInvite(); }); };
  // Until a first load succeeds there is no refresh button; after a failure the error state offers
  // the retry.
  if (st.loaded) actions = refresh;
  pageFrame(ctx, "分享好连接，收获小惊喜", "邀请好友注册并购买，即可获得推广奖励", actions, [&] {
    if (inviteLoadShown(ctx, m)) return;
    // With no load started, none running and no error, inviteLoadShown returns false although
    // there is no data yet, so this check must come before the dereference.
    if (!st.aff) return;
    const account::Affiliate& aff = *st.aff;
    pageScroll(ctx.Key("invite").Scroll([&] {
      ctx.Column([&] {
           linkCard(ctx, m, aff);
           statRow(ctx, aff);
           rewardsCard(ctx, m, aff);
         })
          .Gap(16)
          .PaddingBottom(8);
    }))
        .Grow()
        .MinHeight(0);
  });
}

}  // namespace gui
