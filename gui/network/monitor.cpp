// The network page's shell and the node monitor. The table is a plain column of rows: the service has
// a few dozen nodes, and the page redraws every 2 s anyway.
#include "gui/network/monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/network/board.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

namespace {

const std::string_view monitorTitle = "节点监控";
const std::string_view monitorSub = "仅展示主要地区，其余 50+ 地区暂未接入监控，不影响正常使用";

// The page's look, named once.
struct monitorLook {
  // Sizes of the page frame and of the card that netShell draws; the left padding is wider than
  // the other sides.
  float shellPadTop = 24, shellPadSide = 16, shellPadLeft = 24, cardGap = 16, cardRadius = 16;
  float pillHeight = 30, pillPadX = 12, pillGap = 6, pillRadius = 8, pillIcon = 14, pillText = 12;
  float onlinePadY = 10, onlinePadX = 14, onlineRadius = 10, onlineGap = 8, onlineIcon = 16, onlineText = 13,
        timeText = 12;
  float sumsGap = 12, sumPadY = 14, sumPadX = 16, sumRadius = 14, sumGap = 10, sumTitle = 12, sumPairGap = 24,
        sumValueGap = 3, sumLabel = 12, sumValue = 20;
  float tableBottom = 8, nameGap = 8, tagText = 12, tagPadY = 2, tagPadX = 6, tagRadius = 5, nameText = 13,
        smallText = 12;
  // The radii are half the sizes they belong to, 12 of 24 and 3 of 6, which gives the badge round
  // ends and makes the dot a circle. Change them in pairs.
  float badgeHeight = 24, badgePadX = 8, badgeGap = 5, badgeRadius = 12, dot = 6, dotRadius = 3, badgeText = 12;
  // meterScale turns a percentage into a width: 100 * 0.8 = 80, which is meterWidth. If one
  // changes, the other must follow, or a full bar no longer matches its track. meterDanger is a
  // percentage, not a width.
  float meterWidth = 80, meterGap = 4, meterText = 12, trackHeight = 4, trackRadius = 2, meterScale = 0.8f,
        meterDanger = 80;
  float upDownGap = 2, upDownText = 12;
};
constexpr monitorLook look{};

// Works on a copy of the shared table style, so the tighter paddings apply to this table alone.
TableStyle nodesTable() {
  TableStyle st = style::table();
  st.cellPadX = 6;
  st.edgeX = 16;  // rows padded 10 beside cells padded 6
  st.headPadY = 10;
  st.rowPadY = 12;
  return st;
}

// The order is tied to the switch in nodesTableView, which picks the cell by column index. Moving
// or inserting a column here means renumbering the cases there.
const tableColumn columns[] = {
    {"节点", 0}, {"状态", 76}, {"CPU", 108}, {"内存", 136}, {"硬盘", 136},
    {"实时上下行", 116}, {"累计上下行", 104}, {"运行时间", 88, true},
};

// Rounds to the given number of decimals. snprintf is bounded by the buffer, so an extremely large
// value is cut to 63 characters and does not overrun it.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// "12.3 MB / 40 GB" from two byte counts.
std::string usedOfTotal(double used, double total) {
  // Each count picks its own unit, so the two halves may differ, such as MB used of GB in total.
  auto [un, uu] = formatBytesUnit(used);
  auto [tn, tu] = formatBytesUnit(total);
  return un + " " + uu + " / " + tn + " " + tu;
}

// Wall-clock time in the machine's local zone. localtime_r fills the caller's own struct, not a
// shared static one, and a time it can't convert gives an empty string. The text takes 8
// characters plus the terminator, well within the buffer.
std::string clockOf(Time t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (!localtime_r(&s, &tm)) return "";
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The interval in the text is a literal and is not read from the poll loop, so it must be edited
// by hand when the loop's pause changes.
void refreshPill(ui::Context& ctx) {
  ctx.Key("nodes-every")
      .Row([&] {
        lineIcon(ctx, &icon("refresh"), look.pillIcon, accentColor);
        ctx.Text("每 2 秒刷新").FontSize(look.pillText).Weight(500).TextColor(accentColor).NoWrap();
      })
      .Height(look.pillHeight)
      .Padding(0, look.pillPadX)
      .Gap(look.pillGap)
      .Radius(look.pillRadius)
      .Background(accentSoftBg)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

// Takes figures that are already formatted, so one card serves both bit rates and byte totals.
// Grow with a basis of 0 makes the two cards in the row share the width evenly, however long their
// numbers are.
void sumCard(ui::Context& ctx, std::string_view key, std::string_view title, const std::string& up,
             const std::string& down) {
  ctx.Key(std::string(key))
      .Column([&] {
        ctx.Text(std::string(title)).FontSize(look.sumTitle).Weight(500).TextColor(mutedColor);
        ctx.Row([&] {
             auto value = [&](const char* label, const std::string& v) {
               ctx.Column([&] {
                    ctx.Text(label).FontSize(look.sumLabel).TextColor(faintColor).NoWrap();
                    ctx.Text(v).FontSize(look.sumValue).Weight(bw(700, 600)).TextColor(textColor).Tabular().NoWrap();
                  })
                   .Gap(look.sumValueGap);
             };
             value("↑ 上行", up);
             value("↓ 下行", down);
           })
            .Gap(look.sumPairGap);
      })
      .Grow()
      .Basis(0)
      .Padding(look.sumPadY, look.sumPadX)
      .Radius(look.sumRadius)
      .Border(1, borderColor)
      .Background(cardBg)
      .Gap(look.sumGap);
}

// Takes the whole list and an index instead of one node, because nodeName has to compare the node
// with its neighbours to number it.
void nameCell(ui::Context& ctx, std::span<const account::NodeStat> list, size_t i) {
  const auto& n = list[i];
  int weight = bw(600, 500);
  ctx.Row([&] {
       ctx.Box([&] {
            // A node without a location still gets a tag, with a generic word in it, so the names
            // stay behind a tag in every row.
            ctx.Text(n.Location.empty() ? "节点" : n.Location)
                .FontSize(look.tagText)
                .Weight(weight)
                .TextColor(mutedColor)
                .NoWrap();
          })
           .Padding(look.tagPadY, look.tagPadX)
           .Radius(look.tagRadius)
           .Background(surfaceBg)
           .NoShrink();
       // In a narrow column the name gives way: it may shrink to nothing and ends in an ellipsis,
       // while the location tag keeps its size.
       ctx.Text(nodeName(list, i))
           .FontSize(look.nameText)
           .Weight(weight)
           .TextColor(textColor)
           .NoWrap()
           .Ellipsis()
           .MinWidth(0)
           .Shrink(1);
     })
      .Gap(look.nameGap)
      .AlignItems(ui::Align::Center)
      .MinWidth(0);
}

// Draws the rows in the order of the span, and the row number doubles as the index for nodeName.
// The numbering of equal names is therefore relative to the list passed in.
void nodesTableView(ui::Context& ctx, std::span<const account::NodeStat> shown) {
  pageScroll(ctx.Key("node-stats").Scroll([&] {
    ctx.Column([&] {
         tableWith(ctx, nodesTable(), "nodes-t", columns, int(shown.size()), [&](int row, int column) {
           const auto& n = shown[size_t(row)];
           // The case numbers are positions in the columns array.
           switch (column) {
             case 0: nameCell(ctx, shown, size_t(row)); break;
             case 1: nodeBadge(ctx, n.Online()); break;
             case 2: cpuMeter(ctx, n.CPU); break;
             case 3:
               // usedOfTotal expects bytes, so memory counts are scaled by 1024 here and disk
               // counts by 1024 * 1024 below.
               cellText(ctx, usedOfTotal(n.MemoryUsed * 1024, n.MemoryTotal * 1024))
                   .FontSize(look.smallText)
                   .TextColor(mutedColor);
               break;
             case 4:
               cellText(ctx, usedOfTotal(n.HDDUsed * 1048576, n.HDDTotal * 1048576))
                   .FontSize(look.smallText)
                   .TextColor(mutedColor);
               break;
             // Sent goes on the upper line and received on the lower. This column shows current
             // rates in decimal bit units, the next one accumulated totals in binary byte units.
             case 5: upDown(ctx, formatBits(n.NetworkTx), formatBits(n.NetworkRx)); break;
             case 6: upDown(ctx, formatTraffic(false, n.NetworkOut), formatTraffic(false, n.NetworkIn)); break;
             case 7: cellText(ctx, n.Uptime).FontSize(look.smallText).TextColor(mutedColor); break;
           }
         });
       })
        .PaddingBottom(look.tableBottom);
  }))
      .Grow()
      .Basis(0);
}

}  // namespace

std::string formatBits(double x) {
  // NaN needs its own test, since every comparison with it is false and it would otherwise fall
  // through to the Gbps line. Negative infinity is caught by x < 0.
  if (std::isnan(x) || x < 0) return "—";
  // The unit is chosen from the unrounded value and the decimals grow with it: 999499 is below
  // 1e6, becomes 999.499 and prints as 999 Kbps, while 1500000 prints as 1.5 Mbps.
  if (x < 1e3) return fixed(x, 0) + " bps";
  if (x < 1e6) return fixed(x / 1e3, 0) + " Kbps";
  if (x < 1e9) return fixed(x / 1e6, 1) + " Mbps";
  // Only positive infinity can get here, as it fails every upper bound above.
  if (std::isinf(x)) return "—";
  return fixed(x / 1e9, 2) + " Gbps";
}

std::string formatTraffic(bool precise, double bytes) {
  // Infinity has to be turned away before the loop, because dividing it never makes it smaller.
  if (!std::isfinite(bytes) || bytes < 0) return "—";
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  // Decimals for each unit, indexed like units: table is for the node rows and exact for the
  // summary cards. The three arrays must keep the same length.
  static const int table[] = {0, 0, 1, 1, 2, 2};
  static const int exact[] = {0, 0, 1, 2, 2, 3};
  size_t u = 0;
  double v = bytes;
  // The bound of 5 is the last index of the arrays, so larger values stay in PB: 4096 PB prints as
  // 4096.00 PB. Example: 1610612736 is divided three times to 1.5 with u = 3, giving "1.5 GB" in
  // the table and "1.50 GB" in the summary.
  while (v >= 1024 && u < 5) {
    v /= 1024;
    u++;
  }
  return fixed(v, precise ? exact[u] : table[u]) + " " + units[u];
}

// The index must lie within the list. Each call scans the whole list, so naming every row costs
// the square of the node count.
std::string nodeName(std::span<const account::NodeStat> list, size_t index) {
  const auto& n = list[index];
  std::string name = n.Name.empty() ? "未命名节点" : n.Name;
  int64_t same = 0, position = 0;
  for (size_t i = 0; i < list.size(); i++) {
    // Compares the raw fields, not the placeholder, so nameless nodes in one location count as
    // equals and are numbered too.
    if (list[i].Name != n.Name || list[i].Location != n.Location) continue;
    same++;
    // position follows the count up to the node itself and then stays, while same goes on to the
    // end. With equal nodes at 0 and 2, index 0 ends with position 1 and same 2, index 2 with
    // position 2.
    if (i <= index) position = same;
  }
  if (same < 2) return name;
  return internal::Sprintf("%s %d", name, position);
}

std::vector<std::string> nodeLocations(std::span<const account::NodeStat> list) {
  std::vector<std::string> out;
  for (const auto& n : list) {
    // The linear search keeps the order of first appearance, which becomes the order of the
    // location tabs.
    if (!n.Location.empty() && std::find(out.begin(), out.end(), n.Location) == out.end()) out.push_back(n.Location);
  }
  return out;
}

// The key depends on the state, so a node that goes on or off line swaps one keyed element for
// another.
ui::Element& nodeBadge(ui::Context& ctx, bool online) {
  Color ink = online ? successColor : dangerColor;
  return ctx.Key(online ? "badge-on" : "badge-off")
      .Row([&] {
        ctx.Box().Width(look.dot).Height(look.dot).Radius(look.dotRadius).Background(ink).NoShrink();
        ctx.Text(online ? "在线" : "离线").FontSize(look.badgeText).Weight(500).TextColor(ink).NoWrap();
      })
      .Height(look.badgeHeight)
      .Padding(0, look.badgePadX)
      .Gap(look.badgeGap)
      .Radius(look.badgeRadius)
      .Background(online ? successSoftBg : dangerSoftBg)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

ui::Element& cpuMeter(ui::Context& ctx, double percent) {
  // A NaN from the service reads as 0 so that it never reaches a width.
  double v = std::isnan(percent) ? 0 : percent;
  // Only the bar is clamped; the label prints the value as reported. At 130 the text reads 130%
  // while the bar stops at 100 * 0.8 = 80 wide. The colour turns at exactly 80 percent, since the
  // test is "less than".
  double clamped = std::clamp(v, 0.0, 100.0);
  return ctx.Column([&] {
           ctx.Text(fixed(v, 0) + "%").FontSize(look.meterText).Weight(500).TextColor(textColor).Tabular().NoWrap();
           ctx.Box([&] {
                ctx.Key("cpu-bar")
                    .Box()
                    .Width(float(clamped) * look.meterScale)
                    .Height(look.trackHeight)
                    .Radius(look.trackRadius)
                    .Background(clamped < look.meterDanger ? accentColor : dangerColor);
              })
               .Height(look.trackHeight)
               .Radius(look.trackRadius)
               .Background(surfaceBg)
               .AlignSelf(ui::Align::Stretch);
         })
      .Width(look.meterWidth)
      .Gap(look.meterGap);
}

// Both lines take ready-made text, so the same cell serves rates and totals.
ui::Element& upDown(ui::Context& ctx, std::string_view up, std::string_view down) {
  return ctx.Column([&] {
           ctx.Text(join("↑ ", up)).FontSize(look.upDownText).TextColor(textColor).Tabular().NoWrap();
           ctx.Text(join("↓ ", down)).FontSize(look.upDownText).TextColor(mutedColor).Tabular().NoWrap();
         })
      .Gap(look.upDownGap);
}

void netTabs(ui::Context& ctx, Model& m) {
  // The first value of each entry is what m.nodes.tab holds: empty for the monitor, "unlock" for
  // the board. nodesPage compares against the same word, so both places must change together.
  static const choice tabs[] = {{"", "节点监控", ""}, {"unlock", "AI·流媒体可用状态", ""}};
  tabsOf(ctx, "net-tabs", tabs, m.nodes.tab, true, [&m](const std::string& v) { m.netTab(v); });
}

// The card takes the height left under the tabs, not that of its content: basis 0 and minimum
// height 0 let it be smaller than what body builds, so a scroll area inside has a bounded height.
// Clipping keeps the content inside the rounded corners.
void netShell(ui::Context& ctx, Model& m, Build body) {
  ctx.Key("net-page")
      .Column([&] {
        netTabs(ctx, m);
        ctx.Key("net-card")
            .Column(body)
            .Grow()
            .Basis(0)
            .MinHeight(0)
            .MarginTop(look.cardGap)
            .Radius(look.cardRadius)
            .Border(1, borderColor)
            .Background(cardBg)
            .Clip();
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .MinWidth(0)
      .Padding(look.shellPadTop, look.shellPadSide, look.shellPadSide, look.shellPadLeft);
}

void nodesSummary(ui::Context& ctx, Model& m, std::span<const account::NodeStat> list) {
  int64_t online = 0;
  double tx = 0, rx = 0, out = 0, in = 0;
  for (const auto& n : list) {
    // Offline nodes add nothing to the sums but still count in the total below, as in "11 / 12".
    if (!n.Online()) continue;
    online++;
    tx += n.NetworkTx;
    rx += n.NetworkRx;
    out += n.NetworkOut;
    in += n.NetworkIn;
  }
  ctx.Key("nodes-online")
      .Row([&] {
        lineIcon(ctx, &icon("activity"), look.onlineIcon, accentColor);
        ctx.Text(internal::Sprintf("%d / %d 节点在线", online, int64_t(list.size())))
            .FontSize(look.onlineText)
            .Weight(bw(600, 500))
            .TextColor(accentColor)
            .NoWrap();
        ctx.Spacer();
        // A default time means no fetch has been stamped yet, so the clock is left out.
        if (m.nodes.at != Time{}) {
          ctx.Text("更新于 " + clockOf(m.nodes.at)).FontSize(look.timeText).TextColor(accentColor).Tabular().NoWrap();
        }
      })
      .Padding(look.onlinePadY, look.onlinePadX)
      .Radius(look.onlineRadius)
      .Background(accentSoftBg)
      .Gap(look.onlineGap)
      .AlignItems(ui::Align::Center)
      .NoShrink();
  ctx.Key("nodes-sums")
      .Row([&] {
        sumCard(ctx, "m-rate", "实时带宽", formatBits(tx), formatBits(rx));
        sumCard(ctx, "m-total", "累计流量", formatTraffic(true, out), formatTraffic(true, in));
      })
      .Gap(look.sumsGap)
      .NoShrink();
}

void nodesBody(ui::Context& ctx, Model& m, std::string_view subtitle) {
  auto& st = m.nodes;
  pageFrame(ctx, monitorTitle, subtitle, Build([&] { refreshPill(ctx); }), [&] {
    // The error and loading states appear only while there are no statistics at all. Once a
    // snapshot exists it is drawn even if err is set, so a later failure does not take the table
    // away.
    if (!st.stats) {
      if (!st.err.empty()) errorState(m, ctx, st.err, [&m] { m.retryNodes(); });
      else loadingState(ctx);
      return;
    }
    const auto& all = st.stats->Servers;
    if (all.empty()) {
      emptyBlock(ctx, "还没有节点数据", "");
      return;
    }
    // Gets the full list, so the counts and sums stay the same whichever location tab is picked.
    nodesSummary(ctx, m, all);
    std::vector<std::string> places = nodeLocations(all);
    // A picked location can vanish with a new snapshot; falling back to all nodes avoids an empty
    // table with no tab selected. An already empty region is never found either, and clearing it
    // changes nothing.
    if (std::find(places.begin(), places.end(), st.region) == places.end()) st.region.clear();
    // With fewer than two locations there is nothing to choose between. The empty value put first
    // stands for all nodes, and it can't clash with a location because nodeLocations drops empty
    // ones.
    if (places.size() >= 2) {
      std::vector<choice> tabs{{"", "全部节点", ""}};
      for (const auto& p : places) tabs.push_back({p, p, ""});
      underlineTabs(ctx, "node-regions", tabs, st.region, [&m](const std::string& v) { m.nodes.region = v; });
    }
    if (st.region.empty()) {
      nodesTableView(ctx, all);
    } else {
      // Nodes that share a name are numbered only within one location, and this filter keeps all
      // nodes of that location in order, so the numbers match those in the unfiltered table.
      std::vector<account::NodeStat> shown;
      for (const auto& n : all)
        if (n.Location == st.region) shown.push_back(n);
      nodesTableView(ctx, shown);
    }
  });
}

// Runs for each drawn frame. The unlock tab returns early, so drawing it does not start the node
// poll from here.
void nodesPage(ui::Context& ctx, Model& m) {
  if (m.nodes.tab == "unlock") {
    unlockPage(ctx, m);
    return;
  }
  // Drawing starts the poll loop if none is running. The polling flag prevents a second loop on
  // the next frame, and a set err prevents a restart on every frame after a failure; the retry
  // button goes through retryNodes instead.
  if (!m.nodes.polling && m.nodes.err.empty()) m.pollNodes();
  netShell(ctx, m, [&] { nodesBody(ctx, m, monitorSub); });
}

}  // namespace gui
