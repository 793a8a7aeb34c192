/*
 * Draws sample screens of the kit's widgets from fixed data, so that their looks and states can be
 * seen without a model or an account. Get turns a name from Names into a view; names that aren't
 * among the five here are passed to RootView. Each view here draws through Page, which applies the
 * look before any widget reads a colour. The handlers are empty, so clicking changes no sample: a
 * selected tab, a ticked box or an open dialog stays as written.
 */
#include "gui/gallery/gallery.h"

#include <chrono>

#include "gui/kit/cardwidgets.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/widgets.h"

namespace gui::gallery {
namespace {

using namespace std::chrono_literals;

// The look from the system preference, then a page-filling column.
void Page(ui::Context& ctx, Build body) {
  // Must come first: the theme below is built from darkLook, and pageBg, textColor and the colours
  // used in the body are read while the frame is drawn. Applied later, a switch of the system
  // preference would leave this frame in the old look.
  applyLook(ctx.SystemDark());
  ctx.SetTheme(theme(ui::Theme(), darkLook));
  // The body runs inside this column, so text that sets no colour or size of its own starts from
  // the values given here.
  ctx.Column(body).Grow().Background(pageBg).TextColor(textColor).FontSize(14);
}

// Each choice is an id, a label and a count. The id is what the selected value is compared with
// and what the handler gets; an empty count stands for none, as in the wallet's log tab.
const choice kModes[] = {{"rule", "规则", ""}, {"global", "全局", ""}};
const choice kNodeTabs[] = {{"all", "全部节点", "36"}, {"dedi", "专属线路", "2"}, {"fav", "收藏", "5"}};
const choice kSettingTabs[] = {{"conn", "连接", ""}, {"rules", "路由规则", ""}, {"look", "外观", ""}, {"account", "账户", ""}};

// Plain pointers are enough here, because the samples are string literals that live as long as the
// program.
struct Node {
  const char* iso;
  const char* name;
  const char* region;
  latency probe;
};
// One node for each latency state: 38, 126 and 236 ms for the three speed ranges, then one still
// probing, one failed and one never measured. The widgets table shows the first three entries, the
// card view all six, so the order decides what the table shows.
const Node kNodes[] = {
    {"hk", "香港 HKT 01", "中国香港", {.ms = 38}},
    {"jp", "日本 东京 03", "日本", {.ms = 126}},
    {"us", "美国 洛杉矶 02", "美国", {.ms = 0, .failed = false, .probing = true}},
    {"sg", "新加坡 02", "新加坡", {.ms = 0, .failed = true}},
    {"de", "德国 法兰克福", "德国", {.ms = 236}},
    {"gb", "英国 伦敦", "英国", {}},
};

// The text and its colour come from one call, so they can't disagree. Tabular digits and no
// wrapping keep the label steady in narrow cells.
void latencyLabel(ui::Context& ctx, const latency& l) {
  auto [text, color] = latencyText(l);
  ctx.Text(text).FontSize(13).TextColor(color).Tabular().NoWrap();
}

// Two columns of cards come first, then a table, then the three block states side by side.
void WidgetsView(ui::Context& ctx) {
  Page(ctx, [&] {
    pageFrame(
        ctx, "界面组件", "按钮、开关、分段、标签页、表格和状态块",
        [&] {
          ctx.Row([&] {
            smallButton(ctx, "刷新", &icon("refresh"), [] {});
            accentButton(ctx, "保存设置", &icon("check"), false, [] {});
          }).Gap(10);
        },
        [&] {
          ctx.Row([&] {
               // This column starts from a basis of 0 and takes the width that the fixed 340
               // column leaves. The other one doesn't shrink, so a narrower window is paid for
               // here.
               ctx.Column([&] {
                    card(ctx, "g-buttons", [&] {
                      cardTitle(ctx, "按钮", "悬停、忙碌与禁用状态都由元素键保持");
                      ctx.Row([&] {
                           smallButton(ctx, "复制链接", &icon("web"), [] {});
                           accentButton(ctx, "立即购买", &icon("cart"), false, [] {});
                           // Same call as its neighbour but with the flag set, to show the busy
                           // state next to the normal one.
                           accentButton(ctx, "处理中…", nullptr, true, [] {});
                           dangerButton(ctx, "退出登录", &icon("logout"), [] {});
                         })
                          .Gap(10)
                          .AlignItems(ui::Align::Center);
                      ctx.Row([&] {
                           softButton(ctx, "一键测速", &icon("speed"), [] {});
                           outlineButton(ctx, "稍后再说", [] {});
                           ctx.Row([&] {
                                radioDot(ctx, true);
                                ctx.Text("已选").FontSize(13);
                                radioDot(ctx, false);
                                ctx.Text("未选").FontSize(13).TextColor(mutedColor);
                              })
                               .Gap(8)
                               .AlignItems(ui::Align::Center);
                         })
                          .Gap(10)
                          .AlignItems(ui::Align::Center);
                    });
                    card(ctx, "g-tabs", [&] {
                      cardTitle(ctx, "标签页", "大号带计数，常规用于设置页");
                      // The selected id has to be one of the ids in the array passed with it, here
                      // "all" of kNodeTabs and "rules" of kSettingTabs.
                      tabsOf(ctx, "g-nodes", kNodeTabs, "all", true, [](const std::string&) {});
                      underlineTabs(ctx, "g-settings", kSettingTabs, "rules", [](const std::string&) {});
                    });
                  })
                   .Grow()
                   .Basis(0)
                   .Gap(16);
               ctx.Column([&] {
                    group(ctx, "g-conn", "连接", [&] {
                      groupRow(ctx, "ipv6", &icon("web"), "允许 IPv6", "部分网络下可能变慢",
                               [&] { toggle(ctx, "ipv6", "允许 IPv6", false, false, [] {}); });
                      groupRow(ctx, "auto", &icon("power"), "开机自动连接", "",
                               [&] { toggle(ctx, "auto", "开机自动连接", true, false, [] {}); });
                      // The second flag is set in this row alone, matching its hint that system
                      // policy locks the setting; the toggle is on and can't be changed.
                      groupRow(ctx, "tray", &icon("settings"), "隐藏托盘图标", "由系统策略锁定",
                               [&] { toggle(ctx, "tray", "隐藏托盘图标", true, true, [] {}); });
                      groupRow(ctx, "mode", &icon("route"), "路由模式", "",
                               [&] { segmented(ctx, "g-mode", kModes, "rule", [](const std::string&) {}); });
                    });
                    infoBanner(ctx, "节点列表每 10 分钟自动刷新");
                  })
                   .Width(340)
                   .NoShrink()
                   .Gap(16);
             })
              .Gap(16)
              .AlignItems(ui::Align::Start);

          // Column positions match the switch below. The last title is empty because that column
          // holds a button, which the default branch draws.
          const tableColumn columns[] = {{"节点", 0, false}, {"地区", 110, false}, {"延迟", 90, true}, {"", 92, true}};
          // Three rows from an array of six, so the row index stays in range. Raising the count
          // past six would read beyond kNodes.
          table(ctx, "g-table", columns, 3, [&](int r, int c) {
            const Node& n = kNodes[r];
            switch (c) {
              case 0:
                // A flag and a name share the cell, so they need a row of their own. The minimum
                // width of 0 lets that row become narrower than its content when the column is
                // tight.
                ctx.Row([&] {
                     flagRect(ctx, n.iso);
                     cellText(ctx, n.name);
                   })
                    .Gap(10)
                    .AlignItems(ui::Align::Center)
                    .MinWidth(0);
                break;
              case 1: cellText(ctx, n.region); break;
              case 2: latencyLabel(ctx, n.probe); break;
              default: smallButton(ctx, "连接", nullptr, [] {}).Height(28); break;
            }
          });

          // Equal growth from a basis of 0 gives the three cards the same width whatever they
          // contain, and the row's height of 160 makes them equally tall.
          ctx.Row([&] {
               card(ctx, "g-empty", [&] { emptyBlock(ctx, "暂无订单", "购买套餐后，订单会显示在这里"); })
                   .Grow()
                   .Basis(0)
                   .Center();
               card(ctx, "g-error", [&] { errorState(ctx, "账户会话已过期，请退出后重新登录", [] {}, [] {}); })
                   .Grow()
                   .Basis(0);
               card(ctx, "g-loading", [&] { loadingState(ctx); }).Grow().Basis(0);
             })
              .Gap(16)
              .Height(160);
        });
  });
}

// A page to put dialogs over.
void Backdrop(ui::Context& ctx) {
  pageFrame(ctx, "我的设备", "同一账户最多可同时在线 5 台设备", std::nullopt, [&] {
    const tableColumn columns[] = {{"设备", 0, false}, {"系统", 120, false}, {"最近在线", 160, true}};
    // The row count passed to the table and the column numbers must stay within this 3 by 3 array;
    // the cell lambda indexes it directly.
    const char* rows[][3] = {{"办公室台式机", "Windows 11", "刚刚"},
                             {"家里的笔记本", "Windows 10", "2 小时前"},
                             {"客厅电视盒", "Android", "3 天前"}};
    table(ctx, "d-table", columns, 3, [&](int r, int c) { cellText(ctx, rows[r][c]); });
    infoBanner(ctx, "下线后，该设备需要重新登录才能继续使用");
  });
}

void DialogView(ui::Context& ctx) {
  Page(ctx, [&] {
    // The page is drawn before the dialog, so the dialog lies on top of it.
    Backdrop(ctx);
    confirmDialogIcon(ctx, &icon("logoutall"), "下线其他设备", "除本机外的所有设备都将退出登录，需要重新输入密码后才能继续使用。",
                      "全部下线", [] {}, [] {});
  });
}

void SheetView(ui::Context& ctx) {
  Page(ctx, [&] {
    Backdrop(ctx);
    // The content and the footer are separate builders: the first draws the scroll of fields and
    // notes, the second the buttons. Both handlers and the close action do nothing, so the sheet
    // stays open.
    sheet(
        ctx, "g-withdraw", [] {}, 480, "申请提现", "佣金余额 ¥268.40，1-3 个工作日内到账",
        [&] {
          ctx.Column([&] {
               section(ctx, "提现方式", [&] {
                 // The two flags are selected and available. The three cards cover selected, free
                 // to choose and unavailable.
                 radioCard(ctx, "g-alipay", "支付宝", "实名认证的账户", "", true, true, [] {});
                 radioCard(ctx, "g-usdt", "USDT (TRC20)", "链上转账，手续费 1 USDT", "", false, true, [] {});
                 radioCard(ctx, "g-bank", "银行卡", "暂未开放", "", false, false, [] {});
               });
               ctx.Column([&] {
                 kvRow(ctx, "提现金额", "¥200.00");
                 kvRow(ctx, "手续费", "¥0.00");
               });
               noteBox(ctx, "提现申请提交后不可撤回；如账户信息有误，款项将原路退回佣金余额。");
               checkBox(ctx, "g-agree", "我已核对收款账户", true, false, [] {});
             })
              .Padding(18, 24)
              .Gap(14);
        },
        [&] {
          // The spacer takes the free width and so pushes both buttons to the right end of the
          // footer.
          ctx.Spacer();
          // Without a colour the button gets its plain form; the confirming one is given
          // primaryBg.
          dialogButton(ctx, "取消", std::nullopt, [] {});
          dialogButton(ctx, "确认提现", primaryBg, [] {});
        });
  });
}

void CardView(ui::Context& ctx) {
  Page(ctx, [&] {
    pageFrame(ctx, "连接卡片", "深色连接卡片、节点行与延迟标签", std::nullopt, [&] {
      ctx.Row([&] {
           // The dark connection card.
           ctx.Column([&] {
                ctx.Row([&] {
                     ctx.Box().Size(8, 8).Radius(4).Background(successColor);
                     ctx.Text("已连接").FontSize(13).TextColor(heroText);
                     // The duration literals need the using-directive at the top. They add up to
                     // 8049 s, handed to clock as one duration.
                     ctx.Text(clock(2h + 14min + 9s)).FontSize(13).TextColor(heroMuted).Tabular();
                     // Takes the free space, so the status and time stay left and the badge goes
                     // to the right edge.
                     ctx.Spacer();
                     ctx.Row([&] {
                          lineIcon(ctx, &icon("shield"), 14, Color::Hex(0xFFFFFF));
                          ctx.Text("虚拟网卡").FontSize(12).TextColor(Color::Hex(0xFFFFFF));
                        })
                         .Gap(5)
                         .Padding(4, 10)
                         .Radius(10)
                         .Background(panelAccent())
                         .AlignItems(ui::Align::Center);
                   })
                    .Gap(8)
                    .AlignItems(ui::Align::Center);
                ctx.Row([&] {
                     flagRect(ctx, "jp");
                     ctx.Column([&] {
                          ctx.Text("日本 东京 03").FontSize(16).Weight(fw(700)).TextColor(heroText);
                          latencyLabel(ctx, {.ms = 126});
                        })
                         .Gap(2)
                         .Grow();
                     darkButton(ctx, "切换节点", &icon("swap"), [] {}, 32);
                   })
                    .Gap(12)
                    .AlignItems(ui::Align::Center)
                    .Padding(14)
                    .Radius(14)
                    .Background(heroRaisedBg);
                ctx.Row([&] {
                  // The two traffic figures add up to 200 GB, the allowance named for the same
                  // plan in the store view.
                  stat(ctx, "已用流量", "38.2 GB");
                  stat(ctx, "剩余流量", "161.8 GB");
                  stat(ctx, "到期时间", "2026-06-30");
                });
                ctx.Row([&] {
                     // The 13 passed here is the font size set on the next line; change the two
                     // together, or the text is fitted for a size it isn't drawn in.
                     ctx.Text(fitText("旗舰版 · 年付（不限设备，含专属线路）", 170, 13))
                         .FontSize(13)
                         .TextColor(heroMuted)
                         .NoWrap()
                         .Grow();
                     darkButton(ctx, "续费", &icon("renew"), [] {}, 24);
                     darkButton(ctx, "升级", &icon("upgrade"), [] {}, 24);
                   })
                    .Gap(8)
                    .AlignItems(ui::Align::Center);
              })
               .Width(400)
               .NoShrink()
               .Padding(20, 22)
               .Gap(16)
               .Radius(20)
               .Background(heroBg)
               .Border(1, heroBorder);

           // Node rows with every latency state.
           card(ctx, "g-nodes", [&] {
             // The title grows, which leaves the button at the right edge of the card.
             ctx.Row([&] {
                  cardTitle(ctx, "节点", "延迟颜色：绿色低于 100 ms，橙色低于 200 ms").Grow();
                  softButton(ctx, "全部测速", &icon("speed"), [] {});
                })
                 .AlignItems(ui::Align::Center);
             ctx.Column([&] {
                  for (const Node& n : kNodes) {
                    ctx.Row([&] {
                         flagRect(ctx, n.iso);
                         // The name takes the free width and is cut with an ellipsis when too
                         // long, so the latency label keeps its place at the right.
                         ctx.Text(n.name).FontSize(14).Grow().Ellipsis();
                         latencyLabel(ctx, n.probe);
                       })
                        .Height(44)
                        .Gap(12)
                        .AlignItems(ui::Align::Center);
                  }
                })
                 .Dividers(1, borderColor);
           }).Grow();
         })
          .Gap(16)
          .AlignItems(ui::Align::Start);
    });
  });
}

// The order card takes the free width beside a summary of fixed width.
void StoreView(ui::Context& ctx) {
  Page(ctx, [&] {
    pageFrame(ctx, "确认订单", "选择周期和支付方式", std::nullopt, [&] {
      ctx.Row([&] {
           card(ctx, "g-order", [&] {
             section(ctx, "购买周期", [&] {
               // The monthly figures follow from the prices: 180 / 12 is 15 for the year and 54 /
               // 3 is 18 for the quarter. They are plain text, so a changed price needs its hint
               // changed by hand.
               radioCard(ctx, "g-year", "年付", "折合每月 ¥15.00", "¥180.00", true, true, [] {});
               radioCard(ctx, "g-quarter", "季付", "折合每月 ¥18.00", "¥54.00", false, true, [] {});
               radioCard(ctx, "g-month", "月付", "当前套餐不支持", "¥20.00", false, false, [] {});
             });
             section(ctx, "支付方式", [&] {
               ctx.Row([&] {
                 // The last name is empty on purpose: it shows the badge payBrand gives a method
                 // without a name.
                 for (const char* name : {"微信支付", "支付宝", "USDT", "PayPal", ""}) {
                   auto [letter, color] = payBrand(name);
                   ctx.Row([&] {
                        ctx.Box([&] { ctx.Text(letter).FontSize(13).Weight(fw(700)).TextColor(Color::Hex(0xFFFFFF)); })
                            .Size(24, 24)
                            .Radius(7)
                            .Background(color)
                            .Center();
                        // Tests the first character, so the empty name gets the label "其他" instead
                        // of a blank.
                        ctx.Text(*name ? name : "其他").FontSize(13);
                      })
                       .Gap(8)
                       .Padding(8, 12, 8, 8)
                       .Radius(10)
                       .Border(1, borderColor)
                       .AlignItems(ui::Align::Center);
                 }
               }).Gap(8).Wrap();
             });
             // The first flag is the tick, the second disables the box: this one is ticked and
             // usable, the next is unticked and disabled.
             checkBox(ctx, "g-balance", "使用账户余额抵扣 ¥12.00", true, false, [] {});
             checkBox(ctx, "g-auto", "到期自动续费（暂不可用）", false, true, [] {});
           }).Grow().Basis(0);

           card(ctx, "g-sum", [&] {
             cardTitle(ctx, "结算", "");
             ctx.Column([&] {
               // The sum is written out, not computed: 180 - 20 - 12 is the 148 shown as due
               // below. The 12 also stands in the balance checkbox, so all of these texts change
               // together.
               kvRow(ctx, "套餐", "旗舰版 · 年付");
               kvRow(ctx, "原价", "¥180.00");
               kvRow(ctx, "优惠券", "-¥20.00");
               kvRow(ctx, "余额抵扣", "-¥12.00");
             });
             ctx.Row([&] {
                  ctx.Text("应付").FontSize(14).TextColor(shopSub()).Grow();
                  ctx.Text("¥148.00").FontSize(24).Weight(fw(700)).TextColor(shopInk()).Tabular();
                })
                 .AlignItems(ui::Align::Baseline);
             noteBox(ctx, "支付完成后套餐立即生效，剩余时长顺延。");
             ctx.Row([&] {
               // Both buttons grow, so they divide the row between them.
               outlineButton(ctx, "返回", [] {}).Grow();
               accentButton(ctx, "去支付", nullptr, false, [] {}).Grow().Height(40);
             }).Gap(10);
             // The shop's text colours one under another on the inset background, to compare how
             // well each reads there.
             ctx.Column([&] {
                  ctx.Text("旗舰版").FontSize(15).Weight(fw(700)).TextColor(shopInk());
                  ctx.Text("200 GB 每月 · 5 台设备").FontSize(12).TextColor(shopSub());
                  ctx.Text("全部地区节点 · 流媒体解锁 · 专属客服").FontSize(12).TextColor(shopFeat());
                  ctx.Text("价格含税，按自然月重置").FontSize(11).TextColor(shopFaint());
                })
                 .Gap(4)
                 .Padding(12, 14)
                 .Radius(12)
                 .Background(insetBg);
           }).Width(340).NoShrink();
         })
          .Gap(16)
          .AlignItems(ui::Align::Start);
    });
  });
}

}  // namespace

std::vector<std::string> Names() {
  // A name added here needs a branch in Get. Without one it would be listed, yet its lookup would
  // go to RootView.
  std::vector<std::string> names = {"widgets", "dialog", "sheet", "card", "store"};
  for (auto& n : RootNames()) names.push_back(std::move(n));
  return names;
}

ui::View Get(const std::string& name) {
  if (name == "widgets") return WidgetsView;
  if (name == "dialog") return DialogView;
  if (name == "sheet") return SheetView;
  if (name == "card") return CardView;
  if (name == "store") return StoreView;
  // Reached by the names that RootNames added and by unknown ones alike, so what an unknown name
  // yields is decided there.
  return RootView(name);
}

}  // namespace gui::gallery
