// The wallet page. Its data comes from the load that the invitation page shares (Model::loadInvite).
#include "gui/account/wallet.h"

#include "gui/account/invite.h"
#include "gui/account/sheets.h"
#include "gui/account/timetext.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui {

namespace {

// Indexes here are the cases of logCell: 0 is the time, 3 the balance afterwards. A column added
// or moved needs the same change there, because its default branch draws the balance for every
// index it has no case for.
const tableColumn logColumns[] = {
    {"时间", 182, false}, {"说明", 0, false}, {"金额变动", 152, true}, {"变动后余额", 152, true}};
// Tied by position to wdCell in the same way, where index 3 reaches the default branch and draws
// the status.
const tableColumn wdColumns[] = {{"申请时间", 182, false}, {"提现方式", 0, false}, {"金额", 132, true}, {"状态", 112, true}};

// The empty tab's bordered box.
void emptyBox(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view hint) {
  ctx.Key(std::string(key))
      .Column([&] { emptyBlock(ctx, title, hint); })
      .Border(1, borderColor)
      .Radius(16)
      .Background(cardBg);
}

void balanceCard(ui::Context& ctx, Model& m) {
  const auto& bal = m.invite.balance;
  // A missing record reads "0.00"; a record that exists has its text passed through orDash
  // instead.
  std::string amount = bal ? orDash(bal->Balance) : "0.00";
  ctx.Key("balance")
      .Row([&] {
        ctx.Column([&] {
             ctx.Text("可用余额（元）").FontSize(12).TextColor(mutedColor);
             ctx.Row([&] {
                  ctx.Text("¥").FontSize(20).Weight(fw(700)).TextColor(textColor);
                  ctx.Key("balance-amount").Text(amount).FontSize(34).Weight(fw(800)).TextColor(textColor).Tabular();
                })
                 .AlignItems(ui::Align::Baseline);
             ctx.Text("可用于套餐购买、续费与设备加购").FontSize(12).TextColor(mutedColor);
           })
            .Grow()
            .MinWidth(0)
            .Gap(6);
        ctx.Column([&] {
             ButtonStyle st = style::accentButton();
             st.height = 38;
             st.radius = 9;
             button(ctx, st, "abtn-充值余额", "充值余额", &icon("recharge"), false, [&m] { m.openRecharge(); });
             smallButton(ctx, "申请提现", nullptr, [&m] {
               // Only a flag is set here; walletPage sees it and draws the sheet. The last
               // attempt's error and success line are cleared so that neither shows beside a new
               // request. The typed amount is left alone.
               m.invite.showWithdraw = true;
               m.invite.wdErr.clear();
               m.wallet.msg.clear();
             });
           })
            .Gap(8)
            .NoShrink();
      })
      .Padding(22, 24)
      .Border(1, borderColor)
      .Radius(16)
      .Background(cardBg)
      .Gap(16)
      .AlignItems(ui::Align::Center);
}

void logCell(ui::Context& ctx, const account::BalanceEntry& e, int column) {
  switch (column) {
    case 0: cellText(ctx, slashTimeOf(e.CreatedAt)).TextColor(mutedColor); break;
    case 1: cellText(ctx, balanceNote(e)); break;
    // The sign decides both text and colour: "12.50" becomes "+12.50 元" in the success colour,
    // "-12.50" stays "-12.50 元" in the normal text colour.
    case 2: {
      movement mv = movementAmount(e.Amount);
      cellText(ctx, mv.text).TextColor(toneColor(mv.tone));
      break;
    }
    default: cellText(ctx, e.Balance + " 元"); break;
  }
}

void wdCell(ui::Context& ctx, const account::Withdrawal& w, int column) {
  switch (column) {
    case 0: cellText(ctx, slashTimeOf(w.CreatedAt)).TextColor(mutedColor); break;
    // The cell has room for the method's word alone, so the receiving account goes into the
    // tooltip.
    case 1: cellText(ctx, withdrawMethodWord(w.Method)).Tooltip(w.Account); break;
    case 2: cellText(ctx, "¥" + w.Amount); break;
    default: {
      statusWord s = withdrawStatus(w.Status);
      cellText(ctx, s.text).TextColor(toneColor(s.tone));
      break;
    }
  }
}

}  // namespace

Color toneColor(Tone tone) {
  switch (tone) {
    case Tone::Success: return successColor;
    case Tone::Warn: return warnColor;
    case Tone::Danger: return dangerColor;
    default: return textColor;
  }
}

void balanceLog(ui::Context& ctx, Model& m) {
  const auto& bal = m.invite.balance;
  // The record is tested before its entries are read, so a missing balance and an empty log end in
  // the same box.
  if (!bal || bal->Entries.empty()) {
    emptyBox(ctx, "log-empty", "还没有余额明细", "充值、消费和推广奖励都会记在这里");
    return;
  }
  table(ctx, "log-t", logColumns, int(bal->Entries.size()),
        [&](int row, int column) { logCell(ctx, bal->Entries[size_t(row)], column); });
}

void withdrawalList(ui::Context& ctx, Model& m) {
  const auto& st = m.invite;
  if (!st.wdLoadErr.empty()) {
    ctx.Key("wd-err").Text(st.wdLoadErr).FontSize(12).TextColor(dangerColor);
    // After a failed load, rows that are still held stay visible under the error. With none held,
    // the error stands alone, since the empty box would claim that no withdrawal was ever made.
    if (st.withdrawals.empty()) return;
  }
  if (st.withdrawals.empty()) {
    emptyBox(ctx, "wd-empty", "还没有提现记录", "推广奖励和余额满 ¥" + withdrawMinimum(st.balance) + " 可申请提现");
    return;
  }
  table(ctx, "wd-t", wdColumns, int(st.withdrawals.size()),
        [&](int row, int column) { wdCell(ctx, st.withdrawals[size_t(row)], column); });
}

void walletPage(ui::Context& ctx, Model& m) {
  const auto& st = m.invite;
  pageFrame(ctx, "我的钱包", "充值、消费与推广奖励，收支一目了然", std::nullopt, [&] {
    // This return leaves the lambda, not walletPage: the load state replaces the body, but the
    // sheets below are still considered.
    if (inviteLoadShown(ctx, m)) return;
    pageScroll(ctx.Key("wallet").Scroll([&] {
      ctx.Column([&] {
           balanceCard(ctx, m);
           if (!m.wallet.msg.empty()) ctx.Key("wallet-msg").Text(m.wallet.msg).FontSize(12).TextColor(successColor);
           choice tabs[] = {{"log", "余额明细", ""}, {"wd", "提现记录", itoa(int64_t(st.withdrawals.size()))}};
           // The log tab is stored as an empty string, so a fresh model opens on it. The empty
           // value becomes "log" for the widget, and the handler turns "log" back into empty.
           underlineTabs(ctx, "wallet-tabs", tabs, m.wallet.tab.empty() ? "log" : m.wallet.tab,
                         [&m](const std::string& v) { m.wallet.tab = v == "log" ? "" : v; });
           if (m.wallet.tab == "wd") withdrawalList(ctx, m);
           else balanceLog(ctx, m);
         })
          .Gap(16)
          .PaddingBottom(8);
    }))
        .Grow()
        .MinHeight(0);
  });
  // Drawn after the page so that a sheet lies over it. One sheet at most appears, and the
  // withdrawal wins if both flags are set.
  if (st.showWithdraw) withdrawDialog(ctx, m);
  else if (m.wallet.recharge) rechargeDialog(ctx, m);
}

}  // namespace gui
