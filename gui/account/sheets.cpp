// The withdrawal and recharge sheets. Their checks and requests are the model's (invite.cpp,
// wallet.cpp); the sheets draw the input and call them.
#include "gui/account/sheets.h"

#include "gui/account/timetext.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui {

namespace {

constexpr Color white = Color::Hex(0xFFFFFF);
// These stay text because a preset is copied into rcAmt exactly as written and then matched
// against it as text. Each entry must therefore pass decimalOnly unchanged, or its card would not
// show as selected.
const char* const presetAmounts[] = {"50", "100", "200", "500"};

ui::Element& note(ui::Context& ctx, std::string_view key, std::string_view text, Color ink) {
  return ctx.Key(std::string(key)).Text(std::string(text)).FontSize(12).TextColor(ink);
}

// The foot's "取消", a spacer when asked, and the accent action keyed by its idle label, so that
// hover and focus stay on it while the label changes.
void footButtons(ui::Context& ctx, Action close, bool spacer, std::string_view idle, std::string_view label,
                 bool busy, float opacity, Action submit) {
  // The spacer pushes the action to the far end. A caller whose foot already holds a growing
  // element before these buttons passes false for it.
  ButtonStyle cancel = style::button();
  cancel.height = 38;
  button(ctx, cancel, "btn-取消", "取消", nullptr, false, std::move(close));
  if (spacer) ctx.Spacer();
  ButtonStyle st = style::accentButton();
  st.height = 38;
  st.radius = 9;
  ui::Element& b = button(ctx, st, join("abtn-", idle), label, nullptr, busy, std::move(submit));
  // Dimming is separate from busy: the recharge sheet sends both for a zero amount, but keeps full
  // opacity while a valid order is being placed.
  if (opacity < 1) b.Opacity(opacity);
}

void withdrawBody(ui::Context& ctx, Model& m) {
  auto& st = m.invite;
  const auto& bal = st.balance;
  // Tests the balance before reading through it. With no balance, or one without a minimum, the
  // amount field falls back to the plain prompt and the hint drops its second half.
  bool hasMin = bal && !bal->WithdrawMinAmount.empty();
  fieldLabel(ctx, "提现金额（元）", 0);
  textField(ctx, "wd-amount", st.wdAmount, hasMin ? "最低 " + bal->WithdrawMinAmount + " 元" : "请输入金额", "提现金额");
  if (bal) {
    std::string hint = "当前可用余额 ¥" + orDash(bal->Balance);
    if (hasMin) hint += "，单笔最低提现 ¥" + trimYuan(bal->WithdrawMinAmount);
    note(ctx, "wd-hint", hint, mutedColor);
  }
  fieldLabel(ctx, "提现方式", 6);
  // The index in ways is the value stored in wdMethod: 0 is 支付宝, 1 is USDT-TRC20. Reordering the
  // array would break the test below that chooses the account fields. The click handler copies i
  // because the loop is over by the time it runs; the zero basis with equal growth keeps both
  // cards the same width.
  ctx.Row([&] {
       const char* const ways[] = {"支付宝", "USDT-TRC20"};
       for (int i = 0; i < 2; i++) {
         pickCard(ctx, "wd-way-" + itoa(i), ways[i], st.wdMethod == i, [&m, i] { m.invite.wdMethod = i; }, [&] {
           ring(ctx, st.wdMethod == i);
           ctx.Text(ways[i]).FontSize(13).Weight(500).TextColor(textColor);
         })
             .Grow()
             .Basis(0)
             .Height(42)
             .Padding(0, 14)
             .Gap(8);
       }
     })
      .Gap(10);
  // wdAcc holds the wallet address for method 1 and the 支付宝 account otherwise, under different
  // field keys. The name is asked for only in the second case.
  if (st.wdMethod == 1) {
    fieldLabel(ctx, "钱包地址（TRC20）", 6);
    textField(ctx, "wd-addr", st.wdAcc, "请输入 T 开头的 TRC20 地址", "USDT 钱包地址");
    note(ctx, "wd-warn", "请确认是 TRC20 网络地址，填错无法找回", warnColor);
  } else {
    fieldLabel(ctx, "真实姓名", 6);
    textField(ctx, "wd-name", st.wdName, "请输入姓名", "真实姓名");
    fieldLabel(ctx, "支付宝账号", 6);
    textField(ctx, "wd-acc", st.wdAcc, "请输入支付宝账号", "支付宝账号");
  }
  if (!st.wdErr.empty()) note(ctx, "wd-err", st.wdErr, dangerColor);
}

void methodCard(ui::Context& ctx, Model& m, const account::PaymentMethod& pm) {
  bool selected = pm.UUID == m.wallet.rcPay;
  auto [glyph, brand] = payBrand(pm.Name);
  std::string fee = feeLabel(pm);
  // The handler keeps its own copy of the UUID, since pm refers into the wallet's method list,
  // which may have changed by the time of the click. Selection goes by UUID, so two methods with
  // the same name stay distinct.
  pickCard(ctx, "rc-pm-" + pm.UUID, pm.Name, selected,
           [&m, uuid = pm.UUID] {
             m.wallet.rcPay = uuid;
             m.wallet.rcErr.clear();
           },
           [&] {
             ctx.Box([&] { ctx.Text(glyph).FontSize(14).Weight(fw(700)).TextColor(white); })
                 .Width(26)
                 .Height(26)
                 .Radius(6)
                 .NoShrink()
                 .Center()
                 .Background(brand);
             // Zero basis and zero minimum width let a long method name give way to the fixed
             // badge and the ring.
             ctx.Column([&] {
                  ctx.Text(pm.Name).FontSize(13).Weight(500).TextColor(textColor);
                  ctx.Text(fee.empty() ? "无支付手续费" : "支付" + fee).FontSize(12).TextColor(mutedColor);
                })
                 .Grow()
                 .Basis(0)
                 .MinWidth(0)
                 .Gap(2);
             ring(ctx, selected);
           })
      .Padding(10, 14)
      .Gap(10);
}

void rechargeBody(ui::Context& ctx, Model& m) {
  auto& w = m.wallet;
  fieldLabel(ctx, "充值金额（元）", 0);
  ctx.Row([&] {
       std::string_view typed = trimSpace(w.rcAmt);
       for (const char* amount : presetAmounts) {
         // An exact text match, not a numeric one: "50" selects the first card, while "50.00"
         // selects none.
         bool selected = typed == amount;
         std::string label = std::string(amount) + " 元";
         pickCard(ctx, join("rc-amt-", amount), label, selected,
                  [&m, amount] {
                    m.wallet.rcAmt = amount;
                    m.wallet.rcErr.clear();
                  },
                  [&] { ctx.Text(label).FontSize(14).Weight(500).TextColor(selected ? accentColor : textColor); })
             .Grow()
             .Basis(0)
             .Height(40)
             .Justify(ui::Justify::Center);
       }
     })
      .Gap(10);
  textField(ctx, "rc-amount", w.rcAmt, "请输入充值金额", "充值金额");
  fieldLabel(ctx, "付款方式", 4);
  // Loading wins over an error, and an error over the empty note. The cards below are drawn in
  // each case, so methods already known stay selectable during a reload or after a failed one.
  if (w.methodsOn) {
    ctx.Key("rc-loading").Row([&] { ringSpinner(ctx, 20, 2, 1); }).Padding(8).Center();
  } else if (!w.methodErr.empty()) {
    note(ctx, "rc-method-err", w.methodErr, dangerColor);
  } else if (w.methods.empty()) {
    note(ctx, "rc-no-method", "暂无可用的付款方式", mutedColor);
  }
  for (const auto& pm : w.methods) methodCard(ctx, m, pm);
  note(ctx, "rc-fee", feePreview(m.rechargeMethod(), w.rcAmt), mutedColor);
  if (!w.rcErr.empty()) note(ctx, "rc-err", w.rcErr, dangerColor);
}

}  // namespace

