// The dedicated-IP shop dialog (1040 × 760): the type card, the filters, the city grid with steppers,
// the settlement column and the footer. Everything is drawn from the vas record on every frame; the
// choices write it at once.
#include <algorithm>

#include "account/quote.h"
#include "gui/kit/dedistyles.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/shopwidgets.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "gui/store/pay.h"
#include "gui/store/vas.h"
#include "internal/format.h"

namespace gui {

namespace {

using internal::Sprintf;

// Small filled label behind both the type card's badges and the city cards' tags. The caller
// passes the two colours, so one TagStyle can serve badges of different tints. The line height is
// set just when the style gives a positive one; otherwise the text style's own stays.
ui::Element& tag(ui::Context& ctx, const TagStyle& st, const std::string& text, Color ink, Color fill) {
  return ctx.Box([&] {
              auto& e = styledText(ctx, st.text, text, ink).NoWrap();
              if (st.lineHeight > 0) e.LineHeightPx(st.lineHeight);
            })
      .Padding(0, st.padX)
      .Radius(st.radius)
      .Background(fill);
}

// Puts a label and whatever content builds after it into one row. The label has a fixed width and
// may not shrink, so the choices of the rows start at the same x although the labels differ in
// length. The key is made from the label, so two rows need different labels.
void dediFilterRow(ui::Context& ctx, const DediShopStyle& st, const std::string& label, Build content) {
  ctx.Key("df-" + label)
      .Row([&] {
        styledText(ctx, st.filterLabel, label).Width(st.filterLabelWidth).NoShrink();
        content();
      })
      .Gap(st.filterGap)
      .AlignItems(ui::Align::Center);
}

// One choice of a filter, shown as a radio button. A null action gives a pill that shows its state
// but takes no click, hand cursor or hover colour; the picked colour wins over the hover one. The
// element is returned so that a caller can add to it, as the IP type row does with its left
// margin.
ui::Element& dediPill(ui::Context& ctx, const DediShopStyle& st, const std::string& key, const std::string& text,
                      bool picked, int weight, Action action) {
  bool hot = ctx.Hovered(key);
  auto& e = ctx.Key(key)
                .Box([&] { styledText(ctx, st.pill, text, picked ? checkedFg : st.pill.ink).NoWrap().Weight(fw(weight)); })
                .Height(st.pillHeight)
                .Padding(0, st.pillX)
                .Radius(st.pillRadius)
                .Center()
                .Label(text)
                .Role(ui::Role::RadioButton)
                .Checked(picked)
                .Background(picked ? checkedBg : hot && action ? hoverBg : st.slotFill);
  // The action is moved away here, so whatever tests it, such as the background above, has to come
  // first.
  if (action) e.Cursor(ui::Cursor::Hand).OnClick(std::move(action));
  return e;
}

// Track that holds dediSegment cells, with one grid column per cell: count has to match the number
// of cells content builds, or they no longer fill exactly one row. The max keeps the grid at one
// column when count is 0.
void dediSegments(ui::Context& ctx, const DediShopStyle& st, const std::string& key, int count, Build content) {
  ctx.Key(key)
      .Grid(std::max(count, 1), content)
      .Width(st.segmentsWidth)
      .Padding(st.segmentsPad)
      .Gap(st.segmentsGap)
      .Radius(st.segmentsRadius)
      .Background(st.slotFill);
}

// Unlike dediPill, a segment stays clickable in either state, so a click on the picked one runs
// its action again. An empty sub leaves the small second text out, as the duration row does.
void dediSegment(ui::Context& ctx, const DediShopStyle& st, const std::string& key, const std::string& text,
                 const std::string& sub, bool picked, Action action) {
  bool hot = ctx.Hovered(key);
  Color ink = picked ? checkedFg : textColor;
  ctx.Key(key)
      .Row([&] {
        styledText(ctx, st.segment, text, ink).NoWrap().LineHeightPx(st.segmentHeight);
        if (!sub.empty()) {
          // The small text takes the main text's ink and scales just the alpha, so it follows the
          // picked and unpicked colours. An opaque 255 with a factor of 0.5 would give 127, as the
          // cast drops the fraction.
          styledText(ctx, st.segmentSub, sub, withAlpha(ink, uint8_t(ink.a * st.segmentSubAlpha))).NoWrap();
        }
      })
      .Height(st.segmentHeight)
      .Padding(0, st.segmentX)
      .Radius(st.segmentRadius)
      .Center()
      .AlignItems(ui::Align::Baseline)
      .Gap(st.segmentGap)
      .Cursor(ui::Cursor::Hand)
      .Label(text)
      .Role(ui::Role::RadioButton)
      .Checked(picked)
      .Background(picked ? checkedBg : hot ? hoverBg : clearColor)
      .OnClick(std::move(action));
}

// The accent of the look in force when the mark is first drawn; kept for the run.
Color cornerFill() {
  static const Color fill = darkLook ? Color::Hex(0x4D6BF2) : Color::Hex(0x3366FF);
  return fill;
}

// A fixed card: it is drawn as checked, has no click handler and reads nothing from the model.
// NoShrink keeps its height when the left column runs short of space, which leaves the scrolling
// city grid to give way.
void dediTypeCard(ui::Context& ctx, const DediShopStyle& st) {
  ctx.Key("dtypes")
      .Grid(int(st.typeColumns), [&] {
        ctx.Key("dtype-isp")
            .Column([&] {
              ctx.Row([&] {
                   lineIcon(ctx, &icon("homepin"), st.typeIcon, accentColor);
                   styledText(ctx, st.typeTitle, "静态住宅代理").NoWrap();
                 })
                  .Gap(st.typeTitleGap)
                  .AlignItems(ui::Align::Center);
              styledText(ctx, st.typeSub, "独享的ISP、原生住宅代理").NoWrap();
              ctx.Row([&] {
                   tag(ctx, st.badge, "真实家宽", Color::Parse("#2F9E44"), Color::Parse("#E7F6E9"));
                   tag(ctx, st.badge, "最多人用", Color::Parse("#E03131"), Color::Parse("#FDECEC"));
                 })
                  .Wrap()
                  .Gap(st.badgesGap);
              pickedCorner(ctx, cornerFill()).Right(0).Bottom(0);
            })
            .Padding(st.typeY, st.typeX)
            .Radius(st.typeRadius)
            .Border(st.typeBorder, selectedBorder)
            .Background(cardBg)
            .Gap(st.typeRowsGap)
            .AlignItems(ui::Align::Start)
            .Clip()
            .Role(ui::Role::RadioButton)
            .Checked(true)
            .Label("静态住宅代理");
      })
      .Gap(st.typeGap)
      .NoShrink()
      .Padding(st.shopTop, st.shopRight, 0, st.shopLeft)
      .Label("代理类型");
}

// The attribute filter in force: the stored one when offered, else the first offered.
std::string pickedAttr(const vasState& v) {
  // Nothing is written back to v.attr, so a stored value that is not offered stays stored and
  // comes into force again once it is. With B stored, offers of A and B give B, offers of A and C
  // give A, and no offers give "", which dediShop takes as no attribute filter.
  auto attrs = dediAttrs(v);
  if (attrs.empty()) return "";
  if (std::find(attrs.begin(), attrs.end(), v.attr) != attrs.end()) return v.attr;
  return attrs.front();
}

// Quantity, stock, limit and price are looked up by city name, so the name links the card to its
// cart entry and to its line in the settlement. Two shown products with the same city would share
// one key and one quantity.
void dediCityCard(ui::Context& ctx, const DediShopStyle& st, Model& m, const account::VasProduct& p) {
  vasState& v = m.vas;
  std::string city = p.City();
  auto it = v.cart.find(city);
  int64_t q = it == v.cart.end() ? 0 : it->second;
  auto stock = dediStock(v, city);
  int64_t limit = dediLimit(v, city);
  auto price = dediProductOf(v, city);
  auto tags = dediTags(p);
  // The low-stock colour depends on how the text from dediStock begins, so a change to that
  // wording there has to be made here too. "库存紧张 · 剩余 2 个" gets the low colour, other buyable
  // texts the normal one.
  Color stockInk = !stock.buyable ? mutedColor : stock.text.starts_with("库存紧张") ? stockLowColor : stockOkColor;
  auto& card = ctx.Key("dc-" + city)
                   .Column([&] {
                     ctx.Row([&] {
                          flagCircle(ctx, p.CountryCode);
                          ctx.Column([&] {
                               styledText(ctx, st.cityName, city).NoWrap().Ellipsis();
                               styledText(ctx.Key("dstock-" + city), st.stock, stock.text, stockInk).NoWrap().Tabular();
                             })
                              .Grow()
                              .MinWidth(0)
                              .Gap(st.cityTextGap);
                        })
                         .Gap(st.cityHeadGap)
                         .AlignItems(ui::Align::Center);
                     if (!tags.empty()) {
                       ctx.Row([&] {
                            for (const auto& t : tags) tag(ctx, st.tag, t, st.tag.text.ink, st.tag.fill);
                          })
                           .Wrap()
                           .Gap(st.tagsGap);
                     }
                     ctx.Row([&] {
                          ctx.Row([&] {
                               // Without a product for the city the price stays blank, but the
                               // growing row around it still pushes the stepper to the right edge.
                               // A negative monthly figure is drawn as 0.
                               if (price) {
                                 int64_t monthly = std::max<int64_t>(dediMonthlyCents(v, v.bandwidth, *price), 0);
                                 styledText(ctx.Key("dprice-" + city), st.price, "¥" + yuanShort(monthly))
                                     .Tabular()
                                     .NoWrap();
                                 styledText(ctx, st.perMonth, "/月");
                               }
                             })
                              .Grow()
                              .AlignItems(ui::Align::Baseline);
                          // The stepper reports the new quantity, not a step. The callback keeps
                          // its own copy of city because it runs after this function has returned
                          // and the local string is gone.
                          dediStepper(ctx, "dq-" + city, city, q, limit, [&m, city](int64_t n) { setDediQty(m.vas, city, n); });
                        })
                         .MinHeight(st.priceRowHeight)
                         .AlignItems(ui::Align::Center)
                         .Gap(st.priceRowGap);
                   })
                   .Padding(st.cityPad)
                   .Radius(st.cityRadius)
                   .Background(cardBg)
                   .Gap(st.cityRowsGap)
                   .Label(city)
                   .Border(st.cityBorder, q < 1 ? borderColor : selectedBorder);
  if (stock.buyable) {
    card.Cursor(ui::Cursor::Hand).OnClick([&m, city] {
      // Cart and limit are read again at the click instead of using the q and limit from the
      // drawing, so the step counts from the current cart. With 2 left in stock and a maximum of 5
      // the limit is 2: clicks give 1, then 2, then no change.
      int64_t now = m.vas.cart.count(city) ? m.vas.cart.at(city) : 0;
      if (now < dediLimit(m.vas, city)) setDediQty(m.vas, city, now + 1);
    });
  } else {
    card.Opacity(st.soldOutOpacity);
  }
}

// Left column below the type card: filters, then the count line, then the cards. A row with
// nothing to offer is left out. Attribute and country decide which cards show and leave the cart
// alone, so cities hidden by a filter stay in the settlement; duration and bandwidth go through
// the model's own pick methods.
void dediShop(ui::Context& ctx, const DediShopStyle& st, Model& m) {
  vasState& v = m.vas;
  ctx.Key("dshop")
      .Column([&] {
        ctx.Key("dfilters")
            .Column([&] {
              dediFilterRow(ctx, st, "IP 类型", [&] {
                dediPill(ctx, st, "dt-dedi", "独享", true, st.typePillWeight, nullptr).MarginLeft(st.typePillLeft);
              });
              auto attrs = dediAttrs(v);
              std::string attr = pickedAttr(v);
              if (!attrs.empty()) {
                dediFilterRow(ctx, st, "IP 属性", [&] {
                  ctx.Row([&] {
                       for (const auto& a : attrs) {
                         dediPill(ctx, st, "da-" + a, a, a == attr, st.pillWeight, [&m, a] { m.vas.attr = a; });
                       }
                     })
                      .Wrap()
                      .Grow()
                      .MinWidth(0)
                      .Gap(st.pillsGap);
                });
              }
              auto durations = dediDurations(v);
              if (!durations.empty()) {
                dediFilterRow(ctx, st, "使用期", [&] {
                  dediSegments(ctx, st, "dd", int(durations.size()), [&] {
                    for (int64_t d : durations) {
                      dediSegment(ctx, st, Sprintf("dd-%d", d), durationLabel(d), "", d == v.days,
                                  [&m, d] { m.pickDediDays(d); });
                    }
                  });
                });
              }
              const auto& tiers = dediTiers(v);
              if (!tiers.empty()) {
                dediFilterRow(ctx, st, "带宽", [&] {
                  dediSegments(ctx, st, "db", int(tiers.size()), [&] {
                    for (const auto& t : tiers) {
                      // A blank label falls back to the value: a tier of value 100 without a label
                      // and with 1000 cents a month reads "100M" and "+¥10/月". A tier that costs
                      // nothing extra is marked as the base one.
                      std::string label(trimSpace(t.Label));
                      if (label.empty()) label = t.Value + "M";
                      std::string sub = t.MonthlyCents > 0 ? "+¥" + yuanShort(t.MonthlyCents) + "/月" : "基础";
                      // The value is copied into the callback, since t is a reference into the
                      // tier list and the click comes after this loop has ended.
                      dediSegment(ctx, st, "db-" + t.Value, label, sub, t.Value == v.bandwidth,
                                  [&m, value = t.Value] { m.pickDediBandwidth(value); });
                    }
                  });
                });
              }
              auto countries = dediCountries(v);
              if (!countries.empty()) {
                dediFilterRow(ctx, st, "国家", [&] {
                  ctx.Row([&] {
                       for (const auto& c : countries) {
                         dediPill(ctx, st, "dcc-" + c, countryName(c), c == v.country, st.pillWeight,
                                  [&m, c] { m.vas.country = c; });
                       }
                     })
                      .Wrap()
                      .Grow()
                      .MinWidth(0)
                      .Gap(st.pillsGap);
                });
              }
            })
            .NoShrink()
            .Padding(st.filtersY, st.filtersX)
            .Border(st.filtersBorder, borderColor)
            .Radius(st.filtersRadius)
            .Gap(st.filtersGap);
        // Worked out by the same function as the pills above, so the checked pill and the cards
        // shown agree even when the stored attribute is not on offer.
        std::string attr = pickedAttr(v);
        std::vector<account::VasProduct> shown;
        int buyable = 0;
        for (const auto& p : dediCities(v)) {
          // Just the product's code is upper-cased, so v.country has to be in upper case already:
          // "jp" on a product matches "JP" in the record, but not the other way round.
          if (asciiUpper(p.CountryCode) != v.country) continue;
          if (!attr.empty()) {
            // While an attribute is in force, a product that carries no ip_attr is hidden. Spaces
            // around the product's value do not count.
            auto a = p.Attrs.find("ip_attr");
            if (a == p.Attrs.end() || trimSpace(a->second) != attr) continue;
          }
          shown.push_back(p);
          // The flag adds 0 or 1. Three Japanese cities of which one is sold out give "共 3 个城市 · 2
          // 个有货": sold-out cities are counted as shown but not as in stock.
          buyable += dediStock(v, p.City()).buyable;
        }
        ctx.Key("dcount")
            .Row([&] {
              styledText(ctx, st.countTitle, "选择城市").Grow();
              styledText(ctx.Key("dcount-text"), st.countText, Sprintf("共 %d 个城市 · %d 个有货", shown.size(), buyable));
            })
            .NoShrink()
            .PaddingTop(st.countTop)
            .BorderTop(st.rule, borderColor)
            .AlignItems(ui::Align::Baseline);
        // The zero minimum height lets this area become smaller than its cards, so a long list
        // scrolls here instead of pushing the column past the dialog.
        ctx.Key("dcities")
            .Scroll([&] {
              ctx.Grid(int(st.cityColumns), [&] { for (const auto& p : shown) dediCityCard(ctx, st, m, p); }).Gap(st.cityGap);
            })
            .Grow()
            .MinHeight(0)
            .Padding(st.cityGridPad);
      })
      .Grow()
      .MinWidth(0)
      .MinHeight(0)
      .Padding(st.shopTop, st.shopRight, st.shopBottom, st.shopLeft)
      .Gap(st.shopGap);
}

// The amount arrives as finished text, sign included. The label is part of the key, so the lines
// of one settlement need different labels.
void settleLine(ui::Context& ctx, const DediShopStyle& st, const std::string& label, const std::string& amount,
                Color ink) {
  ctx.Key("dpl-" + label)
      .Row([&] {
        styledText(ctx, st.lineLabel, label).Grow();
        ctx.Text(amount).FontSize(st.lineAmountSize).Tabular().NoShrink().TextColor(ink);
      })
      .Gap(st.lineGap);
}

// Right column: cart lines, totals, balance, payment methods and the price breakdown. The figures
// come from the caller, which gives the same ones to the footer, so the breakdown and the total to
// pay cannot differ within a frame. The cart lines ignore the filters on the left.
void dediSettle(ui::Context& ctx, const DediShopStyle& st, Model& m, const dediFigures& f) {
  vasState& v = m.vas;
  int64_t balance = m.balanceCents();
  ctx.Key("dsettle")
      .Scroll([&] {
        ctx.Column([&] {
          styledText(ctx, st.heading, "订单结算");
          auto lines = dediCart(v);
          if (!lines.empty()) {
            ctx.Column([&] {
              for (const auto& p : lines) {
                std::string city = p.City();
                auto tags = dediTags(p);
                std::string title = city;
                // Starts at 1, so the first tag is left out: tags A, B and C give "city · B · C".
                // With one tag or none the title is the city alone.
                for (size_t i = 1; i < tags.size(); i++) title += " · " + tags[i];
                int64_t monthly = std::max<int64_t>(dediMonthlyCents(v, v.bandwidth, p), 0);
                ctx.Key("dsc-" + city)
                    .Row([&] {
                      flagCircle(ctx, p.CountryCode);
                      ctx.Column([&] {
                           styledText(ctx, st.cartTitle, title).NoWrap().Ellipsis();
                           styledText(ctx, st.cartMonthly, "¥" + yuanShort(monthly) + "/月").Tabular();
                         })
                          .Grow()
                          .MinWidth(0)
                          .Gap(st.cartTextGap);
                      // at() throws for a missing key, so this relies on dediCart returning just
                      // cities that the cart holds. The stepper writes the same entry as the one
                      // on the city card, under a key of its own.
                      dediStepper(ctx, "dsq-" + city, city, v.cart.at(city), dediLimit(v, city),
                              [&m, city](int64_t n) { setDediQty(m.vas, city, n); });
                    })
                    .Padding(st.cartY, st.cartX)
                    .Radius(st.cartRadius)
                    .Background(cardBg)
                    .Border(st.cartBorder, borderColor)
                    .Gap(st.cartRowGap)
                    .AlignItems(ui::Align::Center);
              }
            }).Gap(st.cartGap);
          }
          ctx.Row([&] {
               styledText(ctx, st.figureLabel, "IP 总数").Grow();
               styledText(ctx.Key("dcount-ips"), st.figureCount, Sprintf("%d 个", f.count)).Tabular();
             });
          ctx.Row([&] {
               styledText(ctx, st.figureLabel, "使用期").Grow();
               // A duration below 1 means no end date. Otherwise the date is counted from the
               // model's clock at this frame, so it is a preview that moves on while the dialog
               // stays open.
               if (v.days < 1) {
                 styledText(ctx, st.figureValue, "不限期");
               } else {
                 styledText(ctx, st.figureValue, Sprintf("%d 天", v.days)).Tabular();
                 styledText(ctx, st.figureNote, " · " + localDate(addDays(m.now(), v.days)) + " 到期").Tabular();
               }
             });
          ctx.Row([&] {
               checkBox(ctx, "use-balance", "使用余额抵扣", m.buy.useBalance, balance < 1,
                        [&m] { m.buy.useBalance = !m.buy.useBalance; });
               ctx.Spacer();
               styledText(ctx, st.balance, "可用 ¥" + account::Yuan(std::max<int64_t>(balance, 0))).Tabular();
             })
              .AlignItems(ui::Align::Center);
          // The payment methods disappear when the balance pays for everything. The sum has to be
          // at least 1 cent, because a sum of 0 would count as covered by an empty balance and
          // hide the methods. With a balance of 50 cents against ¥182 they stay.
          bool covered = m.buy.useBalance && balance >= f.sum && f.sum >= 1;
          if (!m.buy.methods.empty() && !covered) {
            ctx.Column([&] {
                 styledText(ctx, st.methodsTitle, "付款方式");
                 for (const auto& p : m.buy.methods) paymentMethodRow(ctx, m, p, "dpm-");
               })
                .Gap(st.methodsGap)
                .Label("付款方式");
          }
          ctx.Column([&] {
               // The IP price and the fee are shown even at zero, the bandwidth and balance lines
               // just when they change the total. Two IPs at ¥42 and one at ¥68 make ¥152; a tier
               // of ¥10 a month adds ¥30 for the three over 30 days, and 50 cents of balance leave
               // ¥181.50.
               settleLine(ctx, st, "IP 费用", "¥" + yuanShort(f.base), textColor);
               if (f.extra > 0) settleLine(ctx, st, "带宽 " + v.bandwidth + " Mbps", "+¥" + yuanShort(f.extra), textColor);
               if (f.used > 0) settleLine(ctx, st, "余额抵扣", "-¥" + yuanShort(f.used), successColor);
               settleLine(ctx, st, "支付手续费", "¥" + yuanShort(f.fee), textColor);
             })
              .PaddingTop(st.linesTop)
              .Gap(st.linesGap)
              .BorderTop(st.rule, borderColor);
        }).Gap(st.settleGap);
      })
      .MinHeight(0)
      .Shrink(1)
      .Padding(st.settleY, st.settleX)
      .Border(st.settleBorder, borderColor)
      .Radius(st.settleRadius)
      .Background(st.settleFill);
}

// Total and canOrder are decided by dediBuyDialog; the footer just shows them, together with the
// error of the last order.
void dediFoot(ui::Context& ctx, const DediShopStyle& st, Model& m, int64_t total, bool canOrder) {
  vasState& v = m.vas;
  ctx.Key("dfoot")
      .Row([&] {
        ctx.Row([&] {
             styledText(ctx, st.totalLabel, "实付金额");
             ctx.Row([&] {
                  styledText(ctx, st.currency, "¥");
                  styledText(ctx.Key("dtotal"), st.amount, yuanShort(total)).Tabular().NoWrap();
                })
                 .AlignItems(ui::Align::Baseline);
             // This text gives way first when the row is narrow: it may shrink to nothing and ends
             // in an ellipsis, so the total beside it stays readable.
             styledText(ctx, st.warning, "到期后 IP 停用，原 IP 无法找回").NoWrap().Ellipsis().Shrink(1).MinWidth(0);
           })
            .Grow()
            .MinWidth(0)
            .Gap(st.totalGap)
            .AlignItems(ui::Align::Baseline);
        if (!v.orderErr.empty()) styledText(ctx.Key("dorder-err"), st.err, v.orderErr).MaxWidth(st.errWidth);
        outlineButton(ctx, "取消", [&m] { m.closeVas(); }).Height(st.cancelHeight).Padding(0, st.cancelX);
        bool hot = ctx.Hovered("dconfirm");
        std::string text = v.ordering ? "正在下单…" : "确认并继续 →";
        auto& confirm = ctx.Key("dconfirm")
                            .Row([&] { styledText(ctx, st.confirm, text).NoWrap(); })
                            .Height(st.confirmHeight)
                            .Padding(0, st.confirmX)
                            .Radius(st.confirmRadius)
                            .Center()
                            .Label(text)
                            .Background(canOrder && hot ? primaryHoverBg : primaryBg);
        // The handler is attached just when an order is possible. While one is being placed
        // canOrder is false, so a second click on the button cannot send another order; the text
        // changes but the key stays the same.
        if (canOrder) confirm.Cursor(ui::Cursor::Hand).OnClick([&m] { m.placeDediOrder(); });
        else confirm.Opacity(st.confirmOpacity);
      })
      .NoShrink()
      .Padding(st.footY, st.footX)
      .Gap(st.footGap)
      .AlignItems(ui::Align::Center)
      .BorderTop(st.rule, borderColor);
}

}  // namespace

// Settles what this frame can show before drawing: a placeholder or the shop, then the figures,
// then whether an order is possible. The left column, the settlement and the footer all work from
// these results.
void dediBuyDialog(ui::Context& ctx, Model& m) {
  vasState& v = m.vas;
  DediShopStyle st = style::dediShop();
  auto placeholder = dediLoading(ctx, m);
  // Covers the case where dediLoading has nothing to show but the shop is not there either. From
  // here on, no placeholder means that v.shop is set, which the quote and the left column rely on
  // when they use it.
  if (!placeholder && !v.shop) placeholder = [&ctx] { vasSpinner(ctx); };
  dediFigures f;
  if (!placeholder) {
    auto method = m.paymentMethod();
    f = dediSettleFigures(dediQuote(v), m.buy.useBalance, m.balanceCents(), method);
  }
  // An order needs a loaded shop, at least one IP, no order already under way and figures that are
  // not negative.
  bool canOrder = !placeholder && f.count > 0 && !v.ordering && !f.negative;
  Action close = [&m] { m.closeVas(); };
  ctx.Modal([&] {
    ctx.Scope("vas-buy", [&] {
      ctx.Key("vas-buy-scrim")
          .Box([&] {
            // The dialog has an empty click handler of its own, so a click on its bare surface
            // stops there and does not reach the scrim, whose handler closes the dialog.
            ctx.Key("vas-buy-dialog")
                .Column([&] {
                  ctx.Row([&] {
                       ctx.Column([&] {
                            styledText(ctx, st.title, "购买独享IP");
                            styledText(ctx, st.sub, "选择类型、地区和时长");
                          })
                           .Grow()
                           .Gap(st.titleGap);
                       closeButton(ctx, close);
                     })
                      .NoShrink()
                      .Padding(st.headTop, st.headX, st.headBottom, st.headX)
                      .Gap(st.headGap)
                      .AlignItems(ui::Align::Start)
                      .BorderBottom(st.rule, borderColor);
                  ctx.Row([&] {
                       ctx.Key("dleft")
                           .Column([&] {
                             // Three states: the placeholder while there is no shop to draw, the
                             // shop itself, and a plain message when the shop came back without
                             // products.
                             if (placeholder) {
                               ctx.Column([&] { (*placeholder)(); })
                                   .Padding(st.shopTop, st.shopRight, st.shopBottom, st.shopLeft);
                             } else if (!v.shop->Products.empty()) {
                               dediTypeCard(ctx, st);
                               dediShop(ctx, st, m);
                             } else {
                               styledText(ctx, st.empty, "暂时没有在售的独享 IP").Padding(st.emptyY, st.emptyX);
                             }
                           })
                           .Grow()
                           .Basis(0)
                           .MinWidth(0)
                           .MinHeight(0);
                       ctx.Key("dright")
                           .Column([&] {
                             // The column keeps its width while the placeholder shows, so the left
                             // side does not jump when the settlement appears. The settlement is
                             // centred in the height and scrolls once it is taller than the
                             // column.
                             if (!placeholder) dediSettle(ctx, st, m, f);
                           })
                           .Width(st.rightWidth)
                           .NoShrink()
                           .Padding(st.rightTop, st.rightRight, st.rightBottom, 0)
                           .Justify(ui::Justify::Center);
                     })
                      .Grow()
                      .MinHeight(0)
                      .AlignItems(ui::Align::Stretch);
                  // While the placeholder shows, the footer reads 0 and its confirm button is off,
                  // but cancel still works.
                  dediFoot(ctx, st, m, placeholder ? 0 : f.total, canOrder);
                })
                .Width(st.width)
                .Height(st.height)
                .Radius(st.radius)
                .Background(cardBg)
                .Clip()
                .Shadow(0, st.shadowY, st.shadowBlur, 0, dialogShadow)
                .Label("购买独享IP")
                .Role(ui::Role::Dialog)
                .OnClick([] {});
          })
          .Inset(0)
          .Background(scrimColor)
          .Center()
          .OnClick(close);
    });
  });
}

}  // namespace gui
