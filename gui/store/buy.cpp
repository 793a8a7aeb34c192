// The buy page. Cards sit in rows of three with empty fillers, so that a short last row keeps the
// width of the others.
#include "gui/store/buy.h"

#include "account/quote.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storestyles.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "gui/store/checkout.h"
#include "gui/store/desc.h"
#include "internal/format.h"

namespace gui {

namespace {

// Ink for the selected tab, whose fill is the primary colour.
const Color white = Color::Hex(0xFFFFFF);

// "每月 %g GB" and the like: %g of the product's formats.
std::string figure(const char* format, double v) { return internal::Sprintf(format, v); }

// Drawn in each state of the page, so title and guarantee stay put while the area below shows
// loading, an error or the plans. It does not shrink, which leaves the scroll area to take up the
// height that remains.
void header(ui::Context& ctx, Model& m) {
  BuyPageStyle st = style::buyPage();
  ctx.Row([&] {
       ctx.Column([&] {
            styledText(ctx, st.title, "购买套餐").LineHeightPx(st.titleLine);
            styledText(ctx, st.sub, "选择适合你的流量与订阅周期");
          })
           .Grow()
           .Gap(st.headGap);
       ctx.Key("guarantee")
           .Row([&] {
             lineIcon(ctx, &icon("shield"), st.guaranteeIcon, accentColor);
             styledText(ctx, st.guarantee, guarantee(m)).NoWrap();
           })
           .Height(st.guaranteeHeight)
           .Padding(0, st.guaranteeX)
           .Radius(st.guaranteeRadius)
           .Background(accentSoftBg)
           .Gap(st.guaranteeGap)
           .AlignItems(ui::Align::Center);
       // There is nothing to refresh before the first load has succeeded; if that load fails, the
       // error state offers the retry.
       if (m.buy.loaded) {
         ButtonStyle refresh = style::button();
         refresh.height = st.refreshHeight;
         refresh.radius = st.refreshRadius;
         button(ctx, refresh, "btn-刷新", "刷新", &icon("refresh"), false, [&m] { m.loadBuy(); });
       }
     })
      .AlignItems(ui::Align::Center)
      .Gap(st.headerGap)
      .NoShrink();
}

// Splits the row evenly between the stats with a thin rule before each one but the first. The
// cells are keyed by position, so two stats may have the same text.
void statRow(ui::Context& ctx, const account::PlanDesc& desc, Color ink) {
  BuyPageStyle st = style::buyPage();
  ctx.Row([&] {
       for (size_t i = 0; i < desc.Stats.size(); i++) {
         if (i > 0) {
           ctx.Box().Width(st.statRule).Height(st.statRuleHeight).NoShrink().Background(shopPick("#E1E6EE", "#2A303B"));
         }
         const auto& s = desc.Stats[i];
         ctx.Key("stat-" + itoa(int64_t(i)))
             .Row([&] {
               // A zero minimum width lets a long value shrink and end in an ellipsis, while the
               // label keeps its full width.
               styledText(ctx, st.statValue, s.Value, ink).NoWrap().Ellipsis().MinWidth(0);
               if (!s.Label.empty()) styledText(ctx, st.statLabel, s.Label, shopFaint()).NoWrap();
             })
             .Grow()
             .Basis(0)
             .MinWidth(0)
             .Justify(ui::Justify::Center)
             .AlignItems(ui::Align::Baseline)
             .Gap(st.statGap);
       }
     })
      .Padding(st.statY, 0)
      .Radius(st.statRadius)
      .Background(shopPick("#F6F8FC", "#1A1D24"))
      .AlignItems(ui::Align::Center);
}

// Flattens the groups into one list: features appear in group order with nothing drawn between the
// groups.
void features(ui::Context& ctx, const account::PlanDesc& desc) {
  BuyPageStyle st = style::buyPage();
  ctx.Column([&] {
       for (const auto& g : desc.Groups) {
         for (const auto& f : g.Features) {
           ctx.Key("feat-" + f)
               .Row([&] {
                 ctx.Box([&] { lineIcon(ctx, &icon("check"), st.check, accentColor); }).NoShrink();
                 styledText(ctx, st.feature, f, shopFeat()).LineHeight(st.featureLine).MinWidth(0);
               })
               .Gap(st.featureGap)
               .AlignItems(ui::Align::Center);
         }
       }
     })
      .Gap(st.featuresGap);
}

void buyButton(ui::Context& ctx, Model& m, const account::Plan& plan) {
  std::string key = "buy-" + plan.UUID;
  // The hover is asked for under the same key the element gets below; the two must stay equal or
  // the button would not light up.
  bool hot = ctx.Hovered(key);
  BuyPageStyle st = style::buyPage();
  ctx.Key(key)
      .Box([&] { styledText(ctx, st.buy, "立即购买").NoWrap(); })
      .Height(st.buyHeight)
      .Radius(st.buyRadius)
      .Background(hot ? primaryHoverBg : primaryBg)
      .Center()
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label("立即购买 " + plan.Name)
      .OnClick([&m, plan] { m.openCheckout("", plan); });
}

void plansGrid(ui::Context& ctx, Model& m) {
  // Works on the plans of the selected category only. Five of them in three columns make rows
  // starting at 0 and 3, the second ending in a filler at index 5.
  auto plans = m.plansIn(m.buy.cat);
  BuyPageStyle st = style::buyPage();
  const size_t cardColumns = size_t(st.columns);
  // Growing from a zero basis with no minimum height gives the list just the space left under the
  // header and tabs, so long lists scroll here and do not stretch the page.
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
               .Gap(st.rowGap)
               .AlignItems(ui::Align::Stretch);
         }
       })
        .Gap(st.gridGap)
        .Padding(st.gridTop, st.gridRight, st.gridBottom, 0);
  }))
      .Grow()
      .Basis(0)
      .MinHeight(0)
      .AlignSelf(ui::Align::Stretch)
      .MarginRight(st.scrollMargin);
}

}  // namespace

