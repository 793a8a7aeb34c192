// The dedicated-IP shop dialog (1040 × 760): the type card, the filters, the city grid with steppers,
// the settlement column and the footer. Everything is drawn from the vas record on every frame; the
// choices write it at once.
#include <algorithm>

#include "account/quote.h"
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

constexpr float kShopWidth = 1040, kShopHeight = 760, kSettleWidth = 330, kSegmentsWidth = 440;
const Color white = Color::Hex(0xFFFFFF);

Color dediSlot() { return shopPick("#F4F5F8", "#1A1D24"); }
Color dediTagBg() { return shopPick("#EEF2FF", "#232A3A"); }
Color dediTagFg() { return shopPick("#2952CC", "#9DB3FF"); }
Color dediSettleBg() { return shopPick("#FAFBFC", "#101217"); }

void dediFilterRow(ui::Context& ctx, const std::string& label, Build content) {
  ctx.Key("df-" + label)
      .Row([&] {
        ctx.Text(label).FontSize(13).TextColor(mutedColor).Width(52).NoShrink();
        content();
      })
      .Gap(12)
      .AlignItems(ui::Align::Center);
}

ui::Element& dediPill(ui::Context& ctx, const std::string& key, const std::string& text, bool picked, int weight,
                      Action action) {
  bool hot = ctx.Hovered(key);
  auto& e = ctx.Key(key)
                .Box([&] { ctx.Text(text).FontSize(13).NoWrap().Weight(fw(weight)).TextColor(picked ? checkedFg : textColor); })
                .Height(34)
                .Padding(0, 16)
                .Radius(9)
                .Center()
                .Label(text)
                .Role(ui::Role::RadioButton)
                .Checked(picked)
                .Background(picked ? checkedBg : hot && action ? hoverBg : dediSlot());
  if (action) e.Cursor(ui::Cursor::Hand).OnClick(std::move(action));
  return e;
}

void dediSegments(ui::Context& ctx, const std::string& key, int count, Build content) {
  ctx.Key(key).Grid(std::max(count, 1), content).Width(kSegmentsWidth).Padding(3).Gap(3).Radius(11).Background(dediSlot());
}

