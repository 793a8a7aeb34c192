// The node column of the home page: the tab strip with the latency button, the continent and tag
// chips, the node rows, the favourites tab and the favourites dialog. Everything is rebuilt from the
// model on every frame, the rows only as far as they are in view; hover and the probe pulse follow the
// rows through key scopes named by the node.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "gui/account/notices.h"
#include "gui/kit/cardwidgets.h"
#include "gui/kit/dialogs.h"
#include "gui/home/home.h"
#include "gui/kit/palette.h"
#include "gui/model/model.h"
#include "gui/kit/regions.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/styles.h"
#include "gui/kit/widgets.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

// The order here is the order of the chips, whatever order the nodes come in. The values are
// compared with the region table's continent codes and stored in m.nodeFilter, so a changed value
// must change there too. "all" stays first because allNodes puts the tag chips right behind it.
const std::vector<choice>& continentChoices() {
  static const std::vector<choice> list = {
      {"all", "全部", ""}, {"asia", "亚洲", ""},  {"me", "中东", ""},   {"eu", "欧洲", ""},
      {"na", "北美洲", ""}, {"sa", "南美洲", ""}, {"oc", "大洋洲", ""}, {"af", "非洲", ""},
  };
  return list;
}

namespace {

using namespace std::chrono_literals;

// Serves both as the list's row pitch and as the height a node row sets on itself. The two must
// agree, or rows overlap or leave gaps: row 100 starts at 100 * 56 = 5600.
constexpr float kRowHeight = 56;
// A favourites check row and the gap below it.
constexpr float kFavRowHeight = 48, kFavPitch = kFavRowHeight + 2;

// A name can be in the map with false, because unchecking keeps the entry, so being present is not
// enough. find leaves the map as it is, where operator[] would add an entry for each name drawn.
bool isFavorite(const Model& m, const std::string& name) {
  auto it = m.Favorites.find(name);
  return it != m.Favorites.end() && it->second;
}

// A node without a result yet gets a default latency, which counts as not probing, so rows need no
// separate case for it.
latency latencyOf(const Model& m, const std::string& name) {
  auto it = m.conn.latencies.find(name);
  return it == m.conn.latencies.end() ? latency{} : it->second;
}

// The continent of a node; empty for a code the region table does not know.
std::string continentOf(const Server& s) {
  // Case and surrounding spaces in the code do not matter: " jp " still gives "asia". A node with
  // an empty result adds no continent chip and is listed only while the continent filter is "all".
  auto [r, known] = regionOf(s.ISO);
  return known ? r.cont : std::string();
}

void nodeTabButton(ui::Context& ctx, Model& m, const std::string& tab, const std::string& label) {
  // The model starts with an empty tab name, which counts as "all", so the first tab is marked
  // active before any click.
  std::string current = m.nodeTab.empty() ? "all" : m.nodeTab;
  bool active = current == tab;
  std::string key = "tab-" + tab;
  bool hot = ctx.Hovered(key);
  // The underline is there in both states, clear when inactive, so switching tabs does not shift
  // the label. The bottom margin of -1 lets it cover the strip's 1 pixel border. The favourites
  // tab has no right margin because the row around it already puts a gap of 12 before the latency
  // button.
  ctx.Key(key)
      .Row([&] {
        ctx.Text(label)
            .FontSize(16)
            .Weight(active ? bw(700, 600) : bw(600, 500))
            .TextColor(active || hot ? textColor : mutedColor)
            .NoWrap();
      })
      .Height(44)
      .Padding(0, 2)
      .Margin(0, tab == "fav" ? 0 : 24, -1, 0)
      .Center()
      .NoShrink()
      .BorderBottom(3, active ? tabAccent : clearColor)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Tab)
      .Checked(active)
      .Label(label)
      .OnClick([&m, tab] { m.nodeTab = tab; });
}

void latencyButton(ui::Context& ctx, Model& m) {
  bool hot = ctx.Hovered("test-all");
  // The probe covers the nodes of the current tab and ignores the chips: with a tag chip picked on
  // the "all" tab, nodes without that tag are probed too.
  ctx.Key("test-all")
      .Row([&] {
        lineIcon(ctx, &icon("speed"), 16, accentColor);
        ctx.Text("测试延迟").FontSize(14).Weight(500).TextColor(accentColor).NoWrap();
      })
      .Height(32)
      .Padding(0, 12)
      .Gap(6)
      .Radius(9)
      .AlignItems(ui::Align::Center)
      .NoShrink()
      .Background(hot ? accentSoftBg : clearColor)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label("测试延迟")
      .OnClick([&m] { m.probeTab(); });
}

