/*
 * Draws the announcements held in the model's notices state: a list dialog, a reading dialog and a
 * strip showing the first entry. noticeDialogs picks which of the two dialogs a frame needs, while
 * noticeStrip decides separately whether it is due. Nothing is stored here between frames: a click
 * calls the model, and a later frame draws what the model then holds. The strip's one line and the
 * reading dialog's blocks both come from the model's noticeReading. Links in a body pass through
 * noticeLinkOK at the moment of the click.
 */
#include "gui/account/notices.h"

#include <cctype>
#include <ctime>
#include <string>

#include "account/time.h"
#include "gui/account/timetext.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/resources.h"
#include "gui/kit/widgets.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {
namespace {

// The layer's metrics.
constexpr float kListWidth = 480, kListMaxHeight = 476;
// The panel width also bounds the pictures: 520 less 24 of padding on both sides and 4 beside the
// scrolled body leaves 468.
constexpr float kPanelWidth = 520, kPanelMaxHeight = 600;
// The line height is a factor of the font size: 14 gives 24, and a heading of 16 gives about 27.4.
constexpr float kBodySize = 14, kHeadingSize = 16, kBodyLineHeight = 24.0f / 14.0f;
constexpr float kPlaceholderHeight = 120, kPictureRadius = 10;
constexpr float kStripHeight = 40, kStripTitleMax = 220, kStripButton = 28;
// The reading dialog's scrim over the list: lighter than a modal's, in both looks.
constexpr Color kOverListScrim = Color(15, 20, 35, 51);

// Stretched across the parent, so that centring has the full width to work with.
ui::Element& spinnerRow(ui::Context& ctx, float padY) {
  return ctx.Row([&] { ringSpinner(ctx, 16, 2, 0); })
      .Justify(ui::Justify::Center)
      .PaddingTop(padY)
      .PaddingBottom(padY)
      .AlignSelf(ui::Align::Stretch);
}

// Takes retry by value because it is moved into the button, which has to keep it until a click.
void errorColumn(ui::Context& ctx, const std::string& err, float padY, Action retry) {
  ctx.Column([&] {
       ctx.Text(err).FontSize(13).TextColor(dangerColor).AlignText(ui::TextAlign::Center);
       smallButton(ctx, "重试", &icon("refresh"), std::move(retry)).Height(32);
     })
      .AlignItems(ui::Align::Center)
      .Gap(10)
      .PaddingTop(padY)
      .PaddingBottom(padY)
      .AlignSelf(ui::Align::Stretch);
}

// The hover state is asked for under the same key the row is then given, so the two must stay
// equal.
void noticeRow(ui::Context& ctx, Model& m, const account::Announcement& a) {
  std::string key = "notice-" + std::to_string(a.ID);
  bool hot = ctx.Hovered(key);
  ctx.Key(key)
      .Row([&] {
        // Only the title may give way: with no minimum width it shrinks to an ellipsis, while the
        // date and the chevron keep their size.
        ctx.Text(a.Title).FontSize(14).Weight(500).TextColor(textColor).NoWrap().Ellipsis().Grow().MinWidth(0);
        ctx.Text(noticeDate(m.now(), a.CreatedAt)).FontSize(12).TextColor(mutedColor).Tabular().NoWrap().NoShrink();
        ctx.Icon(icon("chevright").drawable()).Size(16, 16).TextColor(faintColor).NoShrink();
      })
      .AlignSelf(ui::Align::Stretch)
      .Padding(12, 14)
      .Radius(12)
      .Gap(10)
      .AlignItems(ui::Align::Center)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label(a.Title)
      .Background(hot ? surfaceBg : clearColor)
      .OnClick([&m, a] { m.showNotice(a); });
}

// A text block: one paragraph of its runs.
void textBlock(ui::Context& ctx, Model& m, const account::richBlock& b, int index) {
  int bold = bw(600, 500);
  ui::Element& p = ctx.Key(std::to_string(index)).Paragraph([&] {
    if (b.item) ctx.Run("•  ");
    for (size_t j = 0; j < b.runs.size(); ++j) {
      const auto& r = b.runs[j];
      // Only links get a key, made of the block's and the run's index, both from zero: the fourth
      // run of the second block is "link-1-3".
      if (!r.href.empty()) ctx.Key("link-" + std::to_string(index) + "-" + std::to_string(j));
      ui::Element& run = ctx.Run(r.text);
      if (r.bold) run.Weight(bold);
      if (!r.href.empty()) {
        // The address is copied into the handler and checked there, so a refused link still looks
        // like a link but its click opens nothing.
        run.Link(r.href, [&m, href = r.href] {
          if (noticeLinkOK(href)) m.B->OpenURL(href);
        }).TextColor(accentColor);
      }
    }
  });
  p.FontSize(b.heading ? kHeadingSize : kBodySize).LineHeight(kBodyLineHeight).TextColor(textColor).Selectable()
      .AlignSelf(ui::Align::Stretch);
  if (b.heading) p.Weight(bold);
  // The bullet is a run of the same paragraph, so this padding indents it together with the text.
  if (b.item) p.PaddingLeft(20);
}

// Plain range tests keep the locale out of it; the bytes of a UTF-8 name fall outside them, so
// "例子.cn" is refused.
bool hostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

Color noticeCloseInk() { return darkLook ? Color::Hex(0x9DB3FF) : Color::Hex(0x7D90C4); }

bool noticeLinkOK(std::string_view a) {
  std::string_view rest;
  if (a.starts_with("https://")) {
    rest = a.substr(8);
  } else if (a.starts_with("http://")) {
    rest = a.substr(7);
  } else {
    return false;
  }
  // Without a delimiter end is npos. The first substr then takes the whole rest, but a second one
  // starting at npos would throw, hence the separate case for the tail.
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    // close is the bracket's position, so close - 1 characters stand inside. At least two are
    // required: "[::]" has close 3 and passes.
    if (close == std::string_view::npos || close < 3) return false;
    for (char c : authority.substr(1, close - 1)) {
      // isxdigit is defined only for values of an unsigned char, so the cast is needed where char
      // is signed.
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    // After the closing bracket only a colon with a port may follow.
    if (!after.empty() && !after.starts_with(':')) return false;
    if (!after.empty()) {
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else {
    // The first colon splits host and port; a second one ends up in the port and fails the digit
    // test. An "@" fails in either part, which is how a user name is refused.
    size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      // A colon with nothing behind it must be refused here, because the port check below is
      // skipped for an empty port.
      if (port.empty()) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host) {
      if (!hostChar(c)) return false;
    }
  }
  if (!port.empty()) {
    // Five digits at most keep value at 99999 or less, so the sum cannot overflow an int; the
    // range test then refuses 0 and anything above 65535.
    if (port.size() > 5) return false;
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value == 0 || value > 65535) return false;
  }
  for (char c : tail) {
    auto u = static_cast<unsigned char>(c);
    // The unsigned value keeps bytes from 0x80 up out of the control range, so UTF-8 in a path
    // passes while spaces, line breaks and DEL do not.
    if (u <= 0x20 || u == 0x7F || c == '\\' || c == '"' || c == '<' || c == '>' || c == '`') return false;
  }
  return true;
}

// Both times are converted to local time before their years are compared. In Shanghai
// "2026-12-31T16:30:00Z" is already 2027, so with now in 2026 it reads "2027/01/01".
std::string noticeDate(Time now, std::string_view text) {
  auto t = account::ParseTime(text);
  if (!t) return shortTime(text);
  std::tm at = localTm(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*t));
  std::tm cur = localTm(now);
  // tm_mon counts from 0 and tm_year from 1900, hence the additions.
  if (at.tm_year == cur.tm_year) return internal::Sprintf("%02d/%02d", at.tm_mon + 1, at.tm_mday);
  return internal::Sprintf("%04d/%02d/%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
}

// listOpen switches the whole layer, also for an announcement opened from the strip, where direct
// leaves the list out. The reading dialog comes second so that it lies over the list.
void noticeDialogs(ui::Context& ctx, Model& m) {
  if (!m.notices.listOpen) return;
  if (!m.notices.direct) noticeList(ctx, m);
  noticeOpen(ctx, m);
}

void noticeList(ui::Context& ctx, Model& m) {
  Action close = [&m] { m.closeNotices(); };
  modal(ctx, "notices", close, kListWidth, 0, [&] {
    const auto& st = m.notices;
    ctx.Row([&] {
         ctx.Text("官方公告").FontSize(18).Weight(fw(700)).TextColor(textColor).Grow().MinWidth(0);
         closeButton(ctx, close);
       })
        .AlignItems(ui::Align::Center);
    // This test and the next both require that nothing has been loaded yet; once loaded is set, a
    // later reload or its failure leaves the rows on screen.
    if (st.loading && !st.loaded) {
      spinnerRow(ctx, 40);
    } else if (!st.err.empty() && !st.loaded) {
      errorColumn(ctx, st.err, 32, [&m] { m.loadNotices(); });
    } else if (st.list.empty()) {
      ctx.Text("暂无公告")
          .FontSize(14)
          .TextColor(mutedColor)
          .AlignText(ui::TextAlign::Center)
          .PaddingTop(40)
          .PaddingBottom(40)
          .AlignSelf(ui::Align::Stretch);
    } else {
      ctx.Key("notice-list")
          .Scroll([&] {
            ctx.Column([&] {
                 for (const auto& a : st.list) noticeRow(ctx, m, a);
               })
                .Gap(6);
          })
          .MaxHeight(kListMaxHeight)
          .AlignSelf(ui::Align::Stretch);
    }
  });
}

void noticeOpen(ui::Context& ctx, Model& m) {
  if (!m.notices.open) return;
  // A copy, so that the builders below do not depend on the model's optional staying set.
  account::Announcement a = *m.notices.open;
  Action close = [&m] { m.closeNoticeOpen(); };
  ctx.Modal([&] {
    // The scope sets this dialog's close button apart from the list's, since both can be drawn in
    // one frame.
    ctx.Scope("notice-open", [&] {
      ctx.Key("notice-scrim")
          .Box([&] {
            // The panel sits inside the scrim, whose click closes the dialog. Its own empty click
            // handler takes clicks on the panel, so that reading or selecting text does not close
            // it.
            ctx.Key("notice-dialog")
                .Column([&] {
                  ctx.Row([&] {
                       ctx.Text(noticeDate(m.now(), a.CreatedAt))
                           .FontSize(12)
                           .TextColor(mutedColor)
                           .Tabular()
                           .NoWrap()
                           .Grow()
                           .MinWidth(0);
                       closeButton(ctx, close);
                     })
                      .AlignItems(ui::Align::Center);
                  // The negative margin takes 6 off the column's gap of 14, leaving 8 between the
                  // date row and the title.
                  ctx.Paragraph([&] { ctx.Run(a.Title); })
                      .FontSize(20)
                      .Weight(bw(600, 500))
                      .TextColor(textColor)
                      .MarginTop(-6)
                      .Selectable()
                      .AlignSelf(ui::Align::Stretch);
                  // The ID in the key gives each announcement its own scroll element. Being
                  // allowed to shrink to nothing, the body scrolls within the panel's maximum
                  // height while date and title stay in place.
                  ctx.Key("notice-body-" + std::to_string(a.ID))
                      .Scroll([&] { noticeBody(ctx, m, a); })
                      .Shrink(1)
                      .MinHeight(0)
                      .AlignSelf(ui::Align::Stretch);
                })
                .Width(kPanelWidth)
                .MaxHeight(kPanelMaxHeight)
                .Padding(22, 24, 20, 24)
                .Radius(18)
                .Background(cardBg)
                .Shadow(0, 24, 64, 0, dialogShadow)
                .Gap(14)
                .Role(ui::Role::Dialog)
                .Label(a.Title)
                .OnClick([] {});
          })
          .Inset(0)
          .Background(m.notices.direct ? scrimColor : kOverListScrim)
          .Center()
          .OnClick(close);
    });
  });
}

void noticeBody(ui::Context& ctx, Model& m, const account::Announcement& a) {
  ctx.Column([&] {
       const auto& st = m.notices;
       // The early returns leave only the builder; the column's gap and padding still apply to
       // whatever was drawn.
       if (st.openLoading) {
         spinnerRow(ctx, 24);
         return;
       }
       if (!st.openErr.empty()) {
         // Retrying opens the same announcement again, from a copy held by the button.
         errorColumn(ctx, st.openErr, 24, [&m, a] { m.showNotice(a); });
         return;
       }
       const auto& blocks = m.noticeReading(a).blocks;
       if (blocks.empty()) {
         ctx.Text("这条公告没有内容").FontSize(14).TextColor(mutedColor);
         return;
       }
       for (size_t i = 0; i < blocks.size(); ++i) {
         if (!blocks[i].image.empty()) {
           // The key goes to the next element built, so placeholder, picture and failure text all
           // appear under the block's index.
           ctx.Key(std::to_string(i));
           noticePicture(ctx, m, blocks[i].image);
         } else {
           textBlock(ctx, m, blocks[i], int(i));
         }
       }
     })
      .Gap(8)
      .PaddingRight(4)
      .AlignSelf(ui::Align::Stretch);
}

void noticePicture(ui::Context& ctx, Model& m, const std::string& src) {
  auto img = m.noticeImageOf(src);
  // Tested before emptiness: a picture that never arrived is empty too and would otherwise keep
  // its placeholder for good.
  if (img->failed) {
    ctx.Text("图片无法加载").FontSize(12).TextColor(faintColor);
    return;
  }
  if (img->src.Empty()) {
    ctx.Box([] {}).Height(kPlaceholderHeight).AlignSelf(ui::Align::Stretch).Radius(kPictureRadius).Background(
        surfaceBg);
    return;
  }
  // A picture of 1000 by 500 is drawn at 468 by 234, keeping its proportions within the body's
  // width.
  auto [w, h] = noticePictureSize(img->src.Width(), img->src.Height());
  ctx.Picture(img->src).Size(float(w), float(h)).Radius(kPictureRadius).Clip().NoShrink();
}

// A due strip must imply a list that is not empty, because front() is undefined on an empty one.
void noticeStrip(ui::Context& ctx, Model& m) {
  if (!m.noticeStripDue()) return;
  const account::Announcement& a = m.notices.list.front();
  std::string line = m.noticeReading(a).line;
  ctx.Key("notice-strip")
      .Row([&] {
        ctx.Icon(icon("notice").drawable()).Size(18, 18).TextColor(accentColor).NoShrink();
        ctx.Row([&] {
             // The title keeps its width up to 220 and is cut beyond that; the body line takes
             // what is left and shrinks first.
             ctx.Text(a.Title).FontSize(13).Weight(500).TextColor(textColor).NoWrap().Ellipsis().NoShrink().MaxWidth(
                 kStripTitleMax);
             if (!line.empty()) {
               ctx.Text(line).FontSize(13).TextColor(textColor).NoWrap().Ellipsis().Shrink(1).MinWidth(0);
             }
           })
            .Grow()
            .Basis(0)
            .MinWidth(0)
            .Gap(6)
            .AlignItems(ui::Align::Center);
        bool viewHot = ctx.Hovered("notice-view");
        ctx.Key("notice-view")
            .Box([&] { ctx.Text("查看").FontSize(13).Weight(500).TextColor(accentColor).NoWrap(); })
            .Height(kStripButton)
            .Padding(0, 10)
            .Radius(8)
            .Center()
            .NoShrink()
            .Cursor(ui::Cursor::Hand)
            .Role(ui::Role::Button)
            .Label("查看")
            .Background(viewHot ? accentSoftBg : clearColor)
            .OnClick([&m] { m.viewStripNotice(); });
        bool closeHot = ctx.Hovered("notice-close");
        ctx.Key("notice-close")
            .Box([&] { ctx.Icon(icon("close").drawable()).Size(15, 15).TextColor(noticeCloseInk()); })
            .Size(kStripButton, kStripButton)
            .Radius(8)
            .Center()
            .NoShrink()
            .Cursor(ui::Cursor::Hand)
            .Role(ui::Role::Button)
            .Label("关闭公告条")
            .Background(closeHot ? surfaceBg : clearColor)
            .OnClick([&m] { m.closeNoticeStrip(); });
      })
      .Height(kStripHeight)
      .NoShrink()
      .MarginBottom(14)
      .PaddingLeft(12)
      .PaddingRight(6)
      .Radius(12)
      .Background(navBg)
      .Gap(10)
      .AlignItems(ui::Align::Center)
      .AlignSelf(ui::Align::Stretch)
      .Label("公告：" + a.Title);
}

}  // namespace gui
