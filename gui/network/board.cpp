// Pieces of the unlock board screen.
#include "gui/network/board.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/tables.h"
#include "gui/model/model.h"
#include "gui/network/monitor.h"
#include "gui/network/vocab.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

namespace {

// Line heights are factors of the font size: 24 × 1.25 gives a title line of 30.
struct titleLook {
  float size = 24, lineHeight = 1.25f;
  int weight = 800;
};
constexpr titleLook title{};

// The board's metrics, named once.
struct boardLook {
  float padTop = 18, padSide = 24, gap = 14, listBottom = 18;
  float headGap = 12, headTextGap = 4, stampGap = 8, small = 12;
  float sumPadTop = 10, sumPadRight = 18, sumPadBottom = 10, sumPadLeft = 12, sumGap = 18, sumRadius = 18;
  float ring = 60, countText = 24, countLine = 1.1f;
  float shadowY = 4, shadowBlur = 18;
  float segPad = 4, segGap = 2, segRadius = 14, segShadowY = 2, segShadowBlur = 8, segHeight = 32, segPadX = 16,
        segItemRadius = 10, segPickShadowY = 3, segPickShadowBlur = 10, segText = 14;
  float gridGap = 10;
  float colPadTop = 12, colPad = 8, colGap = 6, colRadius = 16, colName = 16, badgePadY = 1, badgePadX = 6,
        badgeRadius = 6, countBig = 22, countSmall = 13;
  float barTop = 4, barSide = 4, barBottom = 2, barHeight = 5, barGap = 4, barRadius = 3;
  float catGap = 1, catHeadGap = 8, rowGapX = 8, rowGapY = 1;
  float itemRadius = 8, itemHeight = 30, itemPadX = 6, itemGap = 8, itemLogo = 18, itemName = 13, tick = 18,
        tickRadius = 9, tickIcon = 11;
  // rateLine is written as 17 / 12 so that text of size 12 gets a line of 17.
  float hoursPadTop = 2, hoursPadSide = 8, hoursPadBottom = 9, hoursGap = 6, hourHeight = 14, hourGap = 2,
        hourRadius = 2, rateLine = 17.0f / 12;
  float shotsHeight = 26, shotsPadX = 10, shotsRadius = 7;
  float logoRadius = 5, logoPlateInset = 4;
};
constexpr boardLook look{};

bool sameLetters(std::string_view a, std::string_view b) {
  // Sizes are compared first because this form of std::equal reads b for as many characters as a
  // has. The casts matter as well: std::tolower is undefined for a negative char, which the bytes
  // of a UTF-8 text can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The shown time of the snapshot: its own when it has one, else when it arrived.
Time snapshotTime(const unlockState& u) {
  // u.at serves a snapshot without a positive TS and also the case without a snapshot; the result
  // can then be the zero Time, which unlockHead checks for.
  if (u.data && u.data->TS > 0) return unixTime(u.data->TS);
  return u.at;
}

std::vector<const account::UnlockCell*> cellsOf(const account::UnlockRegion& r, std::string_view cat) {
  // The pointers refer into r.Cells, so they hold just as long as that snapshot stays in place;
  // unlockColumn uses them within one draw. An empty cat keeps each cell, and a category is
  // compared after catOf, not in its raw form.
  std::vector<const account::UnlockCell*> out;
  for (const auto& c : r.Cells)
    if (cat.empty() || catOf(c.Category) == cat) out.push_back(&c);
  return out;
}

int64_t okOf(const std::vector<const account::UnlockCell*>& cells) {
  return std::count_if(cells.begin(), cells.end(), [](const account::UnlockCell* c) { return c->State == "ok"; });
}

// The byte length of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t sequenceLength(unsigned char c) {
  // A continuation byte falls through to 1 as well, so the loops that add this length move on
  // whatever they meet and cannot hang on broken text.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

ui::Element& unlockTitle(ui::Context& ctx) {
  static const gradientStop stops[] = {
      {Color::Hex(0x3B6CF6), 0}, {Color::Hex(0x8B5CF6), 0.55}, {Color::Hex(0xD946A8), 1}};
  constexpr std::string_view name = "AI·流媒体可用状态";
  // Has to be changed together with name. Character j is coloured at (j + 0.5) / 10, the middle of
  // its share: 0.05 for the first, 0.95 for the last.
  constexpr int count = 10;  // its code points
  return ctx.Key("unlock-title")
      .Paragraph([&] {
        ctx.Run("各地区 ").TextColor(textColor);
        int j = 0;
        for (size_t i = 0; i < name.size(); j++) {
          size_t n = std::min(sequenceLength(static_cast<unsigned char>(name[i])), name.size() - i);
          ctx.Run(std::string(name.substr(i, n))).TextColor(gradientAt(stops, (j + 0.5) / count));
          i += n;
        }
      })
      .FontSize(title.size)
      .Weight(title.weight)
      .LineHeight(title.lineHeight)
      .NoWrap();
}

std::vector<std::string_view> codePoints(std::string_view text) {
  // The pieces are views into text, not copies, so the caller's text must outlive them.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    // The length promised by the first byte is cut to what is left, so a sequence broken off at
    // the end becomes a shorter last piece.
    size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

int64_t ringPercent(int64_t ok, int64_t total) {
  // Guards the division and gives 0 for an empty board. With 2 of 3 the formula below gives (400 +
  // 3) / 6 = 67; with 199 of 200 it gives 40000 / 400 = 100, so a full percentage does not prove
  // that nothing failed.
  if (total <= 0 || ok <= 0) return 0;
  // Whole numbers only: (200 ok + total) / 2 total is ok × 100 / total with halves rounded up.
  return (ok * 200 + total) / (total * 2);
}

std::optional<std::string> routeTag(const account::UnlockRegion& region, const account::UnlockCell& cell) {
  // The comparison ignores case, so "us" in a region with the country "US" earns no tag.
  if (cell.Region.empty() || sameLetters(cell.Region, region.Country)) return std::nullopt;
  return cell.Region;
}

std::string boardStamp(Time t) {
  using namespace std::chrono;
  // Adding the offset to the UTC time gives a time whose calendar fields read as the board's local
  // ones. With an offset of 28800 seconds, 31 January 23:30 UTC prints as "02-01 07:30". Seconds
  // are cut, not rounded.
  auto local = floor<minutes>(t) + seconds(boardZone.offsetSeconds);
  auto day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss clock{local - day};
  return internal::Sprintf("%02d-%02d %02d:%02d", int64_t(unsigned(date.month())), int64_t(unsigned(date.day())),
                           int64_t(clock.hours().count()), int64_t(clock.minutes().count()));
}

// A minimum width of 0 lets a grid cell become narrower than its content, so long names are
// shortened instead of widening their column.
void topCell(ui::Context& ctx, ui::FnRef<void()> children) { ctx.Box(children).MinWidth(0); }

int dayColumns(size_t n) {
  if (n <= 2) return 2;
  if (n == 3) return 3;
  return 4;
}

ui::Element& unlockName(ui::Context& ctx, const account::UnlockCell& cell, float size) {
  // The basis of 0 with growth gives the name the space that the logo, tag and state leave over;
  // the ellipsis takes effect because the text may shrink below its own width.
  return ctx.Text(cell.Name)
      .FontSize(size)
      .TextColor(textColor)
      .NoWrap()
      .Ellipsis()
      .Grow()
      .Shrink(1)
      .Basis(0)
      .MinWidth(0);
}

std::string unlockRowKey(const account::UnlockRegion& region, const account::UnlockCell& cell) {
  // The same cell ID may occur in several regions, so the region's key goes in front. The result
  // is more than an element key: unlock.open and unlock.day hold it to name the opened row and the
  // row of the dialog.
  return region.Key + "|" + cell.ID;
}

void unlockLogo(ui::Context& ctx, Model& m, float size, const account::UnlockCell& cell) {
  ui::Bitmap logo = m.unlockIcon(cell.ID);
  if (!logo.Empty()) {
    bool dark = darkLook;
    // In the dark look the picture leaves a rim of the plate around it: at size 18 it is 14 wide,
    // centred with 2 on each side.
    float inner = dark ? size - look.logoPlateInset : size;
    ctx.Box([&] { ctx.Picture(logo).Fit(ui::Fit::Cover).Size(inner, inner); })
        .Size(size, size)
        .Radius(look.logoRadius)
        .Clip()
        .NoShrink()
        .Center()
        .Background(dark ? unlockColors().logoPlate : clearColor);
    return;
  }
  // Without a picture the tile shows the name's first character; a name that is empty or blank
  // gives "?".
  std::string_view name = cell.Name;
  size_t a = name.find_first_not_of(" \t\r\n");
  std::string initial = "?";
  if (a != std::string_view::npos) {
    // A whole code point is taken, since the first byte of a Chinese name alone would be invalid
    // UTF-8. Upper-casing is limited to one-byte characters, as std::toupper works on single
    // bytes.
    initial = std::string(codePoints(name.substr(a)).front());
    if (initial.size() == 1) initial[0] = char(std::toupper(static_cast<unsigned char>(initial[0])));
  }
  ctx.Box([&] { ctx.Text(initial).FontSize(look.small).Weight(bw(600, 500)).TextColor(mutedColor).NoWrap(); })
      .Size(size, size)
      .Radius(look.logoRadius)
      .Background(surfaceBg)
      .Center()
      .NoShrink();
}

void unlockPage(ui::Context& ctx, Model& m) {
  auto& u = m.nodes.unlock;
  // Drawing the page starts the polling. A set err blocks this, so that redraws after a failure do
  // not start it again by themselves; the retry action in unlockBody is the way on.
  if (!u.polling && u.err.empty()) m.pollUnlock();
  unlockPalette p = unlockColors();
  netShell(ctx, m, [&] { unlockBody(ctx, m, p); });
}

void unlockBody(ui::Context& ctx, Model& m, const unlockPalette& p) {
  auto& u = m.nodes.unlock;
  ctx.Key("page-unlock")
      .Column([&] {
        // An error takes the whole page only while there is no snapshot. Once there is one, the
        // board stays visible and a failed refresh shows as the stale note in unlockHead.
        if (!u.data) {
          if (!u.err.empty()) errorState(m, ctx, u.err, [&m] { m.retryUnlock(); });
          else loadingState(ctx);
          return;
        }
        if (u.data->Regions.empty()) {
          emptyBlock(ctx, "还没有检测数据", "");
          return;
        }
        unlockHead(ctx, m, p);
        unlockTabs(ctx, m, p);
        pageScroll(ctx.Key("unlock-list").Scroll([&] {
          ctx.Column([&] {
               if (u.view == "browser") unlockBrowserView(ctx, m, p);
               else unlockGrid(ctx, m, p);
             })
              .PaddingBottom(look.listBottom);
        }))
            .Grow()
            .Basis(0);
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .MinHeight(0)
      .Padding(look.padTop, look.padSide, 0, look.padSide)
      .Gap(look.gap)
      .Gradient(135, {{0, p.bgFrom}, {0.55f, p.bgMid}, {1, p.bgTo}});
  // Dialogs after the board, so that they lie above it; the zoom last, above the dialog.
  if (u.data && !u.day.empty()) unlockDay(ctx, m, p);
  if (u.data && u.zoom) unlockZoom(ctx, m);
}

void unlockHead(ui::Context& ctx, Model& m, const unlockPalette& p) {
  auto& u = m.nodes.unlock;
  // unlockBody returns early without data, so the dereference holds; another caller would have to
  // check first.
  const auto& d = *u.data;
  ctx.Key("unlock-head")
      .Row([&] {
        ctx.Column([&] {
             unlockTitle(ctx);
             Time at = snapshotTime(u);
             if (at == Time{}) return;
             int64_t every = d.Display.RefreshSecs > 0 ? d.Display.RefreshSecs : 60;
             ctx.Key("unlock-stamp")
                 .Row([&] {
                   ctx.Text(boardStamp(at) + " 快照 · 每 " + std::to_string(every) + " 秒刷新")
                       .FontSize(look.small)
                       .TextColor(mutedColor)
                       .Tabular()
                       .NoWrap();
                   // The age is measured from the snapshot's time, so it says how old the data is
                   // and not when the refresh failed.
                   if (u.stale) {
                     ctx.Key("unlock-stale")
                         .Text("刷新失败，这是 " + agoWords(m.now() - at) + "的数据")
                         .FontSize(look.small)
                         .Weight(500)
                         .TextColor(warnColor)
                         .NoWrap();
                   }
                 })
                 .Gap(look.stampGap)
                 .AlignItems(ui::Align::Center);
           })
            .Grow()
            .MinWidth(0)
            .Gap(look.headTextGap);
        // The sums run over all regions and categories and do not follow the chosen tab; the
        // column heads do that.
        int64_t total = 0, ok = 0;
        for (const auto& r : d.Regions) {
          total += int64_t(r.Cells.size());
          ok += okCount(r.Cells);
        }
        if (total == 0) return;
        int64_t bad = total - ok, percent = ringPercent(ok, total);
        std::string pct = std::to_string(percent) + "%";
        ctx.Key("unlock-sum")
            .Row([&] {
              // One bad cell is enough to turn the ring from the "ok" colour to the "partial" one,
              // even if the rounded percentage reads 100.
              Color arc = stateInk(d, bad == 0 ? "ok" : "partial").first;
              ctx.Key("unlock-ring")
                  .Box([&] {
                    // ringSVG can return null; the percentage is then shown without its ring. The
                    // ring is drawn first so that the text lies on top.
                    if (const SvgPicture* ring = ringSVG(percent, arc, borderColor))
                      ctx.Picture(ring->drawable()).Size(look.ring, look.ring).Top(0).Left(0);
                    ctx.Text(pct).FontSize(look.small).Weight(bw(600, 500)).TextColor(textColor).Tabular().NoWrap();
                  })
                  .Size(look.ring, look.ring)
                  .NoShrink()
                  .Center()
                  .Role(ui::Role::Image)
                  .Label("可用 " + pct);
              auto count = [&](std::string_view key, int64_t n, Color ink, std::string_view label) {
                ctx.Key(std::string(key))
                    .Column([&] {
                      ctx.Text(std::to_string(n))
                          .FontSize(look.countText)
                          .Weight(fw(800))
                          .LineHeight(look.countLine)
                          .TextColor(ink)
                          .Tabular()
                          .NoWrap();
                      ctx.Text(std::string(label)).FontSize(look.small).TextColor(mutedColor).NoWrap();
                    });
              };
              count("unlock-ok", ok, p.goodInk, "可用");
              count("unlock-bad", bad, bad == 0 ? mutedColor : p.badInk, "不可用");
            })
            .Padding(look.sumPadTop, look.sumPadRight, look.sumPadBottom, look.sumPadLeft)
            .Gap(look.sumGap)
            .Radius(look.sumRadius)
            .Background(cardBg)
            .Shadow(0, look.shadowY, look.shadowBlur, 0, p.cardShadow)
            .AlignItems(ui::Align::Center)
            .NoShrink();
      })
      .AlignItems(ui::Align::Center)
      .Gap(look.headGap)
      .NoShrink();
}

void unlockSegments(ui::Context& ctx, const unlockPalette& p, std::string_view key, std::span<const choice> choices,
                    std::string_view selected, Pick choose) {
  std::string k(key);
  ctx.Key(k)
      .Row([&] {
        for (const auto& c : choices) {
          // Tab keys join the strip's key and the value, "ut-ai" for example. The two strips need
          // different prefixes, because a region key could equal a view's value.
          std::string ck = k + "-" + c.value;
          bool on = c.value == selected;
          // The click handler copies choose and the value: choices points at arrays local to
          // unlockTabs, which are gone by the time of a click.
          auto& seg = ctx.Key(ck)
                          .Row([&] {
                            ctx.Text(c.label).FontSize(look.segText).Weight(500).NoWrap();
                          })
                          .Height(look.segHeight)
                          .Padding(0, look.segPadX)
                          .Radius(look.segItemRadius)
                          .Center()
                          .Cursor(ui::Cursor::Hand)
                          .Role(ui::Role::Tab)
                          .Label(c.label)
                          .Checked(on)
                          .OnClick([choose, v = c.value] { choose(v); });
          if (on) {
            seg.Gradient(135, {{0, Color::Hex(0x4F5BEA)}, {1, Color::Hex(0x0A84D0)}})
                .Shadow(0, look.segPickShadowY, look.segPickShadowBlur, 0, Color(40, 90, 220, 71))
                .TextColor(Color::Hex(0xFFFFFF));
          } else {
            seg.TextColor(p.segmentInk);
            if (ctx.Hovered(ck)) seg.Background(surfaceBg);
          }
        }
      })
      .Padding(look.segPad)
      .Gap(look.segGap)
      .Radius(look.segRadius)
      .Background(cardBg)
      .Border(1, borderColor)
      .AlignSelf(ui::Align::Start)
      .NoShrink()
      .Shadow(0, look.segShadowY, look.segShadowBlur, 0, Color(20, 30, 60, 15))
      .Role(ui::Role::TabList);
}

void unlockTabs(ui::Context& ctx, Model& m, const unlockPalette& p) {
  auto& u = m.nodes.unlock;
  // The values end up in unlock.view: "region" adds the second strip, "browser" switches
  // unlockBody to its own view, and the others go to unlockGrid.
  const choice views[] = {{"", "全部", ""},
                          {"ai", "AI", ""},
                          {"streaming", catLabel(*u.data, "streaming"), ""},
                          {"region", "按地区", ""},
                          {"browser", "浏览器实测", ""}};
  unlockSegments(ctx, p, "ut", views, u.view, [&m](const std::string& v) { m.nodes.unlock.view = v; });
  if (u.view != "region") return;
  std::vector<choice> regions;
  for (const auto& r : u.data->Regions) regions.push_back({r.Key, r.Name, ""});
  const account::UnlockRegion* picked = u.pickedRegion();
  unlockSegments(ctx, p, "urg", regions, picked ? picked->Key : "", [&m](const std::string& v) {
    auto& st = m.nodes.unlock;
    // A click on the stored region keeps its opened row. A change closes it, since open holds a
    // key that starts with the old region's.
    if (v == st.region) return;
    st.region = v;
    st.open.clear();
  });
}

void unlockGrid(ui::Context& ctx, Model& m, const unlockPalette& p) {
  auto& u = m.nodes.unlock;
  std::vector<const account::UnlockRegion*> shown;
  // Two layouts: one region whose cells spread over four columns, or one column per region with
  // its cells below each other.
  bool byRegion = u.view == "region";
  if (byRegion) {
    if (const auto* r = u.pickedRegion()) shown.push_back(r);
  } else {
    for (const auto& r : u.data->Regions) shown.push_back(&r);
  }
  if (shown.empty()) return;
  ctx.Key("unlock-grid")
      .Grid(int(shown.size()), [&] {
        for (const auto* r : shown) topCell(ctx, [&] { unlockColumn(ctx, m, p, *r, byRegion ? 4 : 1); });
      })
      .Gap(look.gridGap);
}

void unlockColumn(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region,
                  int columns) {
  auto& u = m.nodes.unlock;
  // The category filter applies here, so the count, the bar and the sections speak of the shown
  // cells. With an empty cat they cover the whole region.
  auto cells = cellsOf(region, u.cat());
  int64_t total = int64_t(cells.size()), ok = okOf(cells), bad = total - ok;
  ctx.Key("ucol-" + region.Key)
      .Column([&] {
        ctx.Row([&] {
             ctx.Text(region.Name)
                 .FontSize(look.colName)
                 .Weight(bw(700, 600))
                 .TextColor(textColor)
                 .NoWrap()
                 .Ellipsis()
                 .MinWidth(0);
             if (!region.Code.empty()) {
               ctx.Text(region.Code)
                   .FontSize(look.small)
                   .Weight(bw(600, 500))
                   .TextColor(p.badgeInk)
                   .Padding(look.badgePadY, look.badgePadX)
                   .Radius(look.badgeRadius)
                   .Background(p.badgeFill)
                   .NoWrap()
                   .NoShrink();
             }
             ctx.Spacer();
             ctx.Key("ucount-" + region.Key)
                 .Paragraph([&] {
                   ctx.Run(std::to_string(ok)).FontSize(look.countBig).Weight(800).TextColor(textColor);
                   ctx.Run("/" + std::to_string(total)).FontSize(look.countSmall).Weight(500).TextColor(mutedColor);
                 })
                 .Tabular()
                 .NoWrap()
                 .NoShrink();
           })
            .AlignItems(ui::Align::Center)
            .Gap(look.colGap);
        ctx.Key("ubar-" + region.Key)
            .Row([&] {
              // Growth by count from a basis of 0 splits the bar in proportion: 6 ok and 2 bad
              // share it 3 to 1. A region without cells gets one neutral part instead.
              auto part = [&](float grow, Color c) {
                ctx.Box().Grow(grow).Basis(0).AlignSelf(ui::Align::Stretch).Radius(look.barRadius).Background(c);
              };
              if (ok > 0) part(float(ok), p.goodInk);
              if (bad > 0) part(float(bad), p.badInk);
              if (total == 0) part(1, surfaceBg);
            })
            .Margin(look.barTop, look.barSide, look.barBottom, look.barSide)
            .Height(look.barHeight)
            .Gap(ok > 0 && bad > 0 ? look.barGap : 0);
        // Sections follow the order of unlockCats, and cells keep theirs within one. Under a
        // category filter one section at most is left, as the others come out empty.
        for (std::string_view cat : unlockCats) {
          std::vector<const account::UnlockCell*> section;
          for (const auto* c : cells)
            if (catOf(c->Category) == cat) section.push_back(c);
          if (section.empty()) continue;
          ctx.Key("ucat-" + region.Key + "-" + std::string(cat))
              .Column([&] {
                ctx.Row([&] {
                     ctx.Text(catLabel(*u.data, cat))
                         .FontSize(look.small)
                         .Weight(bw(600, 500))
                         .TextColor(textColor)
                         .NoWrap();
                     ctx.Text(internal::Sprintf("%d/%d", okOf(section), int64_t(section.size())))
                         .FontSize(look.small)
                         .TextColor(mutedColor)
                         .Tabular();
                     ctx.Box().Height(1).Grow().Background(borderColor);
                   })
                    .Gap(look.catHeadGap)
                    .AlignItems(ui::Align::Center);
                ctx.Grid(columns, [&] {
                     for (const auto* c : section) topCell(ctx, [&] { unlockItem(ctx, m, p, region, *c); });
                   })
                    .Gap(look.rowGapY, look.rowGapX);
              })
              .Gap(look.catGap);
        }
      })
      .MinWidth(0)
      .Padding(look.colPadTop, look.colPad, look.colPad, look.colPad)
      .Gap(look.colGap)
      .Radius(look.colRadius)
      .Background(cardBg)
      .Shadow(0, look.shadowY, look.shadowBlur, 0, p.cardShadow)
      .Label(region.Name);
}

void unlockItem(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region,
                const account::UnlockCell& cell) {
  auto& u = m.nodes.unlock;
  const auto& d = *u.data;
  std::string rowKey = unlockRowKey(region, cell);
  // The tick, the colours and the tint go by the state that stateOf returns, not by the raw
  // cell.State.
  std::string state = stateOf(d, cell.State);
  auto [ink, tint] = stateInk(d, state);
  std::string word = cellWord(d, cell);
  // Just one key is held in open, so opening a row folds the one that was open before.
  bool ok = state == "ok", expanded = u.open == rowKey;
  auto& item = ctx.Key("uit-" + rowKey).Column([&] {
    // The row has a key of its own inside the item, so hovering and clicking concern the row
    // alone; a click on the hours below does not fold them again.
    std::string button = "uib-" + rowKey;
    auto& row = ctx.Key(button)
                    .Row([&] {
                      unlockLogo(ctx, m, look.itemLogo, cell);
                      unlockName(ctx, cell, look.itemName);
                      if (auto tag = routeTag(region, cell)) {
                        ctx.Text(*tag)
                            .FontSize(look.small)
                            .Weight(500)
                            .TextColor(mutedColor)
                            .NoShrink()
                            .NoWrap()
                            .Tooltip("实际走 " + *tag + " 的线路");
                      }
                      if (ok) {
                        ctx.Box([&] { lineIcon(ctx, &icon("check"), look.tickIcon, ink); })
                            .Size(look.tick, look.tick)
                            .Radius(look.tickRadius)
                            .Background(tint)
                            .Center()
                            .NoShrink();
                      } else {
                        ctx.Text(word).FontSize(look.small).Weight(bw(600, 500)).TextColor(ink).NoWrap().NoShrink();
                      }
                    })
                    .Height(look.itemHeight)
                    .Padding(0, look.itemPadX)
                    .Gap(look.itemGap)
                    .Radius(look.itemRadius)
                    .AlignItems(ui::Align::Center)
                    .MinWidth(0)
                    .Cursor(ui::Cursor::Hand)
                    .Role(ui::Role::Button)
                    .Label(cell.Name + "：" + word + "，点开看 24 小时记录")
                    .Checked(expanded)
                    .OnClick([&m, rowKey] {
                      // The state is looked up through the model and rowKey is a copy, since the
                      // click comes after the locals of this draw are gone.
                      auto& st = m.nodes.unlock;
                      st.open = st.open == rowKey ? "" : rowKey;
                    });
    // Rows that are not ok already have the tint of the item behind them, which the hover colour
    // would cover.
    if (ok && ctx.Hovered(button)) row.Background(surfaceBg);
    if (expanded) unlockHours(ctx, m, p, rowKey, cell);
  });
  item.MinWidth(0).Radius(look.itemRadius);
  // The tint lies on the item and not on the row, so it also backs the opened hours.
  if (!ok) item.Background(tint);
}

void unlockHours(ui::Context& ctx, Model& m, const unlockPalette& p, const std::string& rowKey,
                 const account::UnlockCell& cell) {
  const auto& d = *m.nodes.unlock.data;
  // Used when the cell has no record; NoRate makes the rate read "—" instead of a figure that was
  // not measured.
  account::UnlockAvail none;
  none.NoRate = true;
  const account::UnlockAvail& a = cell.Avail ? *cell.Avail : none;
  ctx.Key("uhr-" + rowKey)
      .Column([&] {
        // One character per hour, oldest first, split by code point so that a mark of several
        // bytes stays whole.
        auto hours = codePoints(a.Hours);
        if (!hours.empty()) {
          size_t n = hours.size();
          ctx.Key("uhours-" + rowKey)
              .Row([&] {
                // The tooltips count back from the end: of 24 boxes the first says 24 hours ago,
                // the last 1. The number follows from the text's length, so a shorter history
                // counts from its own end too.
                for (size_t i = 0; i < n; i++) {
                  auto [hourWord, colour] = unlockHour(d, hours[i]);
                  ctx.Key("uh-" + rowKey + "-" + std::to_string(i))
                      .Box()
                      .Grow()
                      .Basis(0)
                      .AlignSelf(ui::Align::Stretch)
                      .Radius(look.hourRadius)
                      .Background(colour)
                      .Tooltip(std::to_string(n - i) + " 小时前：" + hourWord);
                }
              })
              .Height(look.hourHeight)
              .Gap(look.hourGap)
              .Role(ui::Role::Group)
              .Label("最近 24 小时，每格一小时");
          ctx.Row([&] {
            ctx.Text("24 小时前").FontSize(look.small).TextColor(mutedColor).Grow();
            ctx.Text("现在").FontSize(look.small).TextColor(mutedColor);
          });
        }
        ctx.Key("urate-" + rowKey)
            .Paragraph([&] {
              ctx.Run("24 小时可用率 ").TextColor(mutedColor);
              ctx.Run(a.NoRate ? std::string("—") : trimRate(a.Rate) + "%").Weight(700).TextColor(textColor);
              ctx.Run(" · 检测 " + trimRate(a.Probes) + " 次，失败 " + trimRate(a.Fail) + " 次").TextColor(mutedColor);
            })
            .FontSize(look.small)
            .LineHeight(look.rateLine);
        if (hasShots(cell)) {
          std::string key = "ushots-" + rowKey;
          // The click stores the row's key in unlock.day, and unlockBody opens the dialog for it
          // at the next draw.
          ctx.Key(key)
                        .Row([&] {
                          ctx.Text("浏览器复测截图 ›").FontSize(look.small).Weight(500).TextColor(p.linkInk).NoWrap();
                        })
                        .Height(look.shotsHeight)
                        .Padding(0, look.shotsPadX)
                        .Radius(look.shotsRadius)
                        .Border(1, borderColor)
                        .Background(ctx.Hovered(key) ? surfaceBg : cardBg)
                        .AlignItems(ui::Align::Center)
                        .AlignSelf(ui::Align::Start)
                        .Cursor(ui::Cursor::Hand)
                        .Role(ui::Role::Button)
                        .Label("浏览器复测截图 ›")
                        .OnClick([&m, rowKey] { m.nodes.unlock.day = rowKey; });
        }
      })
      .Padding(look.hoursPadTop, look.hoursPadSide, look.hoursPadBottom, look.hoursPadSide)
      .Gap(look.hoursGap);
}

}  // namespace gui