// The placeholder of an empty node list: true when it drew.
bool nodeEmpty(ui::Context& ctx, Model& m) {
  // Nodes already listed win over an error, so a failed reload leaves the rows on screen.
  if (!m.Servers.empty()) return false;
  // An error counts only while there is no user. A retry clears appErr, which brings the spinner
  // back and removes the button until the request ends.
  if (!m.User && !m.appErr.empty()) {
    errorState(m, ctx, m.appErr, [&m] { m.retryAppData(); }).Padding(48, 0);
    return true;
  }
  ctx.Column([&] {
        // A user without servers means the data has arrived and is empty; no user means it is
        // still on its way, hence the spinner.
        if (m.User) {
          ctx.Text("暂无可用节点").FontSize(13).TextColor(mutedColor);
        } else {
          ctx.Spinner().Size(22, 22).TextColor(accentColor).Label("加载中").Role(ui::Role::Status);
          ctx.Text("正在获取节点…").FontSize(13).TextColor(mutedColor);
        }
      })
      .AlignSelf(ui::Align::Stretch)
      .AlignItems(ui::Align::Center)
      .Justify(ui::Justify::Center)
      .Padding(48, 0)
      .Gap(10);
  return true;
}

void chip(ui::Context& ctx, const std::string& value, const std::string& label, bool selected, ui::Role role,
          Action onClick) {
  // Tag chips pass their value with "tag-" in front, so a tag called "eu" gets the key
  // "chip-tag-eu" and cannot clash with the continent's "chip-eu".
  std::string key = "chip-" + value;
  bool hot = ctx.Hovered(key);
  ctx.Key(key)
      .Row([&] {
        ctx.Text(label)
            .FontSize(14)
            .Weight(selected ? bw(600, 500) : 400)
            .TextColor(selected ? accentColor : mutedColor)
            .NoWrap();
      })
      .Height(32)
      .Padding(0, 12)
      .Radius(9)
      .Gap(4)
      .AlignItems(ui::Align::Center)
      .NoShrink()
      .Background(selected ? accentSoftBg : hot ? surfaceBg : clearColor)
      .Cursor(ui::Cursor::Hand)
      .Role(role)
      .Checked(selected)
      .Label(label)
      .OnClick(std::move(onClick));
}

// One node row, in a key scope of the node's name so hover, press and the probe pulse stay with the
// node while the list scrolls or changes.
void nodeRow(ui::Context& ctx, Model& m, const Server& s) {
  ctx.Scope(s.Name, [&] {
    bool selected = s.Name == m.Selected;
    bool hot = ctx.Hovered("node");
    latency l = latencyOf(m, s.Name);
    ctx.Key("node")
        .Row([&] {
          // The pick area and the probe button are siblings, so pressing the button does not also
          // select the node. Basis 0 and minimum width 0 let a long name shrink to an ellipsis
          // instead of pushing the latency out. The handlers copy the name because s points into
          // m.Servers, which may be replaced before a click arrives.
          ctx.Key("pick")
              .Row([&] {
                flagRect(ctx, s.ISO);
                ctx.Column([&] {
                     ctx.Text(s.Name)
                         .FontSize(14)
                         .Weight(selected ? bw(600, 500) : 500)
                         .TextColor(textColor)
                         .Ellipsis();
                   })
                    .Grow()
                    .MinWidth(0)
                    .Gap(2);
              })
              .Grow()
              .Basis(0)
              .MinWidth(0)
              .AlignSelf(ui::Align::Stretch)
              .Gap(12)
              .AlignItems(ui::Align::Center)
              .Cursor(ui::Cursor::Hand)
              .Role(ui::Role::Button)
              .Label("选择节点 " + s.Name)
              .OnClick([&m, name = s.Name] { m.choose(name); });
          auto [text, color] = latencyText(l);
          ctx.Text(text)
              .FontSize(13)
              .Weight(500)
              .TextColor(color)
              .MinWidth(60)
              .AlignText(ui::TextAlign::End)
              .NoWrap();
          // The loop value runs from 0 to 1 and is mapped to an opacity of 0.5 to 1, so the icon
          // never vanishes: 0.4 gives 0.7. Once the probe lands the opacity is 1 again.
          float fade = l.probing ? 0.5f + 0.5f * ctx.Loop("pulse", 1s, ui::Easing::EaseInOut) : 1;
          iconButton(ctx, style::probeButton(), "test", &icon("test"), "测速 " + s.Name, fade,
                     [&m, name = s.Name] { m.probe(name); })
              .Tooltip("单独测速");
        })
        .Height(kRowHeight)
        .NoShrink()
        .Padding(0, 6, 0, 12)
        .Radius(12)
        .Gap(12)
        .AlignItems(ui::Align::Center)
        .Background(selected ? surfaceBg : hot ? withAlpha(surfaceBg, 153) : clearColor);
  });
}