ui::Element& fieldLabel(ui::Context& ctx, std::string_view text, float top) {
  return ctx.Text(std::string(text)).FontSize(13).Weight(fw(700)).TextColor(textColor).Margin(top, 0, 0, 0);
}

ui::Element& textField(ui::Context& ctx, std::string_view key, std::string& text, std::string_view placeholder,
                       std::string_view label) {
  // Placeholder and label are copied into strings, so a caller may pass a temporary, as the
  // withdrawal amount does with its minimum. text is bound by reference and must outlive the
  // input.
  const FieldStyle st = style::field();
  return ctx.Key(std::string(key))
      .Input(text)
      .Placeholder(std::string(placeholder))
      .Label(std::string(label))
      .Height(st.height)
      .Padding(0, st.padX)
      .FontSize(st.fontSize)
      .Radius(st.radius)
      .Background(st.fill)
      .Border(st.borderWidth, st.border);
}

// Only a mark: it has no key or click of its own, since the surrounding pickCard carries the radio
// role and the handler. Half the size as radius makes it a circle.
ui::Element& ring(ui::Context& ctx, bool selected) {
  const PickCardStyle st = style::pickCard();
  ui::Element& e = ctx.Box().Width(st.ring).Height(st.ring).Radius(st.ring / 2).NoShrink();
  if (selected) return e.Border(st.ringSelectedBorder, st.selectedBorder);
  return e.Border(st.ringBorder, st.ringInk);
}

