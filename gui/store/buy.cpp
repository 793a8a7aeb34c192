// The buy page. Cards sit in rows of three with empty fillers, so that a short last row keeps the
// width of the others.
#include "gui/store/buy.h"

#include "account/quote.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "gui/store/checkout.h"
#include "gui/store/desc.h"
#include "internal/format.h"

namespace gui {

namespace {

constexpr int cardColumns = 3;

const Color white = Color::Hex(0xFFFFFF);

// "每月 %g GB" and the like: %g of the product's formats.
std::string figure(const char* format, double v) { return internal::Sprintf(format, v); }

void header(ui::Context& ctx, Model& m) {
  ctx.Row([&] {
       ctx.Column([&] {
            ctx.Text("购买套餐").FontSize(26).LineHeightPx(32).Weight(bw(700, 600)).TextColor(textColor);
            ctx.Text("选择适合你的流量与订阅周期").FontSize(13).TextColor(mutedColor);
          })
           .Grow()
           .Gap(2);
       ctx.Key("guarantee")
           .Row([&] {
             lineIcon(ctx, &icon("shield"), 15, accentColor);
             ctx.Text(guarantee(m)).FontSize(12).Weight(500).TextColor(accentColor).NoWrap();
           })
           .Height(30)
           .Padding(0, 12)
           .Radius(8)
           .Background(accentSoftBg)
           .Gap(6)
           .AlignItems(ui::Align::Center);
       if (m.buy.loaded) {
         ButtonStyle st = style::button();
         st.height = 36;
         st.radius = 10;
         button(ctx, st, "btn-刷新", "刷新", &icon("refresh"), false, [&m] { m.loadBuy(); });
       }
     })
      .AlignItems(ui::Align::Center)
      .Gap(12)
      .NoShrink();
}

void statRow(ui::Context& ctx, const account::PlanDesc& desc, Color ink) {
  ctx.Row([&] {
       for (size_t i = 0; i < desc.Stats.size(); i++) {
         if (i > 0) ctx.Box().Width(1).Height(14).NoShrink().Background(shopPick("#E1E6EE", "#2A303B"));
         const auto& s = desc.Stats[i];
         ctx.Key("stat-" + itoa(int64_t(i)))
             .Row([&] {
               ctx.Text(s.Value).FontSize(15).Weight(bw(600, 500)).TextColor(ink).NoWrap().Ellipsis().MinWidth(0);
               if (!s.Label.empty()) ctx.Text(s.Label).FontSize(12).TextColor(shopFaint()).NoWrap();
             })
             .Grow()
             .Basis(0)
             .MinWidth(0)
             .Justify(ui::Justify::Center)
             .AlignItems(ui::Align::Baseline)
             .Gap(4);
       }
     })
      .Padding(6, 0)
      .Radius(8)
      .Background(shopPick("#F6F8FC", "#1A1D24"))
      .AlignItems(ui::Align::Center);
}

void features(ui::Context& ctx, const account::PlanDesc& desc) {
  ctx.Column([&] {
       for (const auto& g : desc.Groups) {
         for (const auto& f : g.Features) {
           ctx.Key("feat-" + f)
               .Row([&] {
                 ctx.Box([&] { lineIcon(ctx, &icon("check"), 12, accentColor); }).NoShrink();
                 ctx.Text(f).FontSize(12).LineHeight(1.5f).TextColor(shopFeat()).MinWidth(0);
               })
               .Gap(3)
               .AlignItems(ui::Align::Center);
         }
       }
     })
      .Gap(1);
}

void buyButton(ui::Context& ctx, Model& m, const account::Plan& plan) {
  std::string key = "buy-" + plan.UUID;
  bool hot = ctx.Hovered(key);
  ctx.Key(key)
      .Box([&] { ctx.Text("立即购买").FontSize(14).Weight(500).TextColor(white).NoWrap(); })
      .Height(36)
      .Radius(10)
      .Background(hot ? primaryHoverBg : primaryBg)
      .Center()
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label("立即购买 " + plan.Name)
      .OnClick([&m, plan] { m.openCheckout("", plan); });
}

void plansGrid(ui::Context& ctx, Model& m) {
  auto plans = m.plansIn(m.buy.cat);
  pageScroll(ctx.Key("plans").Scroll([&] {
    ctx.Column([&] {
         categoryIntro(ctx, m, plans);
         for (size_t i = 0; i < plans.size(); i += cardColumns) {
           ctx.Key("plan-row-" + itoa(int64_t(i)))
               .Row([&] {
                 for (size_t j = i; j < i + cardColumns; j++) {
                   if (j < plans.size()) planCard(ctx, m, plans[j]);
                   else ctx.Key("plan-fill-" + itoa(int64_t(j))).Box().Grow().Basis(0).MinWidth(0);
                 }
               })
               .Gap(10)
               .AlignItems(ui::Align::Stretch);
         }
       })
        .Gap(16)
        .Padding(2, 22, 2, 0);
  }))
      .Grow()
      .Basis(0)
      .MinHeight(0)
      .AlignSelf(ui::Align::Stretch)
      .MarginRight(-18);
}

}  // namespace

account::Cycle entryCycle(const account::Plan& plan) {
  account::Cycle best;
  bool found = false;
  for (const auto& c : plan.VisibleCycles()) {
    if (!found || c.Months < best.Months ||
        (c.Months == best.Months && account::Cents(c.Price) < account::Cents(best.Price))) {
      best = c;
      found = true;
    }
  }
  return best;
}

std::string planSpecs(const account::Plan& plan) {
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " · ") + part; };
  if (double(plan.TrafficGB) > 0) {
    add(figure(plan.ResetMonthly == 1 ? "每月 %g GB" : "总流量 %g GB", plan.TrafficGB));
  } else {
    add("不限流量");
  }
  if (plan.DeviceLimit > 0) add(internal::Sprintf("%d 台设备", plan.DeviceLimit));
  if (double(plan.BandwidthMbps) > 0) add(figure("%g Mbps", plan.BandwidthMbps));
  return out;
}

