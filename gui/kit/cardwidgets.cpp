/*
 * Builds small elements that callers chain further layout onto, and the short texts shown beside
 * them. The buttons and the stat pair take their keys from a prefix and the label, so two of a
 * kind with the same label share a key. Colours are read at the call and so follow the look in
 * force then. The text shortener works on code points through next, wide and units, and never asks
 * a font for real widths.
 */
#include "gui/kit/cardwidgets.h"

#include <array>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "internal/format.h"
#include "internal/utf8.h"

namespace gui {

ui::Element& softButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick) {
  return button(ctx, style::softButton(), join("soft-", label), label, icon, false, std::move(onClick));
}

ui::Element& darkButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick,
                        float height) {
  return button(ctx, style::darkButton(height), join("db-", label), label, icon, false, std::move(onClick));
}

ui::Element& stat(ui::Context& ctx, std::string_view label, std::string_view value) {
  return ctx.Key(join("stat-", label))
      .Column([&] {
        ctx.Text(std::string(label)).FontSize(12).TextColor(heroMuted);
        ctx.Text(std::string(value)).FontSize(15).Weight(500).TextColor(heroText).Tabular();
      })
      .Grow()
      .Basis(0)
      .Gap(3);
}

ui::Element& flagRect(ui::Context& ctx, std::string_view code) {
  const SvgPicture* pic = flag(code);
  const ui::Svg* svg = pic ? &pic->drawable() : nullptr;
  if (!svg || svg->Empty()) return ctx.Box().Size(36, 24).Radius(4).Background(surfaceBg).NoShrink();
  // The rim lies above the picture, which would cover a border of the tile itself.
  return ctx.Box([&] {
           ctx.Picture(*svg).Fit(ui::Fit::Cover).Size(36, 24);
           ctx.Box().Inset(0).Radius(4).Border(1, Color(0, 0, 0, 26)).PassThrough();
         })
      .Size(36, 24)
      .Radius(4)
      .Clip()
      .NoShrink()
      .Role(ui::Role::Image);
}

std::pair<std::string, Color> latencyText(const latency& l) {
  // A running probe outranks any earlier result: with ms 80 and failed set, the label still says
  // the test is running.
  if (l.probing) return {"测速中…", faintColor};
  if (l.failed) return {"超时", dangerColor};
  if (l.ms <= 0) return {"", faintColor};
  // A bound belongs to the slower class: 99 is still good, 100 warns, and 200 takes the danger
  // colour.
  Color c = l.ms < 100 ? successColor : l.ms < 200 ? warnColor : dangerColor;
  return {internal::Sprintf("%d ms", l.ms), c};
}

std::string clock(std::chrono::nanoseconds d) {
  // The division drops the fraction, so 1.999 s counts as 1. As an example, 3661 s gives 01:01:01.
  int64_t s = d.count() / 1'000'000'000;
  if (s < 0) s = 0;
  return internal::Sprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

namespace {

// The next code point of s from i (advanced past it); a byte that starts no valid sequence counts
// as one character.
char32_t next(std::string_view s, size_t& i) {
  uint32_t cp = 0;
  size_t len = internal::utf8::Decode(s, i, cp);
  if (len == 0) {
    // Moving on by one byte guarantees progress; without it the loops in fitText would never end
    // on broken input.
    i++;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

bool wide(char32_t c) {
  // These ranges cover Hangul, CJK and full-width forms. Everything else counts as narrow,
  // half-width katakana included.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

// Widths in hundredths of the font size, so sums stay exact: a narrow character is 58, a wide one 100.
int units(char32_t c) { return wide(c) ? 100 : 58; }

}  // namespace

// For "日本 (东京) 01" at width 40 and size 10 the limit is 400 units. "日本 (" and the ellipsis take
// 374, the next wide character would make 474, so the cut falls there and trimming leaves "日本…".
std::string fitText(std::string_view text, float width, float fontSize) {
  auto fits = [&](int64_t u) { return double(u) * fontSize / 100.0 <= double(width); };
  int64_t total = 0;
  for (size_t i = 0; i < text.size();) total += units(next(text, i));
  if (fits(total)) return std::string(text);
  // Keep room for the ellipsis, one narrow character.
  int64_t sum = 58;
  size_t kept = 0;
  for (size_t i = 0; i < text.size();) {
    int u = units(next(text, i));
    if (!fits(sum + u)) break;
    sum += u;
    // By now i stands past the whole character, so the cut never splits a UTF-8 sequence.
    kept = i;
  }
  std::string_view head = text.substr(0, kept);
  static constexpr std::array<std::string_view, 5> trailing{" ", "-", "·", "（", "("};
  // Runs until a full pass removes nothing, because taking off "(" can expose the blank before it.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view t : trailing) {
      if (head.ends_with(t)) {
        head.remove_suffix(t.size());
        cut = true;
      }
    }
  }
  return std::string(head) + "…";
}

Color panelAccent() { return darkLook ? Color::Hex(0x3352B0) : Color::Hex(0x3366FF); }

}  // namespace gui
