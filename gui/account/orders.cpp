// The order history page: a plain column of rows inside the page scroll (a few pages of 20 at most),
// the footer that asks for the next page, and the detail sheet.
#include "gui/account/orders.h"

#include <algorithm>

#include "gui/account/timetext.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

namespace {

// Widths of the table's columns; 0 grows into what the others leave.
constexpr float columnWidths[] = {189, 154, 136, 92, 0, 92, 76};
// One title for each entry of columnWidths, and columnCount must match both, since headRow and
// cell index them by the same number. The fixed widths add up to 739; "付款方式" takes the rest.
const char* const columnTitles[] = {"订单 / 下单时间", "套餐", "周期", "金额", "付款方式", "状态", "操作"};
constexpr int columnCount = 7;
constexpr float cellPadX = 12;

struct tagLook {
  std::string text;
  Color fill, ink;
};

// An unknown status is shown as it came, or as orDash's text when empty, in neutral colours, so a
// new value of the service still gets a tag.
tagLook tagOf(std::string_view status) {
  if (status == "paid") return {"已支付", successSoftBg, successColor};
  if (status == "closed") return {"已关闭", dangerSoftBg, dangerColor};
  if (status == "pending") return {"待支付", accentSoftBg, accentColor};
  if (status == "refunded") return {"已退款", warnSoftBg, warnColor};
  return {orDash(status), surfaceBg, mutedColor};
}

// A missing time reads as the zero instant.
std::optional<account::Time> known(account::Time t) {
  if (t == account::Time{}) return std::nullopt;
  return t;
}

// Cell column of a row keyed key: fixed columns keep their width, the free one grows.
ui::Element& cell(ui::Context& ctx, const std::string& key, int column, Build content) {
  // Head and rows are both built from this cell, which is what keeps their columns aligned.
  // Clipping with no minimum width stops long text from pushing the neighbours aside.
  ui::Element& e =
      ctx.Key(key).Row(content).Padding(0, cellPadX).AlignItems(ui::Align::Center).MinWidth(0).Clip();
  float w = columnWidths[column];
  if (w > 0) e.Width(w).NoShrink();
  else e.Grow().Basis(0);
  // The last column ends flush right, in the head as well as in the rows.
  if (column == columnCount - 1) e.Justify(ui::Justify::End);
  return e;
}

void headRow(ui::Context& ctx) {
  ctx.Key("orders-head")
      .Row([&] {
        for (int c = 0; c < columnCount; c++) {
          cell(ctx, "oh-" + itoa(c), c, [&] {
            ctx.Text(columnTitles[c]).FontSize(12).Weight(500).TextColor(mutedColor).NoWrap();
          });
        }
      })
      .Padding(14, 0)
      .Background(shopPick("#FAFBFC", "#101217"))
      .BorderBottom(1, borderColor)
      .NoShrink();
}

// Opening the detail only stores a copy of the order in m.orders.view; ordersPage draws the sheet
// from it. The copy stays valid when the list is loaded again.
void detailButton(ui::Context& ctx, Model& m, const account::OrderHistory& o) {
  std::string key = "detail-" + o.OutTradeNo;
  bool hot = ctx.Hovered(key);
  ctx.Key(key)
      .Box([&] { ctx.Text("详情").FontSize(13).Weight(500).TextColor(hot ? accentColor : textColor).NoWrap(); })
      .Height(28)
      .Padding(0, 4)
      .Center()
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label("详情")
      .OnClick([&m, o] { m.orders.view = o; });
}

void orderRow(ui::Context& ctx, Model& m, const account::OrderHistory& o) {
  // Cell keys carry the order number and the column, as in "oc-" + number + "-3" for the amount,
  // so they differ between rows.
  std::string base = "oc-" + o.OutTradeNo + "-";
  int weight = bw(600, 500);
  ctx.Key("ord-" + o.OutTradeNo)
      .Row([&] {
        cell(ctx, base + "0", 0, [&] {
          ctx.Column([&] {
               // A paragraph and not a plain text, so that the order number can be selected and
               // copied.
               ctx.Paragraph([&] { ctx.Run(o.OutTradeNo); })
                   .FontSize(14)
                   .TextColor(textColor)
                   .Tabular()
                   .NoWrap()
                   .Ellipsis()
                   .Selectable()
                   .MinWidth(0);
               ctx.Text(slashTime(known(o.CreatedAt))).FontSize(12).TextColor(mutedColor).Tabular().NoWrap();
             })
              .Gap(4)
              .MinWidth(0)
              .Shrink(1);
        });
        cell(ctx, base + "1", 1, [&] { cellText(ctx, o.PlanName).Weight(weight); });
        cell(ctx, base + "2", 2, [&] { cellText(ctx, o.Period()).TextColor(mutedColor); });
        cell(ctx, base + "3", 3, [&] { cellText(ctx, orderAmount(o.Amount) + " 元").Weight(weight); });
        cell(ctx, base + "4", 4, [&] { cellText(ctx, o.PaymentName).TextColor(mutedColor); });
        cell(ctx, base + "5", 5, [&] { statusTag(ctx, o.Status); });
        cell(ctx, base + "6", 6, [&] { detailButton(ctx, m, o); });
      })
      .Padding(16, 0)
      .BorderBottom(1, borderColor)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

// The service's total and the rows loaded so far can disagree. The larger is shown, so the count
// is never below the rows on screen: a total of 0 with 20 rows reads as 20.
void footRow(ui::Context& ctx, Model& m) {
  const auto& st = m.orders;
  int64_t shown = int64_t(st.list.size());
  ctx.Key("orders-foot")
      .Row([&] {
        ctx.Text(internal::Sprintf("共 %d 笔订单", std::max(st.total, shown)))
            .FontSize(12)
            .TextColor(mutedColor)
            .Grow();
        // With 45 orders and 20 loaded the link is offered; it goes away once the list reaches the
        // total.
        if (shown < st.total) {
          linkText(ctx, st.more ? "正在加载…" : "加载更多", [&m] {
            // The link stays clickable while a page is loading, so the handler itself must stop a
            // second request for the same page.
            if (!m.orders.more) m.fetchOrders(m.orders.page + 1);
          });
        }
      })
      .Padding(12)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

// "od-" + label: the label at the start, the value at the end.
void detailRow(ui::Context& ctx, std::string_view label, Build value) {
  ctx.Key(join("od-", label))
      .Row([&] {
        ctx.Text(std::string(label)).FontSize(13).TextColor(mutedColor).NoShrink();
        // The spacer takes the free width and so pushes the value, whatever it builds, to the
        // row's end.
        ctx.Spacer();
        value();
      })
      .Padding(12, 0)
      .AlignItems(ui::Align::Center)
      .Gap(16);
}

// An empty value shows orDash's text, so a row never stands without a value.
void detailText(ui::Context& ctx, std::string_view label, std::string_view value) {
  detailRow(ctx, label, [&] {
    ctx.Paragraph([&] { ctx.Run(orDash(value)); })
        .FontSize(13)
        .TextColor(textColor)
        .AlignText(ui::TextAlign::End)
        .Selectable()
        .MinWidth(0);
  });
}

}  // namespace

// An empty amount counts as zero and does not reach trimYuan.
std::string orderAmount(std::string_view amount) { return amount.empty() ? "0" : trimYuan(amount); }

// Works on the text, without parsing: any character other than "0" and "." counts as an amount.
// "0.00" and an empty text give false, "0.50" gives true.
bool nonZeroAmount(std::string_view amount) {
  return amount.find_first_not_of("0.") != std::string_view::npos;
}

ui::Element& statusTag(ui::Context& ctx, std::string_view status) {
  tagLook t = tagOf(status);
  return ctx.Key("tag-" + t.text)
      .Row([&] { ctx.Text(t.text).FontSize(12).Weight(500).TextColor(t.ink).NoWrap(); })
      .Height(22)
      .Padding(0, 8)
      .Radius(6)
      .Background(t.fill)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

// The head is part of the same column as the rows, so it scrolls away with them. The footer
// follows the last row and also belongs to the table's frame.
void ordersTable(ui::Context& ctx, Model& m) {
  ctx.Key("orders-t")
      .Column([&] {
        headRow(ctx);
        for (const auto& o : m.orders.list) orderRow(ctx, m, o);
        footRow(ctx, m);
      })
      .Border(1, borderColor)
      .Radius(16)
      .Background(cardBg)
      .Clip();
}

void orderDetail(ui::Context& ctx, Model& m, const account::OrderHistory& o) {
  // o refers to the order inside m.orders.view, which this action destroys. It may run only from a
  // click, not while the sheet is being built.
  Action close = [&m] { m.orders.view.reset(); };
  sheet(
      ctx, "order", close, 480, "订单详情", o.OutTradeNo,
      [&] {
        ctx.Column([&] {
             detailRow(ctx, "订单状态", [&] { statusTag(ctx, o.Status); });
             // A creation time is a plain value and needs known to turn a zero into a missing one;
             // the payment time is passed on as it is.
             detailText(ctx, "下单时间", slashTime(known(o.CreatedAt)));
             detailText(ctx, "支付时间", slashTime(o.PaidAt));
             detailText(ctx, "套餐", o.PlanName);
             detailText(ctx, "周期", o.Period());
             detailText(ctx, "订单金额", "¥" + orderAmount(o.Amount));
             // The discount row appears only for a real discount, and the coupon only within it:
             // "5.00" with the code "SPRING" reads "-¥5.00（SPRING）".
             if (nonZeroAmount(o.DiscountAmount)) {
               std::string v = "-¥" + o.DiscountAmount;
               if (!o.CouponCode.empty()) v += "（" + o.CouponCode + "）";
               detailText(ctx, "优惠", v);
             }
             if (nonZeroAmount(o.BalanceAmount)) detailText(ctx, "余额抵扣", "¥" + o.BalanceAmount);
             // Unlike the discount and the balance, the fee is listed even when it is zero; an
             // empty one reads "¥0".
             detailText(ctx, "支付手续费", "¥" + orderAmount(o.FeeAmount));
             detailText(ctx, "付款方式", o.PaymentName);
           })
            .Padding(4, 24, 8, 24)
            .Dividers(1, borderColor);
      },
      [&] {
        // An empty box that grows, to push the button to the end of the footer.
        ctx.Box().Grow();
        ButtonStyle st = style::button();
        st.height = 36;
        button(ctx, st, "btn-关闭", "关闭", nullptr, false, close);
      });
}

void ordersPage(ui::Context& ctx, Model& m) {
  const auto& st = m.orders;
  pageFrame(
      ctx, "我的订单", "每一次购买与续费，都在这里",
      Build([&] { smallButton(ctx, "我的钱包", &icon("wallet"), [&m] { m.openWallet(); }); }), [&] {
        // The spinner is only for the first load; with loaded set, the rows stay while a reload
        // runs.
        if (st.loading && !st.loaded) {
          loadingState(ctx);
        } else if (!st.err.empty()) {
          errorState(m, ctx, st.err, [&m] { m.loadOrders(); });
        } else if (!st.list.empty()) {
          pageScroll(ctx.Key("orders").Scroll([&] { ctx.Column([&] { ordersTable(ctx, m); }).PaddingBottom(8); }))
              .Grow();
        } else {
          ctx.Key("orders-empty")
              .Column([&] { emptyBlock(ctx, "还没有订单", "购买套餐、续费或充值后，订单会出现在这里"); })
              .Border(1, borderColor)
              .Radius(16)
              .Background(cardBg);
        }
      });
  // Drawn after the page and outside its branches, so an open detail stays when the list reloads
  // or fails.
  if (st.view) orderDetail(ctx, m, *st.view);
}

}  // namespace gui