ui::Element& pickCard(ui::Context& ctx, std::string_view key, std::string_view label, bool selected, Action onClick,
                      Build body) {
  const PickCardStyle st = style::pickCard();
  std::string k(key);
  // Hover is looked up by key, so this must come before k is moved into the element. Selected fill
  // wins over hover fill. The element is returned so that callers can chain size and padding.
  bool hot = ctx.Hovered(k);
  return ctx.Key(std::move(k))
      .Row(body)
      .Radius(st.radius)
      .AlignItems(ui::Align::Center)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::RadioButton)
      .Label(std::string(label))
      .Checked(selected)
      .Background(selected ? st.selectedFill : hot ? st.hoverFill : st.fill)
      .Border(st.borderWidth, selected ? st.selectedBorder : st.border)
      .OnClick(std::move(onClick));
}

void withdrawDialog(ui::Context& ctx, Model& m) {
  // Closing drops the error, so the next opening starts without it, but keeps the typed amount and
  // account. The sheet and "取消" share this one action.
  Action close = [&m] {
    m.invite.showWithdraw = false;
    m.invite.wdErr.clear();
  };
  bool busy = m.invite.wdBusy;
  sheet(
      ctx, "withdraw", close, 520, "申请提现", "提交后将从余额中扣除相应金额",
      [&] { ctx.Column([&] { withdrawBody(ctx, m); }).Padding(18, 24).Gap(10); },
      [&] {
        footButtons(ctx, close, true, "提交申请", busy ? "正在提交…" : "提交申请", busy, 1, [&m] { m.submitWithdraw(); });
      });
}

void rechargeDialog(ui::Context& ctx, Model& m) {
  // Filtering comes first so that the field, the preset match, the fee preview and the zero check
  // below all see the same text in this frame.
  auto& w = m.wallet;
  // Whatever is typed or pasted is filtered before it is drawn.
  std::string filtered = decimalOnly(w.rcAmt);
  if (filtered != w.rcAmt) w.rcAmt = filtered;
  Action close = [&m] {
    m.wallet.recharge = false;
    m.wallet.rcErr.clear();
  };
  // An amount that comes to 0 cents marks "继续" as busy and dims it to 0.4, though its label
  // changes only while an order is being placed.
  bool none = rechargeCents(w.rcAmt) == 0;
  sheet(
      ctx, "recharge", close, 540, "余额充值", "充值后可用于套餐购买、续费与设备加购",
      [&] { ctx.Column([&] { rechargeBody(ctx, m); }).Padding(18, 24).Gap(12); },
      [&] {
        // This growing text fills the space before the buttons, which is why footButtons gets no
        // spacer here.
        ctx.Text("支付成功后计入账户余额").FontSize(12).TextColor(mutedColor).Grow().MinWidth(0);
        footButtons(ctx, close, false, "继续", w.rcBusy ? "正在下单…" : "继续", w.rcBusy || none, none ? 0.4f : 1,
                    [&m] { m.submitRecharge(); });
      });
}

}  // namespace gui