// The scrolling rows under the chips or the favourites header: only the rows in view are built.
void nodeRows(ui::Context& ctx, Model& m, const std::vector<const Server*>& rows) {
  // The pointers lead into m.Servers, which must not change while the frame is being built. The
  // bottom padding counts towards the scroll extent, so at the end the last row stops 16 above the
  // edge.
  ctx.Key("node-list")
      .List(int(rows.size()), kRowHeight, [&](int i) { nodeRow(ctx, m, *rows[size_t(i)]); })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .PaddingBottom(16);
}

// Works in two passes over the servers: the first gathers the continents and tags that get chips,
// the second picks the rows. The chips come from the unfiltered list, so choosing one does not
// make others disappear.
void allNodes(ui::Context& ctx, Model& m) {
  if (nodeEmpty(ctx, m)) return;
  // "all" is seeded so that its chip is drawn even when no node has a known continent.
  std::set<std::string, std::less<>> continents{"all"};
  std::vector<std::string> tags;
  // The set answers whether a tag was seen; the vector keeps the order of first appearance, which
  // is the order of the chips.
  std::set<std::string, std::less<>> seenTags;
  std::vector<std::string> contOf(m.Servers.size());  // looked up once a frame, read by the filter
  for (size_t i = 0; i < m.Servers.size(); i++) {
    const Server& s = m.Servers[i];
    // Dedicated lines are skipped before they can add a continent or tag, and again in the row
    // pass, so no chip stands for a node this tab does not list.
    if (s.Dedi) continue;
    contOf[i] = continentOf(s);
    if (!contOf[i].empty() && !continents.contains(contOf[i])) continents.insert(contOf[i]);
    for (const auto& t : s.Tags) {
      if (!seenTags.contains(t)) {
        seenTags.insert(t);
        tags.push_back(t);
      }
    }
  }
  std::vector<std::string> picked;  // selected tags that some node still carries, in tag order
  // Going through the tags present, not through m.nodeTags, drops remembered tags that no node
  // here carries. With {"gone": true, "IEPL": false} picked is empty, and all nodes are listed.
  for (const auto& t : tags) {
    auto it = m.nodeTags.find(t);
    if (it != m.nodeTags.end() && it->second) picked.push_back(t);
  }
  // Unlike the tags, the continent is not checked against the nodes. If "eu" is chosen and the
  // last European node goes, its chip disappears, the filter stays and the list is empty until
  // another chip is clicked.
  std::string filter = m.nodeFilter.empty() ? "all" : m.nodeFilter;

  // One line that scrolls sideways, so the rows below keep their place however many chips there are.
  ctx.Key("chips")
      .HScroll([&] {
        for (const choice& c : continentChoices()) {
          if (!continents.contains(c.value)) continue;
          if (c.value == "all") {
            // Checked only when neither a continent nor a tag narrows the list; a click resets
            // both.
            chip(ctx, "all", c.label, filter == "all" && picked.empty(), ui::Role::RadioButton, [&m] {
              m.nodeFilter = "all";
              m.nodeTags.clear();
            });
            for (const auto& t : tags) {
              auto it = m.nodeTags.find(t);
              bool on = it != m.nodeTags.end() && it->second;
              // The handler acts on the state that was drawn. Deselecting erases the entry, so the
              // map does not collect false values.
              chip(ctx, "tag-" + t, t, on, ui::Role::CheckBox, [&m, t, on] {
                if (on) {
                  m.nodeTags.erase(t);
                } else {
                  m.nodeTags[t] = true;
                }
              });
            }
            continue;
          }
          // Choosing a continent replaces the previous one and leaves the tags alone, so the two
          // filters combine.
          chip(ctx, c.value, c.label, filter == c.value, ui::Role::RadioButton,
               [&m, value = c.value] { m.nodeFilter = value; });
        }
      })
      .Margin(20, 0, 6, 0)
      .Gap(4)
      .NoShrink()
      .Label("节点分类");

  std::vector<const Server*> rows;
  for (size_t i = 0; i < m.Servers.size(); i++) {
    const Server& s = m.Servers[i];
    if (s.Dedi) continue;
    if (filter != "all" && contOf[i] != filter) continue;
    // A node must carry all picked tags: with "IEPL" and "原生" picked, a node with just "IEPL" is
    // left out. With nothing picked all_of is true, and the continent alone decides.
    bool all = std::all_of(picked.begin(), picked.end(), [&](const std::string& t) {
      return std::find(s.Tags.begin(), s.Tags.end(), t) != s.Tags.end();
    });
    if (all) rows.push_back(&s);
  }
  if (rows.empty()) {
    // As soon as a tag is picked the message speaks of the tags, even if it is the continent that
    // leaves no rows.
    ctx.Text(picked.empty() ? "这个地区暂时没有节点" : "没有同时属于所选分组的节点")
        .FontSize(13)
        .TextColor(mutedColor)
        .Margin(12, 4, 0, 4);
    return;
  }
  nodeRows(ctx, m, rows);
}

