// The unlock board's screenshot views: the browser view's cards, the tiles, the screenshots dialog of
// one service and the full-size overlay. Pictures come from the model's screenshot cache; a tile asks
// for its picture only while it is on screen, so a long view loads as it scrolls.
#include <string>
#include <string_view>

#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/model/model.h"
#include "gui/network/board.h"
#include "gui/network/vocab.h"

namespace gui {

namespace {

// Sizes and font figures shared by every view below through the one constant look. shotAspect is
// width over height: at the nominal width of 288 a picture is 340 high, taller than the 190 or 230
// of a tile, so the tile clips the rest. thumbPixels and fullPixels are the sizes asked of the
// picture cache, not layout sizes.
struct shotsLook {
  float gap = 14, note = 12, noteLine = 1.5f, small = 12;
  float regionPad = 14, regionGap = 12, regionRadius = 16, shadowY = 4, shadowBlur = 18, headGap = 8, regionName = 16,
        codePadY = 1, codePadX = 6, codeRadius = 4, gridGap = 10;
  float cardPad = 10, cardGap = 8, cardRadius = 12, logo = 20, cardName = 14, pillPadY = 2, pillPadX = 8,
        pillRadius = 999, tileGap = 8, cardTile = 190;
  float tileColumnGap = 4, thumbRadius = 8, thumbWidth = 288, shotAspect = 72.0f / 85;
  float dayWidth = 760, dayName = 16, dayRegion = 13, dayRule = 20, dayTitle = 13, dayTile = 230;
  float zoomPadTop = 12, zoomPadSide = 12, zoomPadBottom = 10, zoomGap = 10, zoomCaption = 15, spinner = 32;
  int thumbPixels = 400, fullPixels = 1200;
};
constexpr shotsLook look{};

}  // namespace

// Lists each region that has at least one screenshot, with one card for each service that has
// some. The board's data must already be loaded, since the pointer is followed unchecked.
void unlockBrowserView(ui::Context& ctx, Model& m, const unlockPalette& p) {
  const auto& d = *m.nodes.unlock.data;
  ctx.Key("unlock-browser")
      .Column([&] {
        ctx.Text("用真实浏览器经各地区的节点打开网站、实际操作一遍（比如给 AI 发一条消息，看有没有回复）留下的截图。"
                 "每个服务显示最近两次，点图片放大。")
            .FontSize(look.note)
            .LineHeight(look.noteLine)
            .TextColor(mutedColor);
        bool any = false;
        for (const auto& r : d.Regions) {
          // A first pass over the cells decides whether the region appears at all, so a region
          // without screenshots leaves no empty panel with only a heading.
          bool has = false;
          for (const auto& c : r.Cells) has = has || hasShots(c);
          if (!has) continue;
          any = true;
          ctx.Key("ubr-" + r.Key)
              .Column([&] {
                ctx.Row([&] {
                     ctx.Text(r.Name).FontSize(look.regionName).Weight(bw(600, 500)).TextColor(textColor);
                     if (!r.Code.empty()) {
                       ctx.Text(r.Code)
                           .FontSize(look.small)
                           .Weight(bw(600, 500))
                           .TextColor(mutedColor)
                           .Padding(look.codePadY, look.codePadX)
                           .Radius(look.codeRadius)
                           .Background(surfaceBg);
                     }
                   })
                    .Gap(look.headGap)
                    .AlignItems(ui::Align::Center);
                ctx.Grid(3, [&] {
                     // The same hasShots test as above guards the card, which follows cell.Shots
                     // without a check of its own.
                     for (const auto& c : r.Cells)
                       if (hasShots(c)) topCell(ctx, [&] { unlockShotCard(ctx, m, p, r, c); });
                   })
                    .Gap(look.gridGap);
              })
              .Padding(look.regionPad)
              .Gap(look.regionGap)
              .Radius(look.regionRadius)
              .Background(cardBg)
              .Shadow(0, look.shadowY, look.shadowBlur, 0, p.cardShadow)
              .Label(r.Name);
        }
        // Reached with any still false when there are no regions or none has a screenshot; the
        // note at the top stays in both cases.
        if (!any) emptyBlock(ctx, "还没有浏览器实测截图", "");
      })
      .Gap(look.gap);
}

// One service's card: logo, name, state pill and up to two tiles. The caller must have checked
// hasShots, because the body dereferences cell.Shots.
void unlockShotCard(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region,
                    const account::UnlockCell& cell) {
  const auto& d = *m.nodes.unlock.data;
  // This key names the card, prefixes its tile keys and travels with each tile into zoomKey, where
  // unlockZoom uses it to find the service again.
  std::string rowKey = unlockRowKey(region, cell);
  // The state goes through stateOf first, so one the board does not know becomes \"unsure\" and
  // gets the neutral pill, while the pill's text may still be the cell's own.
  bool ok = stateOf(d, cell.State) == "ok";
  ctx.Key("ubc-" + rowKey)
      .Column([&] {
        ctx.Row([&] {
             unlockLogo(ctx, m, look.logo, cell);
             unlockName(ctx, cell, look.cardName).Weight(bw(600, 500));
             ctx.Text(cellWord(d, cell))
                 .FontSize(look.small)
                 .Weight(bw(600, 500))
                 .Padding(look.pillPadY, look.pillPadX)
                 .Radius(look.pillRadius)
                 .TextColor(ok ? p.shotOkInk : p.shotInk)
                 .Background(ok ? p.shotOkFill : surfaceBg)
                 .NoWrap()
                 .NoShrink();
           })
            .Gap(look.headGap)
            .AlignItems(ui::Align::Center);
        const auto& latest = cell.Shots->Latest;
        ctx.Grid(2, [&] {
             // The card stops at two tiles even if Latest holds more; the dialog in unlockDay
             // shows them all.
             for (size_t i = 0; i < latest.size() && i < 2; i++)
               unlockShot(ctx, m, rowKey + "-" + std::to_string(i), rowKey, cell.Name, look.cardTile, latest[i]);
           })
            .Gap(look.tileGap);
      })
      .MinWidth(0)
      .Padding(look.cardPad)
      .Gap(look.cardGap)
      .Radius(look.cardRadius)
      .Border(1, borderColor);
}

// Draws one screenshot tile with its caption, for both the cards and the dialog. tileKey must be
// unique in the frame: the dialog puts \"day-\" in front, so its tiles do not collide with those
// of a card behind it. rowKey names the service and is the same for all its tiles.
void unlockShot(ui::Context& ctx, Model& m, const std::string& tileKey, const std::string& rowKey,
                std::string_view service, float height, const account::UnlockShot& shot) {
  const auto& u = m.nodes.unlock;
  auto [word, ink] = shotWord(*u.data, shot);
  std::string clock = shotClock(shot);
  std::string age;
  // The age is counted from the data's own timestamp, not from the local clock, so it stands still
  // until new data arrives. Without a timestamp it is left out.
  if (u.data->TS > 0) age = "（" + agoWords(unixTime(u.data->TS) - unixTime(shot.At)) + "）";
  std::string thumb = "ushb-" + tileKey;
  std::string path = account::ShotPath(shot.Image);
  ctx.Key("ush-" + tileKey)
      .Column([&] {
        // The box takes its height from its aspect ratio, not from the picture, so the layout does
        // not jump when the picture arrives.
        ctx.Key(thumb)
            .Box([&] {
              // A tile new to this frame has no place yet: one more frame tells whether it is on screen.
              if (ctx.LastRect(thumb).Empty()) ctx.Animating();
              // Leaving here, before the cache is asked, is what keeps tiles off screen from
              // requesting their pictures.
              if (!ctx.WasVisible(thumb)) return;
              ui::Bitmap bmp = m.unlockPicture(path, look.thumbPixels);
              if (!bmp.Empty())
                ctx.Picture(bmp).Fit(ui::Fit::Cover).AlignSelf(ui::Align::Stretch).AspectRatio(look.shotAspect).NoShrink();
            })
            .AlignSelf(ui::Align::Stretch)
            .AspectRatio(look.thumbWidth / height)
            .Radius(look.thumbRadius)
            .Border(1, borderColor)
            .Background(surfaceBg)
            .Clip()
            .Cursor(ui::Cursor::ZoomIn)
            .Role(ui::Role::Button)
            .Label(std::string(service) + " 截图 " + clock + " " + word + "，点开放大")
            .OnClick([&m, shot, rowKey] {
              // The handler holds copies of the shot and the key, so the overlay can still show
              // this picture after the board's data has been replaced.
              m.nodes.unlock.zoom = shot;
              m.nodes.unlock.zoomKey = rowKey;
            });
        // When space is short the status word keeps its full width, and the clock and age shrink
        // to an ellipsis.
        ctx.Key("usc-" + tileKey)
            .Row([&] {
              ctx.Text(word).FontSize(look.small).Weight(bw(600, 500)).TextColor(ink).NoWrap().NoShrink();
              ctx.Text(" · " + clock + age)
                  .FontSize(look.small)
                  .TextColor(mutedColor)
                  .NoWrap()
                  .Ellipsis()
                  .Shrink(1)
                  .MinWidth(0);
            })
            .AlignSelf(ui::Align::Stretch)
            .MinWidth(0)
            .Clip();
      })
      .MinWidth(0)
      .Gap(look.tileColumnGap);
}

// The dialog for the service whose row key is in u.day, with all its latest screenshots.
void unlockDay(ui::Context& ctx, Model& m, const unlockPalette& p) {
  auto& u = m.nodes.unlock;
  auto found = findCell(*u.data, u.day);
  // New data may have dropped the service or its screenshots while the dialog was open. Clearing
  // the key closes it for good, so it does not pop up again if they return later.
  if (!found || !hasShots(*found->cell)) {
    u.day.clear();
    return;
  }
  const account::UnlockCell& cell = *found->cell;
  const auto& latest = cell.Shots->Latest;
  // A copy, because close clears the field that the tile keys are built from.
  std::string day = u.day;
  // Shared by the modal and its close button. It drops the zoomed shot as well, so no overlay
  // outlives the dialog it was opened from.
  Action close = [&m] {
    m.nodes.unlock.day.clear();
    m.nodes.unlock.zoom.reset();
  };
  modal(ctx, "unlock-day", close, look.dayWidth, 0, [&] {
    ctx.Row([&] {
         unlockLogo(ctx, m, look.logo, cell);
         ctx.Text(cell.Name).FontSize(look.dayName).Weight(bw(600, 500)).TextColor(textColor).NoWrap();
         ctx.Text(found->region->Name).FontSize(look.dayRegion).TextColor(mutedColor).NoWrap();
         ctx.Spacer();
         closeButton(ctx, close);
       })
        .Gap(look.headGap)
        .AlignItems(ui::Align::Center);
    // The negative side margin makes the rule reach 20 beyond the content on both sides.
    ctx.Box().Height(1).Background(borderColor).Margin(0, -look.dayRule);
    ctx.Row([&] {
      ctx.Text("浏览器复测截图").FontSize(look.dayTitle).Weight(bw(600, 500)).TextColor(textColor).Grow();
      ctx.Text("最近 " + std::to_string(latest.size()) + " 次，点图片放大").FontSize(look.small).TextColor(mutedColor);
    });
    ctx.Key("unlock-day-grid")
        .Grid(dayColumns(latest.size()), [&] {
          for (size_t i = 0; i < latest.size(); i++)
            unlockShot(ctx, m, "day-" + day + "-" + std::to_string(i), day, cell.Name, look.dayTile, latest[i]);
        })
        .Gap(look.gridGap);
  });
  (void)p;
}

// Shows the shot in u.zoom over the whole window until it is clicked. The caller must make sure
// that zoom is set and the data is loaded, as both are dereferenced at once.
void unlockZoom(ui::Context& ctx, Model& m) {
  auto& u = m.nodes.unlock;
  const account::UnlockShot shot = *u.zoom;  // our own copy: a click below clears the field
  std::string prefix;
  // The service may have left the data since the click; the overlay then still works and its label
  // merely lacks the name.
  if (auto found = findCell(*u.data, u.zoomKey)) prefix = found->cell->Name + " ";
  auto [word, ink] = shotWord(*u.data, shot);
  std::string clock = shotClock(shot);
  std::string path = account::ShotPath(shot.Image);
  // The large picture is preferred. Until it is there the tile's smaller one stands in, enlarged,
  // and only when both are empty does the spinner show.
  ui::Bitmap bmp = m.unlockPicture(path, look.fullPixels);
  if (bmp.Empty()) bmp = m.unlockPicture(path, look.thumbPixels);
  ctx.Modal([&] {
    ctx.Key("unlock-zoom")
        .Column([&] {
          // Growing from a zero basis gives the picture whatever height the caption leaves, and
          // the zero minimum lets it shrink below its natural size instead of pushing the caption
          // out.
          ctx.Key("unlock-zoom-picture")
              .Box([&] {
                if (!bmp.Empty()) {
                  ctx.Picture(bmp).Fit(ui::Fit::Contain).Grow().AlignSelf(ui::Align::Stretch).MinHeight(0);
                } else {
                  // White in both themes, because the overlay's backdrop is the same dark colour
                  // in both.
                  ctx.Spinner().TextColor(Color::Hex(0xFFFFFF)).Size(look.spinner, look.spinner);
                }
              })
              .Grow()
              .Basis(0)
              .MinHeight(0)
              .AlignSelf(ui::Align::Stretch)
              .Center();
          ctx.Key("unlock-zoom-caption")
              .Paragraph([&] {
                ctx.Run(word).Weight(700).TextColor(ink);
                ctx.Run(" · " + clock + "（点任意处关闭）").TextColor(Color::Hex(0xFFFFFF));
              })
              .FontSize(look.zoomCaption)
              .NoShrink();
        })
        .Inset(0)
        .Padding(look.zoomPadTop, look.zoomPadSide, look.zoomPadBottom, look.zoomPadSide)
        .Gap(look.zoomGap)
        .AlignItems(ui::Align::Center)
        .Background(Color(8, 10, 16, 219))
        .Cursor(ui::Cursor::ZoomOut)
        .Role(ui::Role::Button)
        .Label(prefix + "截图 " + clock + " " + word + "，点任意处关闭")
        .OnClick([&m] { m.nodes.unlock.zoom.reset(); });
  });
}

}  // namespace gui