std::string perMonth(const account::Cycle& cycle) {
  if (cycle.Months < 2) return "";
  return "折合 " + account::Yuan(account::Cents(cycle.Price) / cycle.Months) + "元/月";
}

std::string cardPrice(const account::Num& price) {
  int64_t cents = account::Cents(price);
  std::string y = account::Yuan(cents);
  return y.find('.') == std::string::npos ? y + ".00" : y;
}

void categoryTabs(ui::Context& ctx, Model& m) {
  ctx.Key("cats")
      .Row([&] {
        for (size_t i = 0; i < m.buy.categories.size(); i++) {
          const std::string& name = m.buy.categories[i];
          std::string text = orDash(trimSpace(name));
          std::string key = "cat-" + name;
          bool on = int64_t(i) == m.buy.cat;
          bool hot = !on && ctx.Hovered(key);
          Color ink = on ? white : hot ? textColor : shopFaint();
          ui::Element& tab = ctx.Key(key)
                                 .Row([&] { ctx.Text(text).FontSize(15).Weight(400).TextColor(ink).NoWrap(); })
                                 .Height(44)
                                 .Padding(0, 22)
                                 .Radius(12)
                                 .Gap(6)
                                 .Center()
                                 .Cursor(ui::Cursor::Hand)
                                 .Role(ui::Role::Tab)
                                 .Checked(on)
                                 .Label(text)
                                 .OnClick([&m, i] { m.selectCategory(int64_t(i)); });
          if (on) tab.Background(primaryBg);
          else if (hot) tab.Background(surfaceBg);
        }
      })
      .Label("套餐类型")
      .Padding(6)
      .Gap(6)
      .Radius(16)
      .Border(1, borderColor)
      .Background(cardBg)
      .AlignSelf(ui::Align::Start)
      .Wrap()
      .NoShrink();
}

void planCard(ui::Context& ctx, Model& m, const account::Plan& plan) {
  const account::PlanDesc desc = planDesc(m.buy, plan);
  account::Cycle cycle = entryCycle(plan);
  Color ink = shopInk();
  std::string month = perMonth(cycle);
  ctx.Key("plan-" + plan.UUID)
      .Column([&] {
        ctx.Row([&] {
             ctx.Column([&] {
                  ctx.Text(plan.Name).FontSize(15).Weight(bw(600, 500)).LineHeight(1.3f).TextColor(ink);
                  if (!desc.Guarantee.empty()) {
                    ctx.Row([&] {
                         ctx.Box([&] { lineIcon(ctx, &icon("shield"), 14, accentColor); })
                             .Width(14)
                             .Height(15)
                             .NoShrink()
                             .Center();
                         ctx.Text(desc.Guarantee)
                             .FontSize(12)
                             .TextColor(shopSub())
                             .NoWrap()
                             .Ellipsis()
                             .MinWidth(0);
                       })
                        .Gap(4)
                        .AlignItems(ui::Align::Center);
                  }
                })
                 .Grow()
                 .MinWidth(0)
                 .Gap(4);
             ctx.Column([&] {
                  ctx.Row([&] {
                       ctx.Text("¥").FontSize(13).Weight(bw(600, 500)).TextColor(ink);
                       ctx.Key("price")
                           .Text(cardPrice(cycle.Price))
                           .FontSize(22)
                           .LineHeight(1.1f)
                           .Weight(bw(700, 600))
                           .TextColor(ink)
                           .Tabular()
                           .NoWrap();
                       if (!cycle.Name.empty()) {
                         ctx.Text("/ " + cycle.Name).FontSize(12).TextColor(shopFaint()).MarginLeft(3).NoWrap();
                       }
                     })
                      .AlignItems(ui::Align::Baseline)
                      .Gap(2);
                  if (!month.empty()) ctx.Key("per-month").Text(month).FontSize(12).TextColor(shopFaint()).NoWrap();
                })
                 .NoShrink()
                 .AlignItems(ui::Align::End)
                 .Gap(1);
           })
            .Gap(10)
            .AlignItems(ui::Align::Start);
        if (!desc.Stats.empty()) statRow(ctx, desc, ink);
        if (!desc.Groups.empty()) features(ctx, desc);
        if (!desc.Coupons.empty()) couponBox(ctx, m, plan, desc);
        ctx.Box().Grow();
        buyButton(ctx, m, plan);
      })
      .Label(plan.Name)
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Padding(12, 14)
      .Gap(8)
      .Radius(14)
      .Border(1, borderColor)
      .Background(cardBg);
}

void buyPage(ui::Context& ctx, Model& m) {
  const auto& buy = m.buy;
  ctx.Key("page-购买套餐")
      .Column([&] {
        header(ctx, m);
        if (buy.loading && !buy.loaded) {
          loadingState(ctx);
        } else if (!buy.err.empty()) {
          errorState(m, ctx, buy.err, [&m] { m.loadBuy(); });
        } else if (!buy.plans.empty()) {
          if (buy.categories.size() >= 2) categoryTabs(ctx, m);
          plansGrid(ctx, m);
          if (buy.checkout) buyCheckout(ctx, m);
        } else {
          emptyBlock(ctx, "暂无在售套餐", "");
        }
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .MinWidth(0)
      .Padding(18, 24, 12, 24)
      .Gap(12);
}

}  // namespace gui
