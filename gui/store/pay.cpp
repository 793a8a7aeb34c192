// The order dialog, the pay dialog and the success dialog. The settlement is computed on every frame
// from the order's description (`orderSpec`) and the shared balance and payment method, so every
// order dialog agrees on it.
#include "gui/store/pay.h"

#include <qrencode.h>

#include <algorithm>
#include <limits>

#include "account/quote.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storestyles.h"
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "toolkit/painter.h"

namespace gui {

namespace {

// Builds the dialogs from placing an order to its success, each frame anew from the model.
// orderDialog calls settle once per frame and gives that one result to the settlement column and
// the total, so the lines and the sum can't differ. Click handlers change only the model, such as
// the chosen method or the use of the balance, and the next frame's settle picks that up.
// payDialog then chooses between the success and the payment view, the latter drawing its code
// through qrView and encodeQR.
const Color white = Color::Hex(0xFFFFFF);

// Adds without wrapping. A sum overflows only when both operands have the same sign, so the sign
// of b tells which limit to return.
int64_t addSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

std::string money(int64_t cents) {
  // The lowest int64_t has no positive counterpart, and negating it would be undefined, so the
  // highest value stands in for its magnitude. For example, -500 is shown as "-¥" followed by the
  // text for 500 cents.
  if (cents < 0) return "-¥" + account::Yuan(cents == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -cents);
  return "¥" + account::Yuan(cents);
}

void priceRow(ui::Context& ctx, const std::string& label, const std::string& amount, Color ink) {
  OrderDialogStyle st = style::orderDialog();
  ctx.Key("pl-" + label)
      .Row([&] {
        styledText(ctx, st.priceLabel, label).Grow();
        ctx.Text(amount).FontSize(st.priceSize).TextColor(ink).Tabular().NoWrap();
      })
      .AlignItems(ui::Align::Center);
}

// Shows the figures in `s` and doesn't work them out again. The checkbox only flips the flag in
// the model, so its effect on the amounts comes with the next settle.
void settlement(ui::Context& ctx, Model& m, const settled& s, const orderSpec& spec) {
  int64_t balance = m.balanceCents();
  OrderDialogStyle st = style::orderDialog();
  styledText(ctx, st.heading, "订单结算");
  ctx.Row([&] {
       checkBox(ctx, "use-balance", "使用余额抵扣", m.buy.useBalance, balance < 1,
                [&m] { m.buy.useBalance = !m.buy.useBalance; });
       ctx.Spacer();
       // A negative balance is shown as zero, matching settle, which never deducts from one.
       styledText(ctx.Key("balance"), st.balance, "可用 ¥" + account::Yuan(std::max<int64_t>(balance, 0))).Tabular();
     })
      .AlignItems(ui::Align::Center);
  // When the balance covers the whole sum there is nothing left to pay by a method, so the list is
  // left out. With a sum of 2500 cents, a balance of 3000 hides it, while 2000 leaves 500 to pay
  // and keeps it. A sum of zero keeps the list as well.
  bool hidden = m.buy.useBalance && balance >= s.sum && s.sum > 0;
  if (!hidden && !m.buy.methods.empty()) {
    ctx.Key("methods")
        .Column([&] {
          styledText(ctx, st.methodsTitle, "付款方式");
          for (const auto& p : m.buy.methods) paymentMethodRow(ctx, m, p, "opm-");
        })
        .Gap(st.methodsGap)
        .Label("付款方式");
  }
  if (spec.extra) spec.extra();
  // The caller's own reason comes first; the price message is used only when there is none. Either
  // one replaces all the price lines below.
  std::string blocked = spec.blocked;
  if (blocked.empty() && s.negative) blocked = "价格有误，暂时无法下单";
  ctx.Key("prices")
      .Column([&] {
        if (!blocked.empty()) {
          styledText(ctx, st.blocked, blocked);
          return;
        }
        for (const auto& l : spec.priceLines) priceRow(ctx, l.label, money(l.cents), l.cents < 0 ? successColor : textColor);
        // `used` is held as a positive amount and negated only for display, so it reads as a
        // deduction.
        if (s.used > 0) priceRow(ctx, "余额抵扣", money(-s.used), successColor);
        // settle sets a fee only when a payment method is selected, so a fee of at least one cent
        // means the label has a method to name.
        if (s.fee >= 1) priceRow(ctx, feeLineLabel(m.paymentMethod()), money(s.fee), textColor);
      })
      .PaddingTop(st.pricesTop)
      .Gap(st.pricesGap)
      .BorderTop(st.rule, borderColor);
}

// While the order isn't ready, a dash takes the place of the amount, so no figure is shown that
// can't be ordered. The inline and the stacked form share the same body and differ only in layout
// and ink.
void total(ui::Context& ctx, const orderSpec& spec, const settled& s, bool ready) {
  Color ink = spec.inlineTotal ? accentColor : textColor;
  OrderDialogStyle st = style::orderDialog();
  auto body = [&] {
    styledText(ctx, st.totalLabel, "实付金额");
    ctx.Row([&] {
         styledText(ctx, st.currency, "¥", ink);
         styledText(ctx.Key("amount"), st.amount, ready ? account::Yuan(s.total) : "—", ink).Tabular().NoWrap();
       })
        .AlignItems(ui::Align::Baseline)
        .Gap(st.currencyGap);
  };
  if (spec.inlineTotal) {
    ctx.Key(spec.keyBase + "-total").Row(body).Grow().Gap(st.inlineGap).AlignItems(ui::Align::Baseline);
  } else {
    ctx.Key(spec.keyBase + "-total").Column(body).Grow().Gap(st.totalGap);
  }
}

void confirmButton(ui::Context& ctx, const orderSpec& spec, bool ready) {
  std::string key = spec.keyBase + "-confirm";
  std::string label = spec.ordering ? "正在下单…" : spec.confirmText.empty() ? "确认并继续 →" : spec.confirmText;
  // An order under way makes the button inert even though the order is still ready, so a second
  // click can't place it twice.
  bool live = ready && !spec.ordering;
  bool hot = live && ctx.Hovered(key);
  OrderDialogStyle st = style::orderDialog();
  ui::Element& e = ctx.Key(key)
                       .Box([&] { styledText(ctx, st.confirm, label).NoWrap(); })
                       .Height(st.confirmHeight)
                       .Padding(0, st.confirmX)
                       .Radius(st.confirmRadius)
                       .Background(hot ? primaryHoverBg : primaryBg)
                       .Center()
                       .Role(ui::Role::Button)
                       .Label(label);
  // The click handler is attached only while the button is live; otherwise the element has none at
  // all, besides being faded and marked disabled.
  if (live) e.Cursor(ui::Cursor::Hand).OnClick(spec.onConfirm);
  else e.Opacity(st.confirmOpacity).Disabled(true);
}

// Joins the non-zero parts of the amount paid. A balance of "5.00", a discount of "0.00" and a fee
// of "0.30" give "余额抵扣 ¥5.00 · 手续费 ¥0.30".
std::string breakdown(const account::Order& o) {
  std::string out;
  auto add = [&out](const char* label, const std::string& amount) {
    // The amounts are texts and are compared as such: only an empty one or exactly "0.00" is left
    // out, so "0" would be shown.
    if (amount.empty() || amount == "0.00") return;
    out += (out.empty() ? "" : " · ") + std::string(label) + amount;
  };
  add("余额抵扣 ¥", o.BalanceAmount);
  add("优惠 ¥", o.DiscountAmount);
  add("手续费 ¥", o.FeeAmount);
  return out;
}

void orderPayDialog(ui::Context& ctx, Model& m, const account::Order& o) {
  bool qr = !o.QRCode.empty();
  // Both states end the payment here: the code and the waiting line are left out, and so are the
  // recheck and open buttons further down.
  bool closed = o.Status == "closed" || o.Status == "refunded";
  auto [glyph, brand] = payBrand(o.PaymentName);
  bool urlOk = safePayURL(o.PayURL);
  PayDialogStyle st = style::payDialog();
  // The leave action is empty, unlike in paidDialog, so that route doesn't drop an order awaiting
  // payment; the cancel button below calls closeOrder.
  modal(ctx, "pay", [] {}, st.width, 0, [&] {
    ctx.Column([&] {
         styledText(ctx, st.title, qr ? "扫码支付" : "支付订单");
         std::string label = m.buy.orderLabel.empty() ? o.PlanName + " · " + o.CycleName : m.buy.orderLabel;
         styledText(ctx, st.label, label).AlignText(ui::TextAlign::Center);
         ctx.Row([&] {
              styledText(ctx, st.currency, "¥");
              styledText(ctx.Key("pay-amount"), st.amount, o.PayAmount).Tabular();
            })
             .AlignItems(ui::Align::Baseline)
             .Gap(st.amountGap);
         std::string parts = breakdown(o);
         if (!parts.empty()) styledText(ctx.Key("pay-parts"), st.parts, parts);
         if (closed) {
           styledText(ctx, st.closed, "订单已关闭，请重新下单");
           // Leaves only the inner column's lambda. The row of buttons after it is still built,
           // and for a closed order it holds just the cancel button.
           return;
         }
         if (qr) {
           ctx.Key("pay-qr")
               .Box([&] {
                 qrView(ctx, o.QRCode, st.qr);
                 // The brand badge is placed over the code and hides some of its modules. Scanning
                 // then relies on the error correction, so a larger badge or a lower level than
                 // the one in encodeQR can make the code unreadable.
                 ctx.Box([&] { styledText(ctx, st.badgeText, glyph); })
                     .Absolute()
                     .Left(st.badgeAt)
                     .Top(st.badgeAt)
                     .Size(st.badge, st.badge)
                     .Radius(st.badgeRadius)
                     .Border(st.badgeBorder, white)
                     .Background(brand)
                     .Center();
               })
               .Padding(st.qrPad)
               .Radius(st.qrRadius)
               .Border(st.qrBorder, borderColor)
               .Background(white);
         }
         // A poll error takes precedence over the stale notice, and the waiting line appears only
         // when neither holds. The recheck button depends on pollStale alone, so it can also stand
         // below an error.
         if (!m.buy.pollErr.empty()) {
           styledText(ctx.Key("pay-err"), st.err, m.buy.pollErr).AlignText(ui::TextAlign::Center);
         } else if (m.buy.pollStale) {
           styledText(ctx.Key("pay-stale"), st.stale, "仍未确认付款");
         } else {
           ctx.Row([&] {
                ctx.Box().Size(st.dot, st.dot).Radius(st.dot / 2).Background(Color::Hex(0xF59E0B));
                styledText(ctx, st.waiting, "等待支付…");
              })
               .Gap(st.waitingGap)
               .AlignItems(ui::Align::Center);
         }
         std::string hint;
         if (qr) {
           // The glyph from payBrand serves as the brand's identity here. Any other glyph leaves
           // the app's name out, giving "请用手机扫码，…".
           std::string app = glyph == "微" ? "微信" : glyph == "支" ? "支付宝" : "";
           hint = "请用手机" + app + "扫码，付款后自动刷新套餐";
         } else if (urlOk) {
           hint = "已在浏览器打开支付页面，付款后自动刷新套餐";
         } else if (!o.PayURL.empty()) {
           // Reached when there is no code and the address failed safePayURL. With no address at
           // all the hint stays empty and no line is drawn.
           hint = "支付地址无效，请联系客服";
         }
         if (!hint.empty()) styledText(ctx.Key("pay-hint"), st.hint, hint).AlignText(ui::TextAlign::Center);
       })
        .AlignItems(ui::Align::Center)
        .Gap(st.gap)
        .Padding(st.padTop, st.padX, 0, st.padX);
    ButtonStyle action = style::button();
    action.height = st.buttonHeight;
    action.radius = st.buttonRadius;
    ctx.Row([&] {
         if (!closed && m.buy.pollStale) {
           button(ctx, action, "btn-重新检查", "重新检查", nullptr, false, [&m] { m.pollOrder(); }).Grow();
         }
         // Offered only without a code, for a pending order and for an address that passed
         // safePayURL, so a rejected address never reaches OpenURL from here.
         if (!qr && o.Status == "pending" && urlOk) {
           // Copied because `o` refers to the order held in the model, which may be replaced or
           // closed before the click comes.
           std::string url = o.PayURL;
           button(ctx, action, "btn-打开支付页面", "打开支付页面", nullptr, false, [&m, url] { m.B->OpenURL(url); })
               .Grow();
         }
         outlineButton(ctx, "取消", [&m] { m.closeOrder(); }).Grow();
       })
        .Gap(st.actionsGap)
        .MarginTop(st.actionsTop);
  });
}

void paidDialog(ui::Context& ctx, Model& m) {
  const auto& b = m.buy;
  // The modal and the button share this one action, so both ways out go through leavePaid.
  Action leave = [&m] { m.leavePaid(); };
  PayDialogStyle st = style::payDialog();
  modal(ctx, "paid", leave, st.width, 0, [&] {
    ctx.Column([&] {
         ctx.Box([&] { lineIcon(ctx, &icon("check"), st.check, Color::Hex(0x16A34A)); })
             .Size(st.checkCircle, st.checkCircle)
             .Radius(st.checkCircle / 2)
             .Background(successSoftBg)
             .Center();
         styledText(ctx, st.title, b.recharge ? "充值成功" : "购买成功");
         // A recharge is tested before `vas`, so it wins if both are set, in line with the title
         // and the button label, which look at the recharge flag alone.
         std::string msg = b.recharge ? b.done + "，已计入账户余额"
                           : b.vas    ? b.done + " 已付款，正在开通，稍后会出现在「独享 IP」里"
                                      : b.done + " 已生效";
         styledText(ctx.Key("paid-msg"), st.label, msg).AlignText(ui::TextAlign::Center);
         ButtonStyle back = style::accentButton();
         back.height = st.paidButtonHeight;
         std::string label = b.recharge ? "返回钱包" : "返回首页";
         button(ctx, back, "abtn-" + label, label, nullptr, false, leave).AlignSelf(ui::Align::Stretch);
       })
        .AlignItems(ui::Align::Center)
        .Gap(st.gap)
        .Padding(st.padTop, st.padX, 0, st.padX);
  });
}

}  // namespace

// The prefix keeps element keys apart when the same method is listed in more than one place. A
// click only stores the UUID in m.buy.payment; the radio dot, the colours and the fee follow from
// it on the next frame.
void paymentMethodRow(ui::Context& ctx, Model& m, const account::PaymentMethod& p, const std::string& keyPrefix) {
  bool on = p.UUID == m.buy.payment;
  auto [glyph, brand] = payBrand(p.Name);
  std::string fee = feeLabel(p);
  OrderDialogStyle st = style::orderDialog();
  ctx.Key(keyPrefix + p.UUID)
      .Row([&] {
        ctx.Box([&] { styledText(ctx, st.badgeText, glyph); })
            .Size(st.badge, st.badge)
            .Radius(st.badgeRadius)
            .Background(brand)
            .NoShrink()
            .Center();
        ctx.Column([&] {
             styledText(ctx, st.methodName, p.Name);
             if (!fee.empty()) styledText(ctx, st.methodFee, "支付" + fee);
           })
            .Grow()
            .MinWidth(0)
            .Gap(st.methodTextGap);
        radioDot(ctx, on);
      })
      .Padding(st.methodY, st.methodX)
      .Radius(st.methodRadius)
      .Gap(st.methodGap)
      .AlignItems(ui::Align::Center)
      .Cursor(ui::Cursor::Hand)
      .Label(p.Name)
      .Role(ui::Role::RadioButton)
      .Checked(on)
      .Background(on ? selectedBg : cardBg)
      .Border(st.methodBorder, on ? selectedBorder : borderColor)
      .OnClick([&m, id = p.UUID] { m.buy.payment = id; });
}

// The steps depend on each other: sum, then balance, then the fee on what remains. Lines of 3000
// and -500 with a balance of 1000 in use give a sum of 2500 and 1000 used; if the method's fee on
// the remaining 1500 is 15, the total is 1515.
settled settle(const Model& m, const std::vector<priceLine>& lines) {
  settled s;
  for (const auto& l : lines) s.sum = addSat(s.sum, l.cents);
  // A negative sum is remembered in `negative` and then set to zero. The flag blocks the order,
  // and the zero keeps the range for the clamp below valid, since std::clamp needs its lower bound
  // not above the upper.
  if (s.sum < 0) {
    s.negative = true;
    s.sum = 0;
  }
  // The deduction is held between zero and the sum: a negative balance takes nothing, and a larger
  // one than needed pays only the sum.
  if (m.buy.useBalance) s.used = std::clamp<int64_t>(m.balanceCents(), 0, s.sum);
  // The fee applies to the part the balance doesn't cover. Without a selected method it stays at
  // its initial value, and a negative result counts as zero.
  if (auto method = m.paymentMethod()) s.fee = std::max<int64_t>(account::FeeCents(s.sum - s.used, *method), 0);
  s.total = std::max<int64_t>(addSat(s.sum - s.used, s.fee), 0);
  return s;
}

void orderDialog(ui::Context& ctx, Model& m, const orderSpec& spec) {
  settled s = settle(m, spec.priceLines);
  // A negative sum overrides the caller's `ready`, which turns the total into a dash and disables
  // the confirm button.
  bool ready = spec.ready && !s.negative;
  OrderDialogStyle st = style::orderDialog();
  float width = spec.width > 0 ? spec.width : st.width;
  const std::string& k = spec.keyBase;
  ctx.Modal([&] {
    ctx.Scope(k, [&] {
      // The scrim closes the dialog on click, while the dialog inside it has an empty click
      // handler of its own, meant to take clicks on its surface so they don't count as clicks on
      // the scrim. Keep the two together.
      ctx.Key(k + "-scrim")
          .Box([&] {
            ctx.Key(k + "-dialog")
                .Column([&] {
                  ctx.Row([&] {
                       ctx.Column([&] {
                            styledText(ctx, st.title, spec.title);
                            if (!spec.sub.empty()) styledText(ctx, st.sub, spec.sub);
                          })
                           .Grow()
                           .Gap(st.titleGap);
                       closeButton(ctx, spec.onClose);
                     })
                      .Padding(st.headTop, st.headX, st.headBottom, st.headX)
                      .Gap(st.headGap)
                      .AlignItems(ui::Align::Start)
                      .BorderBottom(st.rule, borderColor)
                      .NoShrink();
                  // Only this middle part may shrink and scroll. The head and the foot are marked
                  // NoShrink, so the total and the confirm button stay in view when the content
                  // exceeds the dialog's maximum height.
                  ctx.Key(k + "-body")
                      .Scroll([&] {
                        ctx.Row([&] {
                             ctx.Key(k + "-left")
                                 .Column([&] {
                                   if (spec.left) spec.left();
                                 })
                                 .Grow()
                                 .Basis(0)
                                 .MinWidth(0)
                                 .Padding(st.bodyY, st.bodyX)
                                 .Gap(st.bodyGap);
                             ctx.Key(k + "-settle")
                                 .Column([&] { settlement(ctx, m, s, spec); })
                                 .Grow()
                                 .Basis(0)
                                 .MinWidth(0)
                                 .Padding(st.bodyY, st.bodyX)
                                 .Gap(st.bodyGap)
                                 .BorderLeft(st.rule, borderColor);
                           })
                            .AlignItems(ui::Align::Stretch);
                      })
                      .Shrink(1)
                      .MinHeight(0);
                  ctx.Row([&] {
                       total(ctx, spec, s, ready);
                       if (!spec.err.empty()) {
                         styledText(ctx.Key(k + "-err"), st.err, spec.err).MaxWidth(st.errWidth);
                       }
                       outlineButton(ctx, "取消", spec.onClose);
                       confirmButton(ctx, spec, ready);
                     })
                      .Padding(st.footY, st.footX)
                      .Gap(st.footGap)
                      .AlignItems(ui::Align::Center)
                      .BorderTop(st.rule, borderColor)
                      .NoShrink();
                })
                .Width(width)
                .MaxHeight(st.maxHeight)
                .Radius(st.radius)
                .Background(cardBg)
                .Clip()
                .Shadow(0, st.shadowY, st.shadowBlur, 0, dialogShadow)
                .Role(ui::Role::Dialog)
                .Label(spec.title)
                .OnClick([] {});
          })
          .Inset(0)
          .Background(scrimColor)
          .Center()
          .OnClick(spec.onClose);
    });
  });
}

void payDialog(ui::Context& ctx, Model& m) {
  // The success text is looked at first, so the success dialog shows even while an order is still
  // set. With neither, nothing is drawn.
  if (!m.buy.done.empty()) paidDialog(ctx, m);
  else if (m.buy.order) orderPayDialog(ctx, m, *m.buy.order);
}

// Gives the modules as a square of size * size flags, row by row, or nothing for an empty text or
// one the library can't encode, such as one too long for any symbol.
std::optional<qrCode> encodeQR(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Level M as asked for, 8-bit mode, case kept; libqrencode never raises the level by itself.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  qrCode out;
  out.size = code->width;
  out.dark.resize(size_t(code->width) * size_t(code->width));
  // Only the lowest bit of each byte tells dark from light; libqrencode keeps other facts about
  // the module in the higher bits, so the mask is needed.
  for (size_t i = 0; i < out.dark.size(); i++) out.dark[i] = code->data[i] & 1;
  // The library's result belongs to the caller. It is released only after the modules have been
  // copied out, and the early returns above have nothing to free.
  QRcode_free(code);
  return out;
}

void qrView(ui::Context& ctx, const std::string& text, float side) {
  auto code = encodeQR(text);
  if (!code) {
    styledText(ctx.Key("qr-fail"), style::payDialog().qrFail, "无法生成二维码");
    return;
  }
  // The code is moved into the painter, which thus owns its modules and can run after this
  // function has returned.
  ctx.Key("qr")
      .Canvas([code = std::move(*code)](ui::Painter& p) {
        float w = p.Area().w;
        // The 8 extra modules are the light margin of four on each side that scanners need. A code
        // of 29 modules in a width of 185 gives 185 / 37 = 5 per module, and the first one starts
        // at 20.
        float mod = w / float(code.size + 8);
        for (int i = 0; i < code.size; i++) {
          for (int j = 0; j < code.size; j++) {
            if (code.dark[size_t(i) * size_t(code.size) + size_t(j)]) {
              // `i` is the row and sets y, `j` the column and sets x. The extra 0.3 makes
              // neighbouring modules overlap slightly, so fractional sizes don't leave thin light
              // seams between them.
              p.FillRect(float(j + 4) * mod, float(i + 4) * mod, mod + 0.3f, mod + 0.3f, Color::Hex(0x111111));
            }
          }
        }
      })
      .Size(side, side)
      .Background(white)
      .Label("付款二维码");
}

}  // namespace gui
