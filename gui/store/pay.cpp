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
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "toolkit/painter.h"

namespace gui {

namespace {

const Color white = Color::Hex(0xFFFFFF);
constexpr float defaultWidth = 780, maxHeight = 700;

int64_t addSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

std::string money(int64_t cents) {
  if (cents < 0) return "-¥" + account::Yuan(cents == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -cents);
  return "¥" + account::Yuan(cents);
}

void priceRow(ui::Context& ctx, const std::string& label, const std::string& amount, Color ink) {
  ctx.Key("pl-" + label)
      .Row([&] {
        ctx.Text(label).FontSize(13).TextColor(mutedColor).Grow();
        ctx.Text(amount).FontSize(13).TextColor(ink).Tabular().NoWrap();
      })
      .AlignItems(ui::Align::Center);
}

void methodRow(ui::Context& ctx, Model& m, const account::PaymentMethod& p) {
  bool on = p.UUID == m.buy.payment;
  auto [glyph, brand] = payBrand(p.Name);
  std::string fee = feeLabel(p);
  ctx.Key("opm-" + p.UUID)
      .Row([&] {
        ctx.Box([&] { ctx.Text(glyph).FontSize(13).Weight(bw(600, 500)).TextColor(white); })
            .Size(26, 26)
            .Radius(7)
            .Background(brand)
            .NoShrink()
            .Center();
        ctx.Column([&] {
             ctx.Text(p.Name).FontSize(13).Weight(500).TextColor(textColor);
             if (!fee.empty()) ctx.Text("支付" + fee).FontSize(12).TextColor(mutedColor);
           })
            .Grow()
            .MinWidth(0)
            .Gap(1);
        radioDot(ctx, on);
      })
      .Padding(9, 12)
      .Radius(10)
      .Gap(10)
      .AlignItems(ui::Align::Center)
      .Cursor(ui::Cursor::Hand)
      .Label(p.Name)
      .Role(ui::Role::RadioButton)
      .Checked(on)
      .Background(on ? selectedBg : cardBg)
      .Border(1.5f, on ? selectedBorder : borderColor)
      .OnClick([&m, id = p.UUID] { m.buy.payment = id; });
}

void settlement(ui::Context& ctx, Model& m, const settled& s, const orderSpec& spec) {
  int64_t balance = m.balanceCents();
  ctx.Text("订单结算").FontSize(14).Weight(bw(600, 500)).TextColor(textColor);
  ctx.Row([&] {
       checkBox(ctx, "use-balance", "使用余额抵扣", m.buy.useBalance, balance < 1,
                [&m] { m.buy.useBalance = !m.buy.useBalance; });
       ctx.Spacer();
       ctx.Key("balance").Text("可用 ¥" + account::Yuan(std::max<int64_t>(balance, 0))).FontSize(13).TextColor(mutedColor).Tabular();
     })
      .AlignItems(ui::Align::Center);
  bool hidden = m.buy.useBalance && balance >= s.sum && s.sum > 0;
  if (!hidden && !m.buy.methods.empty()) {
    ctx.Key("methods")
        .Column([&] {
          ctx.Text("付款方式").FontSize(13).Weight(500).TextColor(textColor);
          for (const auto& p : m.buy.methods) methodRow(ctx, m, p);
        })
        .Gap(8)
        .Label("付款方式");
  }
  if (spec.extra) spec.extra();
  std::string blocked = spec.blocked;
  if (blocked.empty() && s.negative) blocked = "价格有误，暂时无法下单";
  ctx.Key("prices")
      .Column([&] {
        if (!blocked.empty()) {
          ctx.Text(blocked).FontSize(13).TextColor(dangerColor);
          return;
        }
        for (const auto& l : spec.priceLines) priceRow(ctx, l.label, money(l.cents), l.cents < 0 ? successColor : textColor);
        if (s.used > 0) priceRow(ctx, "余额抵扣", money(-s.used), successColor);
        if (s.fee >= 1) priceRow(ctx, feeLineLabel(m.paymentMethod()), money(s.fee), textColor);
      })
      .PaddingTop(12)
      .Gap(6)
      .BorderTop(1, borderColor);
}

void total(ui::Context& ctx, const orderSpec& spec, const settled& s, bool ready) {
  Color ink = spec.inlineTotal ? accentColor : textColor;
  auto body = [&] {
    ctx.Text("实付金额").FontSize(12).TextColor(mutedColor);
    ctx.Row([&] {
         ctx.Text("¥").FontSize(15).Weight(bw(600, 500)).TextColor(ink);
         ctx.Key("amount")
             .Text(ready ? account::Yuan(s.total) : "—")
             .FontSize(26)
             .Weight(bw(700, 600))
             .TextColor(ink)
             .Tabular()
             .NoWrap();
       })
        .AlignItems(ui::Align::Baseline)
        .Gap(1);
  };
  if (spec.inlineTotal) {
    ctx.Key(spec.keyBase + "-total").Row(body).Grow().Gap(8).AlignItems(ui::Align::Baseline);
  } else {
    ctx.Key(spec.keyBase + "-total").Column(body).Grow().Gap(1);
  }
}

void confirmButton(ui::Context& ctx, const orderSpec& spec, bool ready) {
  std::string key = spec.keyBase + "-confirm";
  std::string label = spec.ordering ? "正在下单…" : spec.confirmText.empty() ? "确认并继续 →" : spec.confirmText;
  bool live = ready && !spec.ordering;
  bool hot = live && ctx.Hovered(key);
  ui::Element& e = ctx.Key(key)
                       .Box([&] { ctx.Text(label).FontSize(14).Weight(bw(600, 500)).TextColor(white).NoWrap(); })
                       .Height(40)
                       .Padding(0, 16)
                       .Radius(10)
                       .Background(hot ? primaryHoverBg : primaryBg)
                       .Center()
                       .Role(ui::Role::Button)
                       .Label(label);
  if (live) e.Cursor(ui::Cursor::Hand).OnClick(spec.onConfirm);
  else e.Opacity(0.6f).Disabled(true);
}

std::string breakdown(const account::Order& o) {
  std::string out;
  auto add = [&out](const char* label, const std::string& amount) {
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
  bool closed = o.Status == "closed" || o.Status == "refunded";
  auto [glyph, brand] = payBrand(o.PaymentName);
  bool urlOk = safePayURL(o.PayURL);
  modal(ctx, "pay", [] {}, 380, 0, [&] {
    ctx.Column([&] {
         ctx.Text(qr ? "扫码支付" : "支付订单").FontSize(18).Weight(bw(600, 500)).TextColor(textColor);
         std::string label = m.buy.orderLabel.empty() ? o.PlanName + " · " + o.CycleName : m.buy.orderLabel;
         ctx.Text(label).FontSize(13).TextColor(mutedColor).AlignText(ui::TextAlign::Center);
         ctx.Row([&] {
              ctx.Text("¥").FontSize(16).Weight(bw(600, 500)).TextColor(textColor);
              ctx.Key("pay-amount").Text(o.PayAmount).FontSize(32).Weight(bw(700, 600)).TextColor(textColor).Tabular();
            })
             .AlignItems(ui::Align::Baseline)
             .Gap(1);
         std::string parts = breakdown(o);
         if (!parts.empty()) ctx.Key("pay-parts").Text(parts).FontSize(12).TextColor(mutedColor);
         if (closed) {
           ctx.Text("订单已关闭，请重新下单").FontSize(13).TextColor(dangerColor);
           return;
         }
         if (qr) {
           ctx.Key("pay-qr")
               .Box([&] {
                 qrView(ctx, o.QRCode, 168);
                 ctx.Box([&] { ctx.Text(glyph).FontSize(15).Weight(bw(600, 500)).TextColor(white); })
                     .Absolute()
                     .Left(78)
                     .Top(78)
                     .Size(32, 32)
                     .Radius(8)
                     .Border(3, white)
                     .Background(brand)
                     .Center();
               })
               .Padding(10)
               .Radius(14)
               .Border(1, borderColor)
               .Background(white);
         }
         if (!m.buy.pollErr.empty()) {
           ctx.Key("pay-err").Text(m.buy.pollErr).FontSize(13).TextColor(dangerColor).AlignText(ui::TextAlign::Center);
         } else if (m.buy.pollStale) {
           ctx.Key("pay-stale").Text("仍未确认付款").FontSize(14).Weight(500).TextColor(textColor);
         } else {
           ctx.Row([&] {
                ctx.Box().Size(8, 8).Radius(4).Background(Color::Hex(0xF59E0B));
                ctx.Text("等待支付…").FontSize(14).Weight(500).TextColor(textColor);
              })
               .Gap(8)
               .AlignItems(ui::Align::Center);
         }
         std::string hint;
         if (qr) {
           std::string app = glyph == "微" ? "微信" : glyph == "支" ? "支付宝" : "";
           hint = "请用手机" + app + "扫码，付款后自动刷新套餐";
         } else if (urlOk) {
           hint = "已在浏览器打开支付页面，付款后自动刷新套餐";
         } else if (!o.PayURL.empty()) {
           hint = "支付地址无效，请联系客服";
         }
         if (!hint.empty()) ctx.Key("pay-hint").Text(hint).FontSize(12).TextColor(mutedColor).AlignText(ui::TextAlign::Center);
       })
        .AlignItems(ui::Align::Center)
        .Gap(12)
        .Padding(2, 4, 0, 4);
    ctx.Row([&] {
         if (!closed && m.buy.pollStale) {
           ButtonStyle st = style::button();
           st.height = 40;
           st.radius = 10;
           button(ctx, st, "btn-重新检查", "重新检查", nullptr, false, [&m] { m.pollOrder(); }).Grow();
         }
         if (!qr && o.Status == "pending" && urlOk) {
           ButtonStyle st = style::button();
           st.height = 40;
           st.radius = 10;
           std::string url = o.PayURL;
           button(ctx, st, "btn-打开支付页面", "打开支付页面", nullptr, false, [&m, url] { m.B->OpenURL(url); }).Grow();
         }
         outlineButton(ctx, "取消", [&m] { m.closeOrder(); }).Grow();
       })
        .Gap(10)
        .MarginTop(6);
  });
}

void paidDialog(ui::Context& ctx, Model& m) {
  const auto& b = m.buy;
  Action leave = [&m] { m.leavePaid(); };
  modal(ctx, "paid", leave, 380, 0, [&] {
    ctx.Column([&] {
         ctx.Box([&] { lineIcon(ctx, &icon("check"), 30, Color::Hex(0x16A34A)); })
             .Size(56, 56)
             .Radius(28)
             .Background(successSoftBg)
             .Center();
         ctx.Text(b.recharge ? "充值成功" : "购买成功").FontSize(18).Weight(bw(600, 500)).TextColor(textColor);
         std::string msg = b.recharge ? b.done + "，已计入账户余额"
                           : b.vas    ? b.done + " 已付款，正在开通，稍后会出现在「独享 IP」里"
                                      : b.done + " 已生效";
         ctx.Key("paid-msg").Text(msg).FontSize(13).TextColor(mutedColor).AlignText(ui::TextAlign::Center);
         ButtonStyle st = style::accentButton();
         st.height = 42;
         std::string label = b.recharge ? "返回钱包" : "返回首页";
         button(ctx, st, "abtn-" + label, label, nullptr, false, leave).AlignSelf(ui::Align::Stretch);
       })
        .AlignItems(ui::Align::Center)
        .Gap(12)
        .Padding(2, 4, 0, 4);
  });
}

}  // namespace

settled settle(const Model& m, const std::vector<priceLine>& lines) {
  settled s;
  for (const auto& l : lines) s.sum = addSat(s.sum, l.cents);
  if (s.sum < 0) {
    s.negative = true;
    s.sum = 0;
  }
  if (m.buy.useBalance) s.used = std::clamp<int64_t>(m.balanceCents(), 0, s.sum);
  if (auto method = m.paymentMethod()) s.fee = std::max<int64_t>(account::FeeCents(s.sum - s.used, *method), 0);
  s.total = std::max<int64_t>(addSat(s.sum - s.used, s.fee), 0);
  return s;
}

void orderDialog(ui::Context& ctx, Model& m, const orderSpec& spec) {
  settled s = settle(m, spec.priceLines);
  bool ready = spec.ready && !s.negative;
  float width = spec.width > 0 ? spec.width : defaultWidth;
  const std::string& k = spec.keyBase;
  ctx.Modal([&] {
    ctx.Scope(k, [&] {
      ctx.Key(k + "-scrim")
          .Box([&] {
            ctx.Key(k + "-dialog")
                .Column([&] {
                  ctx.Row([&] {
                       ctx.Column([&] {
                            ctx.Text(spec.title).FontSize(18).Weight(bw(600, 500)).TextColor(textColor);
                            if (!spec.sub.empty()) ctx.Text(spec.sub).FontSize(12).TextColor(mutedColor);
                          })
                           .Grow()
                           .Gap(3);
                       closeButton(ctx, spec.onClose);
                     })
                      .Padding(20, 24, 14, 24)
                      .Gap(12)
                      .AlignItems(ui::Align::Start)
                      .BorderBottom(1, borderColor)
                      .NoShrink();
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
                                 .Padding(16, 24)
                                 .Gap(14);
                             ctx.Key(k + "-settle")
                                 .Column([&] { settlement(ctx, m, s, spec); })
                                 .Grow()
                                 .Basis(0)
                                 .MinWidth(0)
                                 .Padding(16, 24)
                                 .Gap(14)
                                 .BorderLeft(1, borderColor);
                           })
                            .AlignItems(ui::Align::Stretch);
                      })
                      .Shrink(1)
                      .MinHeight(0);
                  ctx.Row([&] {
                       total(ctx, spec, s, ready);
                       if (!spec.err.empty()) {
                         ctx.Key(k + "-err").Text(spec.err).FontSize(12).TextColor(dangerColor).MaxWidth(260);
                       }
                       outlineButton(ctx, "取消", spec.onClose);
                       confirmButton(ctx, spec, ready);
                     })
                      .Padding(14, 24)
                      .Gap(10)
                      .AlignItems(ui::Align::Center)
                      .BorderTop(1, borderColor)
                      .NoShrink();
                })
                .Width(width)
                .MaxHeight(maxHeight)
                .Radius(18)
                .Background(cardBg)
                .Clip()
                .Shadow(0, 24, 64, 0, dialogShadow)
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
  if (!m.buy.done.empty()) paidDialog(ctx, m);
  else if (m.buy.order) orderPayDialog(ctx, m, *m.buy.order);
}

std::optional<qrCode> encodeQR(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Level M as asked for, 8-bit mode, case kept; libqrencode never raises the level by itself.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  qrCode out;
  out.size = code->width;
  out.dark.resize(size_t(code->width) * size_t(code->width));
  for (size_t i = 0; i < out.dark.size(); i++) out.dark[i] = code->data[i] & 1;
  QRcode_free(code);
  return out;
}

void qrView(ui::Context& ctx, const std::string& text, float side) {
  auto code = encodeQR(text);
  if (!code) {
    ctx.Key("qr-fail").Text("无法生成二维码").FontSize(12).TextColor(alertColor);
    return;
  }
  ctx.Key("qr")
      .Canvas([code = std::move(*code)](ui::Painter& p) {
        float w = p.Area().w;
        float mod = w / float(code.size + 8);
        for (int i = 0; i < code.size; i++) {
          for (int j = 0; j < code.size; j++) {
            if (code.dark[size_t(i) * size_t(code.size) + size_t(j)]) {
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