void dediSegment(ui::Context& ctx, const std::string& key, const std::string& text, const std::string& sub, bool picked,
                 Action action) {
  bool hot = ctx.Hovered(key);
  Color ink = picked ? checkedFg : textColor;
  ctx.Key(key)
      .Row([&] {
        ctx.Text(text).FontSize(13).Weight(500).NoWrap().LineHeightPx(34).TextColor(ink);
        if (!sub.empty()) ctx.Text(sub).FontSize(12).Weight(500).NoWrap().TextColor(withAlpha(ink, uint8_t(ink.a * 0.75f)));
      })
      .Height(34)
      .Padding(0, 4)
      .Radius(8)
      .Center()
      .AlignItems(ui::Align::Baseline)
      .Gap(4)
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

void dediTypeCard(ui::Context& ctx) {
  ctx.Key("dtypes")
      .Grid(3, [&] {
        ctx.Key("dtype-isp")
            .Column([&] {
              ctx.Row([&] {
                   lineIcon(ctx, &icon("homepin"), 22, accentColor);
                   ctx.Text("静态住宅代理").FontSize(16).Weight(500).TextColor(accentColor).NoWrap();
                 })
                  .Gap(6)
                  .AlignItems(ui::Align::Center);
              ctx.Text("独享的ISP、原生住宅代理").FontSize(13).TextColor(mutedColor).NoWrap();
              ctx.Row([&] {
                   auto badge = [&](const char* text, const char* bg, const char* fg) {
                     ctx.Box([&] { ctx.Text(text).FontSize(12).Weight(500).LineHeightPx(24).NoWrap().TextColor(Color::Parse(fg)); })
                         .Padding(0, 9)
                         .Radius(7)
                         .Background(Color::Parse(bg));
                   };
                   badge("真实家宽", "#E7F6E9", "#2F9E44");
                   badge("最多人用", "#FDECEC", "#E03131");
                 })
                  .Wrap()
                  .Gap(6);
              pickedCorner(ctx, cornerFill()).Right(0).Bottom(0);
            })
            .Padding(12, 14)
            .Radius(12)
            .Border(1.5f, selectedBorder)
            .Background(cardBg)
            .Gap(6)
            .AlignItems(ui::Align::Start)
            .Clip()
            .Role(ui::Role::RadioButton)
            .Checked(true)
            .Label("静态住宅代理");
      })
      .Gap(12)
      .NoShrink()
      .Padding(14, 20, 0, 24)
      .Label("代理类型");
}

// The attribute filter in force: the stored one when offered, else the first offered.
std::string pickedAttr(const vasState& v) {
  auto attrs = dediAttrs(v);
  if (attrs.empty()) return "";
  if (std::find(attrs.begin(), attrs.end(), v.attr) != attrs.end()) return v.attr;
  return attrs.front();
}

void dediCityCard(ui::Context& ctx, Model& m, const account::VasProduct& p) {
  vasState& v = m.vas;
  std::string city = p.City();
  auto it = v.cart.find(city);
  int64_t q = it == v.cart.end() ? 0 : it->second;
  auto stock = dediStock(v, city);
  int64_t limit = dediLimit(v, city);
  auto price = dediProductOf(v, city);
  auto tags = dediTags(p);
  Color stockInk = !stock.buyable ? mutedColor : stock.text.starts_with("库存紧张") ? stockLowColor : stockOkColor;
  auto& card = ctx.Key("dc-" + city)
                   .Column([&] {
                     ctx.Row([&] {
                          flagCircle(ctx, p.CountryCode);
                          ctx.Column([&] {
                               ctx.Text(city).FontSize(14).Weight(500).TextColor(textColor).NoWrap().Ellipsis();
                               ctx.Key("dstock-" + city).Text(stock.text).FontSize(12).NoWrap().Tabular().TextColor(stockInk);
                             })
                              .Grow()
                              .MinWidth(0)
                              .Gap(1);
                        })
                         .Gap(10)
                         .AlignItems(ui::Align::Center);
                     if (!tags.empty()) {
                       ctx.Row([&] {
                            for (const auto& t : tags) {
                              ctx.Box([&] { ctx.Text(t).FontSize(12).Weight(500).LineHeightPx(20).NoWrap().TextColor(dediTagFg()); })
                                  .Padding(0, 6)
                                  .Radius(6)
                                  .Background(dediTagBg());
                            }
                          })
                           .Wrap()
                           .Gap(5);
                     }
                     ctx.Row([&] {
                          ctx.Row([&] {
                               if (price) {
                                 int64_t monthly = std::max<int64_t>(dediMonthlyCents(v, v.bandwidth, *price), 0);
                                 ctx.Key("dprice-" + city)
                                     .Text("¥" + yuanShort(monthly))
                                     .FontSize(18)
                                     .Weight(500)
                                     .TextColor(accentColor)
                                     .Tabular()
                                     .NoWrap();
                                 ctx.Text("/月").FontSize(12).TextColor(mutedColor);
                               }
                             })
                              .Grow()
                              .AlignItems(ui::Align::Baseline);
                          dediStepper(ctx, "dq-" + city, city, q, limit, [&m, city](int64_t n) { setDediQty(m.vas, city, n); });
                        })
                         .MinHeight(30)
                         .AlignItems(ui::Align::Center)
                         .Gap(6);
                   })
                   .Padding(12)
                   .Radius(14)
                   .Background(cardBg)
                   .Gap(9)
                   .Label(city)
                   .Border(2, q < 1 ? borderColor : selectedBorder);
  if (stock.buyable) {
    card.Cursor(ui::Cursor::Hand).OnClick([&m, city] {
      int64_t now = m.vas.cart.count(city) ? m.vas.cart.at(city) : 0;
      if (now < dediLimit(m.vas, city)) setDediQty(m.vas, city, now + 1);
    });
  } else {
    card.Opacity(0.55f);
  }
}

void dediShop(ui::Context& ctx, Model& m) {
  vasState& v = m.vas;
  ctx.Key("dshop")
      .Column([&] {
        ctx.Key("dfilters")
            .Column([&] {
              dediFilterRow(ctx, "IP 类型", [&] { dediPill(ctx, "dt-dedi", "独享", true, 700, nullptr).MarginLeft(3); });
              auto attrs = dediAttrs(v);
              std::string attr = pickedAttr(v);
              if (!attrs.empty()) {
                dediFilterRow(ctx, "IP 属性", [&] {
                  ctx.Row([&] {
                       for (const auto& a : attrs) dediPill(ctx, "da-" + a, a, a == attr, 600, [&m, a] { m.vas.attr = a; });
                     })
                      .Wrap()
                      .Grow()
                      .MinWidth(0)
                      .Gap(8);
                });
              }
              auto durations = dediDurations(v);
              if (!durations.empty()) {
                dediFilterRow(ctx, "使用期", [&] {
                  dediSegments(ctx, "dd", int(durations.size()), [&] {
                    for (int64_t d : durations) {
                      dediSegment(ctx, Sprintf("dd-%d", d), durationLabel(d), "", d == v.days, [&m, d] { m.pickDediDays(d); });
                    }
                  });
                });
              }
              const auto& tiers = dediTiers(v);
              if (!tiers.empty()) {
                dediFilterRow(ctx, "带宽", [&] {
                  dediSegments(ctx, "db", int(tiers.size()), [&] {
                    for (const auto& t : tiers) {
                      std::string label(trimSpace(t.Label));
                      if (label.empty()) label = t.Value + "M";
                      std::string sub = t.MonthlyCents > 0 ? "+¥" + yuanShort(t.MonthlyCents) + "/月" : "基础";
                      dediSegment(ctx, "db-" + t.Value, label, sub, t.Value == v.bandwidth,
                                  [&m, value = t.Value] { m.pickDediBandwidth(value); });
                    }
                  });
                });
              }
              auto countries = dediCountries(v);
              if (!countries.empty()) {
                dediFilterRow(ctx, "国家", [&] {
                  ctx.Row([&] {
                       for (const auto& c : countries) {
                         dediPill(ctx, "dcc-" + c, countryName(c), c == v.country, 600, [&m, c] { m.vas.country = c; });
                       }
                     })
                      .Wrap()
                      .Grow()
                      .MinWidth(0)
                      .Gap(8);
                });
              }
            })
            .NoShrink()
            .Padding(12, 14)
            .Border(1, borderColor)
            .Radius(14)
            .Gap(10);
        std::string attr = pickedAttr(v);
        std::vector<account::VasProduct> shown;
        int buyable = 0;
        for (const auto& p : dediCities(v)) {
          if (asciiUpper(p.CountryCode) != v.country) continue;
          if (!attr.empty()) {
            auto a = p.Attrs.find("ip_attr");
            if (a == p.Attrs.end() || trimSpace(a->second) != attr) continue;
          }
          shown.push_back(p);
          buyable += dediStock(v, p.City()).buyable;
        }
        ctx.Key("dcount")
            .Row([&] {
              ctx.Text("选择城市").FontSize(14).Weight(500).TextColor(textColor).Grow();
              ctx.Key("dcount-text")
                  .Text(Sprintf("共 %d 个城市 · %d 个有货", shown.size(), buyable))
                  .FontSize(12)
                  .TextColor(mutedColor);
            })
            .NoShrink()
            .PaddingTop(10)
            .BorderTop(1, borderColor)
            .AlignItems(ui::Align::Baseline);
        ctx.Key("dcities")
            .Scroll([&] { ctx.Grid(3, [&] { for (const auto& p : shown) dediCityCard(ctx, m, p); }).Gap(10); })
            .Grow()
            .MinHeight(0)
            .Padding(2);
      })
      .Grow()
      .MinWidth(0)
      .MinHeight(0)
      .Padding(14, 20, 14, 24)
      .Gap(10);
}

void settleLine(ui::Context& ctx, const std::string& label, const std::string& amount, Color ink) {
  ctx.Key("dpl-" + label)
      .Row([&] {
        ctx.Text(label).FontSize(13).TextColor(mutedColor).Grow();
        ctx.Text(amount).FontSize(13).Tabular().NoShrink().TextColor(ink);
      })
      .Gap(12);
}

void dediSettle(ui::Context& ctx, Model& m, const dediFigures& f) {
  vasState& v = m.vas;
  int64_t balance = m.balanceCents();
  ctx.Key("dsettle")
      .Scroll([&] {
        ctx.Column([&] {
          ctx.Text("订单结算").FontSize(14).TextColor(textColor);
          auto lines = dediCart(v);
          if (!lines.empty()) {
            ctx.Column([&] {
              for (const auto& p : lines) {
                std::string city = p.City();
                auto tags = dediTags(p);
                std::string title = city;
                for (size_t i = 1; i < tags.size(); i++) title += " · " + tags[i];
                int64_t monthly = std::max<int64_t>(dediMonthlyCents(v, v.bandwidth, p), 0);
                ctx.Key("dsc-" + city)
                    .Row([&] {
                      flagCircle(ctx, p.CountryCode);
                      ctx.Column([&] {
                           ctx.Text(title).FontSize(13).Weight(500).TextColor(textColor).NoWrap().Ellipsis();
                           ctx.Text("¥" + yuanShort(monthly) + "/月").FontSize(12).TextColor(accentColor).Tabular();
                         })
                          .Grow()
                          .MinWidth(0)
                          .Gap(1);
                      dediStepper(ctx, "dsq-" + city, city, v.cart.at(city), dediLimit(v, city),
                              [&m, city](int64_t n) { setDediQty(m.vas, city, n); });
                    })
                    .Padding(8, 10)
                    .Radius(12)
                    .Background(cardBg)
                    .Border(1, borderColor)
                    .Gap(10)
                    .AlignItems(ui::Align::Center);
              }
            }).Gap(8);
          }
          ctx.Row([&] {
               ctx.Text("IP 总数").FontSize(13).TextColor(textColor).Grow();
               ctx.Key("dcount-ips").Text(Sprintf("%d 个", f.count)).FontSize(13).Weight(500).TextColor(textColor).Tabular();
             });
          ctx.Row([&] {
               ctx.Text("使用期").FontSize(13).TextColor(textColor).Grow();
               if (v.days < 1) {
                 ctx.Text("不限期").FontSize(13).TextColor(textColor);
               } else {
                 ctx.Text(Sprintf("%d 天", v.days)).FontSize(13).TextColor(textColor).Tabular();
                 ctx.Text(" · " + localDate(addDays(m.now(), v.days)) + " 到期").FontSize(13).TextColor(mutedColor).Tabular();
               }
             });
          ctx.Row([&] {
               checkBox(ctx, "use-balance", "使用余额抵扣", m.buy.useBalance, balance < 1,
                        [&m] { m.buy.useBalance = !m.buy.useBalance; });
               ctx.Spacer();
               ctx.Text("可用 ¥" + account::Yuan(std::max<int64_t>(balance, 0))).FontSize(13).TextColor(mutedColor).Tabular();
             })
              .AlignItems(ui::Align::Center);
          bool covered = m.buy.useBalance && balance >= f.sum && f.sum >= 1;
          if (!m.buy.methods.empty() && !covered) {
            ctx.Column([&] {
                 ctx.Text("付款方式").FontSize(13).TextColor(textColor);
                 for (const auto& p : m.buy.methods) {
                   paymentMethodRow(ctx, m, p, "dpm-");
                 }
               })
                .Gap(8)
                .Label("付款方式");
          }
          ctx.Column([&] {
               settleLine(ctx, "IP 费用", "¥" + yuanShort(f.base), textColor);
               if (f.extra > 0) settleLine(ctx, "带宽 " + v.bandwidth + " Mbps", "+¥" + yuanShort(f.extra), textColor);
               if (f.used > 0) settleLine(ctx, "余额抵扣", "-¥" + yuanShort(f.used), successColor);
               settleLine(ctx, "支付手续费", "¥" + yuanShort(f.fee), textColor);
             })
              .PaddingTop(10)
              .Gap(6)
              .BorderTop(1, borderColor);
        }).Gap(12);
      })
      .MinHeight(0)
      .Shrink(1)
      .Padding(16, 18)
      .Border(1, borderColor)
      .Radius(16)
      .Background(dediSettleBg());
}

void dediFoot(ui::Context& ctx, Model& m, int64_t total, bool canOrder) {
  vasState& v = m.vas;
  ctx.Key("dfoot")
      .Row([&] {
        ctx.Row([&] {
             ctx.Text("实付金额").FontSize(12).TextColor(mutedColor);
             ctx.Row([&] {
                  ctx.Text("¥").FontSize(15).Weight(bw(600, 500)).TextColor(accentColor);
                  ctx.Key("dtotal").Text(yuanShort(total)).FontSize(26).Weight(500).TextColor(accentColor).Tabular().NoWrap();
                })
                 .AlignItems(ui::Align::Baseline);
             ctx.Text("到期后 IP 停用，原 IP 无法找回").FontSize(12).TextColor(mutedColor).NoWrap().Ellipsis().Shrink(1).MinWidth(0);
           })
            .Grow()
            .MinWidth(0)
            .Gap(10)
            .AlignItems(ui::Align::Baseline);
        if (!v.orderErr.empty()) ctx.Key("dorder-err").Text(v.orderErr).FontSize(12).TextColor(dangerColor).MaxWidth(260);
        outlineButton(ctx, "取消", [&m] { m.closeVas(); }).Height(40).Padding(0, 16);
        bool hot = ctx.Hovered("dconfirm");
        std::string text = v.ordering ? "正在下单…" : "确认并继续 →";
        auto& confirm = ctx.Key("dconfirm")
                            .Row([&] { ctx.Text(text).FontSize(14).Weight(bw(600, 500)).TextColor(white).NoWrap(); })
                            .Height(40)
                            .Padding(0, 18)
                            .Radius(10)
                            .Center()
                            .Label(text)
                            .Background(canOrder && hot ? primaryHoverBg : primaryBg);
        if (canOrder) confirm.Cursor(ui::Cursor::Hand).OnClick([&m] { m.placeDediOrder(); });
        else confirm.Opacity(0.45f);
      })
      .NoShrink()
      .Padding(12, 24)
      .Gap(10)
      .AlignItems(ui::Align::Center)
      .BorderTop(1, borderColor);
}

}  // namespace