void favNodes(ui::Context& ctx, Model& m) {
  if (nodeEmpty(ctx, m)) return;
  // Walking the servers gives list order, includes dedicated lines and leaves out favourites whose
  // node is gone. The chips' filters play no part here.
  std::vector<const Server*> favs;
  for (const auto& s : m.Servers) {
    if (isFavorite(m, s.Name)) favs.push_back(&s);
  }
  ctx.Key("fav-head")
      .Row([&] {
        ctx.Row([&] {
             ctx.Text("收藏节点").FontSize(16).Weight(bw(700, 600)).TextColor(textColor).NoWrap();
             ctx.Text("常用的节点放在这里，一点就连").FontSize(12).TextColor(mutedColor).Ellipsis();
           })
            .Gap(10)
            .AlignItems(ui::Align::Baseline)
            .MinWidth(0);
        ctx.Spacer();
        // Without favourites the empty card below offers its own button to the same dialog, so
        // this one is hidden.
        if (!favs.empty()) softButton(ctx, "编辑", nullptr, [&m] { m.favOpen = true; }).NoShrink();
      })
      .Margin(18, 4, 6, 4)
      .MinHeight(30)
      .Gap(8)
      .AlignItems(ui::Align::Center)
      .NoShrink();
  if (!favs.empty()) {
    nodeRows(ctx, m, favs);
    return;
  }
  ctx.Key("fav-empty")
      .Row([&] {
        ctx.Column([&] {
             ctx.Text("还没有收藏节点").FontSize(14).Weight(bw(600, 500)).TextColor(textColor);
             ctx.Text("把常用的几个节点加进来，下次不用再翻列表").FontSize(12).TextColor(mutedColor);
           })
            .Grow()
            .MinWidth(0)
            .Gap(4);
        softButton(ctx, "添加", nullptr, [&m] { m.favOpen = true; }).Height(36).Padding(0, 14).NoShrink();
      })
      .Padding(20)
      .Radius(14)
      .Border(1, borderColor)
      .AlignItems(ui::Align::Center)
      .Gap(16);
}

void favCheckRow(ui::Context& ctx, Model& m, const Server& s) {
  bool checked = isFavorite(m, s.Name);
  std::string key = "fav-" + s.Name;
  bool hot = ctx.Hovered(key);
  auto [lat, latColor] = latencyText(latencyOf(m, s.Name));
  ctx.Key(key)
      .Row([&] {
        flagRect(ctx, s.ISO);
        ctx.Row([&] {
             ctx.Text(s.Name).FontSize(14).Weight(500).TextColor(textColor).Ellipsis();
             // A node without latency text gets no element, which avoids a stray gap after the
             // name.
             if (!lat.empty()) ctx.Text(lat).FontSize(12).TextColor(mutedColor).NoWrap();
           })
            .Grow()
            .MinWidth(0)
            .Gap(8)
            .AlignItems(ui::Align::Baseline);
        checkSquare(ctx, checked, pageBg);
      })
      .Height(kFavRowHeight)
      .NoShrink()
      .Padding(0, 10)
      .Radius(10)
      .Gap(12)
      .AlignItems(ui::Align::Center)
      .Background(checked ? accentSoftBg : hot ? surfaceBg : clearColor)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::CheckBox)
      .Checked(checked)
      .Label(s.Name)
      .OnClick([&m, name = s.Name, checked] {
        // Unchecking stores false instead of erasing. The model must change before settings() is
        // called, since that gathers what is saved; the saved list leaves false entries out but
        // keeps favourites whose node is currently missing.
        m.Favorites[name] = !checked;
        m.B->SaveSettings(m.settings());
      });
}

}  // namespace