// Picks the shortest visible cycle as the card's price, not the best value: with one month at 25
// and three months at 68 it returns the first, though the second costs less a month. With no
// visible cycle the result is a default Cycle, whose empty name makes planCard drop the part after
// the slash.
account::Cycle entryCycle(const account::Plan& plan) {
  account::Cycle best;
  bool found = false;
  for (const auto& c : plan.VisibleCycles()) {
    // For equal months the lower price wins, compared in whole cents so that tiny fractions do not
    // decide. On a full tie the earlier cycle stays.
    if (!found || c.Months < best.Months ||
        (c.Months == best.Months && account::Cents(c.Price) < account::Cents(best.Price))) {
      best = c;
      found = true;
    }
  }
  return best;
}

// Traffic is always named, as unlimited when the figure is not positive, while a missing device
// limit or bandwidth is left out. A monthly 200 GB plan with 3 devices and 300 Mbps gives "每月 200
// GB · 3 台设备 · 300 Mbps".
std::string planSpecs(const account::Plan& plan) {
  std::string out;
  // Puts the separator before each part but the first, so skipped parts leave no stray dots.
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
  // A single month needs no conversion, and returning here also keeps a zero out of the division
  // below.
  if (cycle.Months < 2) return "";
  // Whole-cent division drops the remainder: 6800 cents over 3 months give 2266, shown as 22.66.
  return "折合 " + account::Yuan(account::Cents(cycle.Price) / cycle.Months) + "元/月";
}

// Yuan leaves off the cents of a whole amount, so they are added back to give the cards two
// decimals throughout: 25 becomes "25.00", while 87.50 stays as it is.
std::string cardPrice(const account::Num& price) {
  int64_t cents = account::Cents(price);
  std::string y = account::Yuan(cents);
  return y.find('.') == std::string::npos ? y + ".00" : y;
}

// Tabs are matched to the selection by their index in m.buy.categories, which is also what a click
// hands to selectCategory.
void categoryTabs(ui::Context& ctx, Model& m) {
  BuyPageStyle st = style::buyPage();
  ctx.Key("cats")
      .Row([&] {
        for (size_t i = 0; i < m.buy.categories.size(); i++) {
          const std::string& name = m.buy.categories[i];
          std::string text = orDash(trimSpace(name));
          // Uses the name as stored, not the trimmed text, so names that look alike once trimmed
          // keep separate keys.
          std::string key = "cat-" + name;
          bool on = int64_t(i) == m.buy.cat;
          // The selected tab never counts as hovered, which keeps its white ink on the primary
          // fill.
          bool hot = !on && ctx.Hovered(key);
          Color ink = on ? white : hot ? textColor : shopFaint();
          ui::Element& tab = ctx.Key(key)
                                 .Row([&] { styledText(ctx, st.tab, text, ink).NoWrap(); })
                                 .Height(st.tabHeight)
                                 .Padding(0, st.tabX)
                                 .Radius(st.tabRadius)
                                 .Gap(st.tabGap)
                                 .Center()
                                 .Cursor(ui::Cursor::Hand)
                                 .Role(ui::Role::Tab)
                                 .Checked(on)
                                 .Label(text)
                                 .OnClick([&m, i] { m.selectCategory(int64_t(i)); });
          // Set after the chain because a tab that is neither selected nor hovered gets no
          // background of its own.
          if (on) tab.Background(primaryBg);
          else if (hot) tab.Background(surfaceBg);
        }
      })
      .Label("套餐类型")
      .Padding(st.tabsPad)
      .Gap(st.tabsGap)
      .Radius(st.tabsRadius)
      .Border(st.tabsBorder, borderColor)
      .Background(cardBg)
      .AlignSelf(ui::Align::Start)
      .Wrap()
      .NoShrink();
}

