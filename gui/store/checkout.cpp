// The plan checkout on the shared order dialog.
#include "gui/store/checkout.h"

#include "account/quote.h"
#include "gui/kit/palette.h"
#include "gui/kit/storestyles.h"
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "gui/store/buy.h"

namespace gui {

namespace {

// Draws the checkout of the selected plan and works out its price lines. buyCheckout() gathers
// everything into an orderSpec and hands it to orderDialog(), with the cycle and device tiles as
// the left part and the coupon field as the extra part. The pieces keep no state of their own:
// they read m.buy, and clicks change it, mostly through Model methods, for the next drawing to
// show. checkoutLines() reads the same selection and also decides whether a bad price blocks the
// order.
void cycleTiles(ui::Context& ctx, Model& m, const account::Plan& plan) {
  auto cycles = plan.VisibleCycles();
  section(ctx, "购买时长", [&] {
    tileGrid(ctx, "cy", int(cycles.size()), [&](int i) {
      const auto& c = cycles[size_t(i)];
      // The click handler takes its own copy of the UUID, because the list of cycles is local and
      // gone by the time of a click.
      pickTile(ctx, "cy-" + c.UUID, c.Name, "¥" + account::Yuan(account::Cents(c.Price)), c.UUID == m.buy.cycle,
               [&m, id = c.UUID] { m.chooseCycle(id); });
    });
  });
}

void deviceTiles(ui::Context& ctx, Model& m, const account::Plan& plan, const account::Cycle& cycle) {
  auto options = sortedDevices(plan.Devices);
  CheckoutStyle st = style::checkout();
  ctx.Key("sec-devices")
      .Column([&] {
        ctx.Column([&] {
             styledText(ctx, st.devicesTitle, "同时在线设备");
             styledText(ctx, st.devicesSub, "按需增加设备数量，支持多台设备同时使用");
           })
            .Gap(st.devicesHeadGap);
        tileGrid(ctx, "dev", int(options.size()), [&](int i) {
          const auto& d = options[size_t(i)];
          // A count of zero or less stands for no limit.
          std::string title = d.Devices > 0 ? std::to_string(d.Devices) + " 台" : "不限制";
          // The surcharge covers the whole cycle: 2.5 yuan on a 3-month cycle gives 750 cents.
          int64_t cents = deviceCents(cycle, d);
          std::string sub = account::Cents(d.Price) > 0 ? "+¥" + account::Yuan(cents) : "已包含";
          pickTile(ctx, "dev-" + d.UUID, title, sub, d.UUID == m.buy.device, [&m, id = d.UUID] { m.chooseDevice(id); });
        });
      })
      .Gap(st.devicesGap)
      .MarginTop(st.devicesTop);
}

}  // namespace

// The amounts are signed cents that add up to the total: 6800 for the cycle, 750 for devices and
// -1510 for the coupon leave 6040. A negative price keeps its line and fills in blocked as well.
checkoutPrice checkoutLines(const Model& m) {
  checkoutPrice out;
  planChoice c = m.currentPlan();
  // Without a cycle there are no lines and no blocking reason; buyCheckout() holds the order back
  // by checking the cycle itself.
  if (!c.cycle) return out;
  int64_t price = account::Cents(c.cycle->Price);
  out.lines.push_back({"原价", price});
  bool negative = price < 0;
  if (c.device && c.device->Price > 0) out.lines.push_back({"设备加购", deviceCents(*c.cycle, *c.device)});
  if (c.device && account::Cents(c.device->Price) < 0) negative = true;
  if (m.buy.quote) {
    int64_t off = yuanCents(m.buy.quote->DiscountAmount);
    // A discount of zero or less adds no line, so a coupon can never raise the sum.
    if (off > 0) out.lines.push_back({"优惠码", -off});
  }
  if (negative) out.blocked = "价格有误，暂时无法下单";
  return out;
}

void tileGrid(ui::Context& ctx, const std::string& prefix, int count, const std::function<void(int)>& item) {
  CheckoutStyle st = style::checkout();
  const int tileColumns = int(st.columns);
  ctx.Key(prefix + "-grid")
      .Column([&] {
        // Rows are keyed by their first index. With four columns, 5 tiles make rows 0 and 4, the
        // second filled up by places 5 to 7; a count of 0 draws no row. The column count must be
        // at least 1, or the loop would not advance.
        for (int i = 0; i < count; i += tileColumns) {
          ctx.Key(prefix + "-row-" + std::to_string(i))
              .Row([&] {
                for (int j = i; j < i + tileColumns; j++) {
                  if (j < count) item(j);
                  else ctx.Key(prefix + "-fill-" + std::to_string(j)).Box().Grow().Basis(0).MinWidth(0);
                }
              })
              .Gap(st.gridGap);
        }
      })
      .Gap(st.gridGap);
}

void pickTile(ui::Context& ctx, const std::string& key, const std::string& title, const std::string& sub,
              bool selected, Action onClick) {
  CheckoutStyle st = style::checkout();
  choiceTile(
      ctx, st.tile, key, title, selected,
      [&] {
        styledText(ctx, st.tileTitle, title, selected ? accentColor : textColor).NoWrap();
        // An empty sub leaves out the second line altogether.
        if (!sub.empty()) styledText(ctx, st.tileSub, sub, selected ? accentColor : mutedColor).Tabular().NoWrap();
      },
      std::move(onClick));
}

void couponField(ui::Context& ctx, Model& m) {
  auto& b = m.buy;
  CheckoutStyle st = style::checkout();
  ctx.Key("coupon")
      .Column([&] {
        ctx.Key("coupon-toggle")
            .Row([&] {
              styledText(ctx, st.toggle, "使用优惠码");
              styledText(ctx, st.toggle, b.couponOpen ? "↓" : "→");
            })
            .Height(st.toggleHeight)
            .Gap(st.toggleGap)
            .AlignItems(ui::Align::Center)
            .AlignSelf(ui::Align::Start)
            .Cursor(ui::Cursor::Hand)
            .Label("使用优惠码")
            .Role(ui::Role::Button)
            .OnClick([&m] { m.buy.couponOpen = !m.buy.couponOpen; });
        // Leaves only the column's lambda, so the toggle stays while the input and the quote's
        // result are hidden.
        if (!b.couponOpen) return;
        ctx.Key("coupon-box")
            .Row([&] {
              // Typing edits m.buy.coupon directly but does not touch the quote; Enter or the
              // button has to apply the code first.
              ctx.Key("coupon-input")
                  .Input(b.coupon)
                  .Placeholder("输入优惠码")
                  .Label("优惠码")
                  .Grow()
                  .MinWidth(0)
                  .Padding(0, st.inputX)
                  .FontSize(st.input.size)
                  .Background(cardBg)
                  .OnSubmit([&m] { m.applyCoupon(); });
              ctx.Key("coupon-apply")
                  .Box([&] {
                    // The button stays clickable while a quote is under way, and its label for
                    // lookups does not change with the text.
                    styledText(ctx, st.apply, b.quoting ? "…" : "确定").NoWrap();
                  })
                  .Padding(0, st.applyX)
                  .AlignSelf(ui::Align::Stretch)
                  .Center()
                  .Background(surfaceBg)
                  .BorderLeft(st.boxBorder, borderColor)
                  .Cursor(ui::Cursor::Hand)
                  .Role(ui::Role::Button)
                  .Label("确定")
                  .OnClick([&m] { m.applyCoupon(); });
            })
            .Height(st.boxHeight)
            .Radius(st.boxRadius)
            .Border(st.boxBorder, borderColor)
            .Background(cardBg)
            .Clip();
        // An error takes precedence over a held quote; with neither, nothing is shown below the
        // box.
        if (!b.quoteErr.empty()) {
          styledText(ctx.Key("coupon-err"), st.couponErr, b.quoteErr);
        } else if (b.quote) {
          styledText(ctx.Key("coupon-ok"), st.couponOk, couponAppliedText(*b.quote));
        }
      })
      .Gap(st.couponGap);
}

void buyCheckout(ui::Context& ctx, Model& m) {
  planChoice c = m.currentPlan();
  if (!c.plan) {
    // Clears the flag directly, since closeCheckout() does nothing while an order is being placed.
    m.buy.checkout = false;
    return;
  }
  checkoutPrice price = checkoutLines(m);
  orderSpec spec;
  spec.keyBase = "buy";
  spec.title = c.plan->Name;
  spec.sub = planSpecs(*c.plan);
  // spec.left refers to these two locals, so the dialog must call it before this function returns.
  const account::Plan plan = *c.plan;
  const std::optional<account::Cycle> cycle = c.cycle;
  spec.left = [&ctx, &m, &plan, &cycle] {
    cycleTiles(ctx, m, plan);
    // Device surcharges depend on the cycle's months, so the tiles wait until a cycle is selected.
    if (!plan.Devices.empty() && cycle) deviceTiles(ctx, m, plan, *cycle);
  };
  spec.priceLines = price.lines;
  spec.blocked = price.blocked;
  // A device is required only if the plan offers any. A running quote also holds the order back,
  // as the discount is not yet known.
  spec.ready = c.cycle && (c.device || c.plan->Devices.empty()) && !m.buy.quoting && price.blocked.empty();
  spec.ordering = m.buy.ordering;
  spec.err = m.buy.orderErr;
  spec.confirmText = "去支付";
  spec.width = style::checkout().width;
  spec.extra = [&ctx, &m] { couponField(ctx, m); };
  spec.inlineTotal = true;
  spec.onClose = [&m] { m.closeCheckout(); };
  spec.onConfirm = [&m] { m.placeOrder(); };
  orderDialog(ctx, m, spec);
}

}  // namespace gui