void nodeColumn(ui::Context& ctx, Model& m) {
  ctx.Key("nodes")
      .Column([&] {
        noticeStrip(ctx, m);
        ctx.Row([&] {
             nodeTabButton(ctx, m, "all", "全部节点");
             nodeTabButton(ctx, m, "dedi", "独享 IP");
             ctx.Spacer();
             ctx.Row([&] {
                  nodeTabButton(ctx, m, "fav", "收藏");
                  latencyButton(ctx, m);
                })
                 .Gap(12)
                 .AlignItems(ui::Align::Center);
           })
            .NoShrink()
            .AlignItems(ui::Align::Center)
            .BorderBottom(1, borderColor)
            .Role(ui::Role::TabList);
        // The node tabs scroll their own rows; everything above them stays put.
        if (m.nodeTab == "fav") {
          favNodes(ctx, m);
        } else if (m.nodeTab == "dedi") {
          // The dedicated tab scrolls one column built as a whole, not a list of fixed-height
          // rows.
          ctx.Key("node-list").Scroll([&] { ctx.Column([&] { dediNodes(ctx, m); }); }).Grow().AlignSelf(ui::Align::Stretch).PaddingBottom(16);
        } else {
          // Takes the empty tab name as well as "all", matching how the tab buttons read it.
          allNodes(ctx, m);
        }
      })
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .MinHeight(0)  // the list's extent must not become the column's minimum
      .AlignSelf(ui::Align::Stretch)
      .Padding(24, 20, 0, 24)
      .Role(ui::Role::Group)
      .Label("节点");
}

void favDialog(ui::Context& ctx, Model& m) {
  // Shared by the dialog frame, the close button and the done button. Each toggle has already been
  // saved, so closing only hides the dialog and there is nothing to confirm or undo.
  Action close = [&m] { m.favOpen = false; };
  int count = 0;
  // Counts over the servers, not over m.Favorites, so a favourite whose node is gone does not
  // count: with just such a name marked, the title offers to add and the count is 0. Each match
  // adds true as 1.
  for (const auto& s : m.Servers) count += isFavorite(m, s.Name);
  modal(ctx, "fav", close, 460, 600, [&] {
    ctx.Row([&] {
         ctx.Text(count == 0 ? "添加收藏节点" : "编辑收藏节点")
             .FontSize(18)
             .Weight(bw(600, 500))
             .TextColor(textColor)
             .Grow();
         ctx.Text(internal::Sprintf("已选 %d 个", count)).FontSize(13).TextColor(mutedColor).NoWrap();
         closeButton(ctx, close);
       })
        .Gap(10)
        .AlignItems(ui::Align::Center)
        .Padding(0, 4)
        .NoShrink();
    // Only the rows in view are built; each is keyed by its node, so hover follows the node.
    ctx.Key("fav-list")
        .List(int(m.Servers.size()), kFavPitch, [&](int i) { favCheckRow(ctx, m, m.Servers[size_t(i)]); })
        .Grow()
        .MinHeight(0)
        .AlignSelf(ui::Align::Stretch);
    bool hot = ctx.Hovered("fav-done");
    ctx.Key("fav-done")
        .Row([&] { ctx.Text("完成").FontSize(14).Weight(500).TextColor(Color::Hex(0xFFFFFF)).NoWrap(); })
        .Height(40)
        .Radius(10)
        .Background(hot ? primaryHoverBg : primaryBg)
        .Center()
        .NoShrink()
        .Cursor(ui::Cursor::Hand)
        .Role(ui::Role::Button)
        .Label("完成")
        .OnClick(close);
  });
}

}  // namespace gui