// The price, the cycle's name and the monthly figure all come from the one entry cycle, so they
// cannot disagree. The description decides which optional blocks appear.
void planCard(ui::Context& ctx, Model& m, const account::Plan& plan) {
  const account::PlanDesc desc = planDesc(m.buy, plan);
  account::Cycle cycle = entryCycle(plan);
  Color ink = shopInk();
  std::string month = perMonth(cycle);
  BuyPageStyle st = style::buyPage();
  ctx.Key("plan-" + plan.UUID)
      .Column([&] {
        ctx.Row([&] {
             ctx.Column([&] {
                  styledText(ctx, st.name, plan.Name, ink).LineHeight(st.nameLine);
                  if (!desc.Guarantee.empty()) {
                    ctx.Row([&] {
                         ctx.Box([&] { lineIcon(ctx, &icon("shield"), st.shield, accentColor); })
                             .Width(st.shieldBoxW)
                             .Height(st.shieldBoxH)
                             .NoShrink()
                             .Center();
                         styledText(ctx, st.cardGuarantee, desc.Guarantee, shopSub()).NoWrap().Ellipsis().MinWidth(0);
                       })
                        .Gap(st.shieldGap)
                        .AlignItems(ui::Align::Center);
                  }
                })
                 .Grow()
                 .MinWidth(0)
                 .Gap(st.nameGap);
             ctx.Column([&] {
                  ctx.Row([&] {
                       styledText(ctx, st.currency, "¥", ink);
                       styledText(ctx.Key("price"), st.price, cardPrice(cycle.Price), ink)
                           .LineHeight(st.priceLine)
                           .Tabular()
                           .NoWrap();
                       if (!cycle.Name.empty()) {
                         styledText(ctx, st.cycle, "/ " + cycle.Name, shopFaint()).MarginLeft(st.cycleLeft).NoWrap();
                       }
                     })
                      .AlignItems(ui::Align::Baseline)
                      .Gap(st.priceGap);
                  // Empty for a one-month entry cycle, where the line would only repeat the price.
                  if (!month.empty()) styledText(ctx.Key("per-month"), st.perMonth, month, shopFaint()).NoWrap();
                })
                 .NoShrink()
                 .AlignItems(ui::Align::End)
                 .Gap(st.priceColumnGap);
           })
            .Gap(st.cardHeadGap)
            .AlignItems(ui::Align::Start);
        // Empty blocks are skipped entirely, as an empty element would still take up a gap in the
        // column.
        if (!desc.Stats.empty()) statRow(ctx, desc, ink);
        if (!desc.Groups.empty()) features(ctx, desc);
        if (!desc.Coupons.empty()) couponBox(ctx, m, plan, desc);
        // Takes up the spare height. Cards in a row are stretched to the tallest, so this pushes
        // the buy buttons down to one common line.
        ctx.Box().Grow();
        buyButton(ctx, m, plan);
      })
      .Label(plan.Name)
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Padding(st.cardY, st.cardX)
      .Gap(st.cardGap)
      .Radius(st.cardRadius)
      .Border(st.cardBorder, borderColor)
      .Background(cardBg);
}

// Shows exactly one state below the header, and the order of the tests decides which.
void buyPage(ui::Context& ctx, Model& m) {
  const auto& buy = m.buy;
  BuyPageStyle st = style::buyPage();
  ctx.Key("page-购买套餐")
      .Column([&] {
        header(ctx, m);
        // Only the first load shows the spinner. During a refresh the plans already loaded stay on
        // screen.
        if (buy.loading && !buy.loaded) {
          loadingState(ctx);
        } else if (!buy.err.empty()) {
          errorState(m, ctx, buy.err, [&m] { m.loadBuy(); });
        } else if (!buy.plans.empty()) {
          // With a single category there is nothing to switch between, so the tabs are left out.
          if (buy.categories.size() >= 2) categoryTabs(ctx, m);
          plansGrid(ctx, m);
          // The checkout is drawn only together with the plans, so it is not shown while the page
          // is in its loading, error or empty state.
          if (buy.checkout) buyCheckout(ctx, m);
        } else {
          emptyBlock(ctx, "暂无在售套餐", "");
        }
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .MinWidth(0)
      .Padding(st.padTop, st.padX, st.padBottom, st.padX)
      .Gap(st.gap);
}

}  // namespace gui