void dediBuyDialog(ui::Context& ctx, Model& m) {
  vasState& v = m.vas;
  auto placeholder = dediLoading(ctx, m);
  if (!placeholder && !v.shop) placeholder = [&ctx] { vasSpinner(ctx); };
  dediFigures f;
  if (!placeholder) {
    auto method = m.paymentMethod();
    f = dediSettleFigures(dediQuote(v), m.buy.useBalance, m.balanceCents(), method);
  }
  bool canOrder = !placeholder && f.count > 0 && !v.ordering && !f.negative;
  Action close = [&m] { m.closeVas(); };
  ctx.Modal([&] {
    ctx.Scope("vas-buy", [&] {
      ctx.Key("vas-buy-scrim")
          .Box([&] {
            ctx.Key("vas-buy-dialog")
                .Column([&] {
                  ctx.Row([&] {
                       ctx.Column([&] {
                            ctx.Text("购买独享IP").FontSize(18).Weight(500).TextColor(textColor);
                            ctx.Text("选择类型、地区和时长").FontSize(12).TextColor(mutedColor);
                          })
                           .Grow()
                           .Gap(3);
                       closeButton(ctx, close);
                     })
                      .NoShrink()
                      .Padding(18, 24, 14, 24)
                      .Gap(12)
                      .AlignItems(ui::Align::Start)
                      .BorderBottom(1, borderColor);
                  ctx.Row([&] {
                       ctx.Key("dleft")
                           .Column([&] {
                             if (placeholder) {
                               ctx.Column([&] { (*placeholder)(); }).Padding(14, 20, 14, 24);
                             } else if (!v.shop->Products.empty()) {
                               dediTypeCard(ctx);
                               dediShop(ctx, m);
                             } else {
                               ctx.Text("暂时没有在售的独享 IP").FontSize(13).TextColor(mutedColor).Padding(40, 24);
                             }
                           })
                           .Grow()
                           .Basis(0)
                           .MinWidth(0)
                           .MinHeight(0);
                       ctx.Key("dright")
                           .Column([&] {
                             if (!placeholder) dediSettle(ctx, m, f);
                           })
                           .Width(kSettleWidth)
                           .NoShrink()
                           .Padding(14, 20, 14, 0)
                           .Justify(ui::Justify::Center);
                     })
                      .Grow()
                      .MinHeight(0)
                      .AlignItems(ui::Align::Stretch);
                  dediFoot(ctx, m, placeholder ? 0 : f.total, canOrder);
                })
                .Width(kShopWidth)
                .Height(kShopHeight)
                .Radius(18)
                .Background(cardBg)
                .Clip()
                .Shadow(0, 24, 64, 0, dialogShadow)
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
