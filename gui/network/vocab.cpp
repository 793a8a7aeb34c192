// The unlock board's vocabulary. Everything the server sends is checked before it becomes a number
// or a colour: its texts are only ever looked up or shown, never parsed loosely.
#include "gui/network/vocab.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gui/kit/palette.h"
#include "gui/kit/tables.h"
#include "internal/format.h"

namespace gui {

namespace {

Color hex(uint32_t rgb) { return Color::Hex(rgb); }
// Alpha is a byte here, not the 0–1 fraction of CSS: 46 is about 0.18.
Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color(r, g, b, a); }

// Returns a view into the caller's text, so that text must outlive the result. Text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(blanks);
  return s.substr(a, b - a + 1);
}

// Knows lower case only, as cssColor lowers its text first; -1 means no hex digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole decimal number 0–255; digits only, so no sign, blank or overflow gets through.
std::optional<uint8_t> channel(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after every digit, so v never passes 2559 however long the text is. \"256\" goes 2,
    // 25, 256 and is refused.
    if (v > 255) return std::nullopt;
  }
  return uint8_t(v);
}

// A plain decimal 0–1 ("0.5", ".5", "1", "1.0"): no exponent, sign, NaN or infinity.
std::optional<uint8_t> alpha(std::string_view s) {
  s = trim(s);
  // One dot at most and at least one digit: \"1.2.3\" and \".\" are both refused.
  size_t dots = std::count(s.begin(), s.end(), '.');
  bool digits = std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (s.empty() || dots > 1 || !digits) return std::nullopt;
  for (char c : s)
    if (c != '.' && (c < '0' || c > '9')) return std::nullopt;
  // strtod needs a terminated string, hence the copy. It would also read \"inf\", \"1e3\" or hex,
  // which the character check above has already ruled out.
  double v = std::strtod(std::string(s).c_str(), nullptr);
  if (!(v >= 0 && v <= 1)) return std::nullopt;
  // Scaled to a byte and rounded: 0.5 gives 127.5 and so 128.
  return uint8_t(std::lround(v * 255));
}

// The text colour and the fill for a state key, by theme. Keys not named here, \"unsure\" and
// \"none\" among them, get the grey pair.
std::pair<Color, Color> defaultInk(std::string_view key) {
  bool dark = darkLook;
  if (key == "ok") return dark ? std::pair{hex(0x4ade80), rgba(34, 197, 94, 46)} : std::pair{hex(0x16a34a), hex(0xdcfce7)};
  if (key == "no")
    return dark ? std::pair{hex(0xf87171), rgba(239, 68, 68, 41)} : std::pair{hex(0xdc2626), rgba(254, 226, 226, 191)};
  if (key == "partial")
    return dark ? std::pair{hex(0xfbbf24), rgba(245, 158, 11, 38)} : std::pair{hex(0xb45309), rgba(254, 243, 199, 204)};
  if (key == "diff" || key == "changing")
    return dark ? std::pair{hex(0xfb923c), rgba(249, 115, 22, 51)} : std::pair{hex(0xea580c), hex(0xffedd5)};
  return dark ? std::pair{hex(0x94a3b8), rgba(255, 255, 255, 18)} : std::pair{hex(0x64748b), hex(0xf1f5f9)};
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// The values are set by position, so their order must follow the fields of unlockPalette, and a
// new field needs a value at the same place in both branches.
unlockPalette unlockColors() {
  if (darkLook) {
    return {hex(0x15151F), hex(0x111520), hex(0x0F1821), rgba(0, 0, 0, 89),       hex(0x7C9BFF),
            hex(0x1E2A4A), hex(0x9DB4FF), hex(0xF87171), hex(0x4ADE80),           hex(0xC3C8D6),
            hex(0x7C9BFF), hex(0x80848D), hex(0x1E2A4A), rgba(255, 255, 255, 235)};
  }
  return {hex(0xF3F1FC), hex(0xEEF2FB), hex(0xE4F0FB), rgba(40, 50, 110, 20), hex(0x3366FF),
          hex(0xEAF0FF), hex(0x3B6CF6), hex(0xEF4444), hex(0x22C55E),         hex(0x4B5163),
          hex(0x2F6BFF), hex(0x9AA0AE), hex(0xEAF0FF), rgba(0, 0, 0, 0)};
}

// Built once, on the first call. The transparent std::less<> lets a string_view be looked up
// without making a string.
const std::map<std::string, std::string, std::less<>>& stateWords() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"ok", "可用"},       {"partial", "部分可用"}, {"no", "不可用"}, {"diff", "不一致"},
      {"changing", "正在变化"}, {"unsure", "测不出"},   {"none", "还没测"},
  };
  return table;
}

// A server table that is not empty replaces the built-in list instead of adding to it: if it holds
// only \"ok\" and \"no\", then \"partial\" becomes \"unsure\".
std::string stateOf(const account::UnlockData& d, std::string_view state) {
  const auto& server = d.Display.States;
  bool known = server.empty() ? stateWords().contains(state) : server.contains(std::string(state));
  return known ? std::string(state) : "unsure";
}

// The server's word comes first, then the built-in one, and last the key itself, so a key that is
// not empty always yields some text.
std::string stateWord(const account::UnlockData& d, std::string_view key) {
  auto s = d.Display.States.find(std::string(key));
  if (s != d.Display.States.end() && !s->second.Text.empty()) return s->second.Text;
  auto w = stateWords().find(key);
  return w != stateWords().end() ? w->second : std::string(key);
}

std::string cellWord(const account::UnlockData& d, const account::UnlockCell& cell) {
  if (!cell.Text.empty()) return cell.Text;
  return stateWord(d, stateOf(d, cell.State));
}

// Starts from the built-in pair and replaces each colour on its own, so an unreadable FG keeps the
// default text colour while a valid BG still applies.
std::pair<Color, Color> stateInk(const account::UnlockData& d, std::string_view key) {
  auto out = defaultInk(key);
  auto s = d.Display.States.find(std::string(key));
  if (s == d.Display.States.end()) return out;
  const account::UnlockInk& ink = darkLook ? s->second.Dark : s->second.Light;
  if (auto c = cssColor(ink.FG)) out.first = *c;
  if (auto c = cssColor(ink.BG)) out.second = *c;
  return out;
}

// The word and colour for one hour's code. A code missing from the server's table is treated as
// \"u\" before anything else is looked up, so the built-in colours for \"-\", \"g\" and \"r\"
// serve only listed codes whose own colour cannot be read.
std::pair<std::string, Color> unlockHour(const account::UnlockData& d, std::string_view code) {
  std::string c(code);
  const auto& hours = d.Display.Hours;
  auto e = hours.find(c);
  if (e == hours.end()) {
    c = "u";
    e = hours.find(c);
  }
  std::string word;
  if (e != hours.end() && !e->second.Text.empty()) word = e->second.Text;
  else if (auto v = probeVerdicts().find(c); v != probeVerdicts().end()) word = v->second;
  if (e != hours.end()) {
    if (auto col = cssColor(darkLook ? e->second.Dark : e->second.Light)) return {word, *col};
  }
  Color col;
  if (c == "-") col = darkLook ? rgba(255, 255, 255, 18) : hex(0xf1f5f9);
  else if (c == "g") col = hex(0x22c55e);
  else if (c == "r") col = hex(0xef4444);
  else col = darkLook ? hex(0x475569) : hex(0xcbd5e1);
  return {word, col};
}

// Reads #rgb, #rrggbb and the comma form of rgb() or rgba(). Anything else, such as colour names
// or percentages, gives nullopt, and the callers then keep their default.
std::optional<Color> cssColor(std::string_view text) {
  std::string s(trim(text));
  // Through unsigned char, because tolower is undefined for negative values, which bytes beyond
  // ASCII can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (s.starts_with("#")) {
    std::string_view h = std::string_view(s).substr(1);
    // This check also keeps the loop below within v's six places.
    if (h.size() != 3 && h.size() != 6) return std::nullopt;
    uint8_t v[6];
    for (size_t i = 0; i < h.size(); i++) {
      int x = hexDigit(h[i]);
      if (x < 0) return std::nullopt;
      v[i] = uint8_t(x);
    }
    // A short digit stands for itself doubled, and x * 17 equals x * 16 + x: 3 becomes 51, which
    // is 0x33.
    if (h.size() == 3) return Color(uint8_t(v[0] * 17), uint8_t(v[1] * 17), uint8_t(v[2] * 17));
    return Color(uint8_t(v[0] * 16 + v[1]), uint8_t(v[2] * 16 + v[3]), uint8_t(v[4] * 16 + v[5]));
  }
  size_t open = s.find('(');
  if (!s.starts_with("rgb") || !s.ends_with(")") || open == std::string::npos) return std::nullopt;
  // Drops the bracket at each end: \"rgb(1,2,3)\" has 10 characters with the bracket at 3, which
  // leaves the 5 of \"1,2,3\".
  std::string_view inner = std::string_view(s).substr(open + 1, s.size() - open - 2);
  std::vector<std::string_view> parts;
  // Empty pieces are kept, so \"1,,3\" yields three parts and channel then refuses the middle one.
  for (size_t at = 0;;) {
    size_t comma = inner.find(',', at);
    parts.push_back(inner.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  auto r = channel(parts[0]), g = channel(parts[1]), b = channel(parts[2]);
  if (!r || !g || !b) return std::nullopt;
  uint8_t a = 255;
  if (parts.size() == 4) {
    auto x = alpha(parts[3]);
    if (!x) return std::nullopt;
    a = *x;
  }
  return Color(*r, *g, *b, a);
}

std::string catOf(std::string_view category) {
  if (category == "ai" || category == "streaming") return std::string(category);
  return "other";
}

// The server's label wins if it is not empty; every key other than the two built-in ones falls
// back to 其他.
std::string catLabel(const account::UnlockData& d, std::string_view key) {
  auto c = d.Display.Categories.find(std::string(key));
  if (c != d.Display.Categories.end() && !c->second.empty()) return c->second;
  if (key == "ai") return "AI 服务";
  if (key == "streaming") return "流媒体";
  return "其他";
}

int64_t okCount(std::span<const account::UnlockCell> cells) {
  return std::count_if(cells.begin(), cells.end(), [](const account::UnlockCell& c) { return c.State == "ok"; });
}

bool hasShots(const account::UnlockCell& cell) { return cell.Shots && !cell.Shots->Latest.empty(); }

// Finds the cell whose region key and ID, joined by \"|\", make up the key. The result points into
// d, so it must not be kept once the data is replaced.
std::optional<foundCell> findCell(const account::UnlockData& d, std::string_view key) {
  for (const auto& r : d.Regions) {
    for (const auto& c : r.Cells) {
      // Compares in place without building a string for each cell. The length test comes first, so
      // the bar's index is in range and the two parts cannot overlap: \"hk|gpt\" is 2 + 1 + 3.
      if (key.size() == r.Key.size() + 1 + c.ID.size() && key.starts_with(r.Key) && key[r.Key.size()] == '|' &&
          key.ends_with(c.ID))
        return foundCell{&c, &r};
    }
  }
  return std::nullopt;
}

Time unixTime(double seconds) {
  // The clock counts 64-bit nanoseconds, up to the year 2262: stop a little before.
  constexpr double last = 9e9;
  if (!(seconds > 0)) return Time{};  // NaN and negatives too
  double s = std::min(seconds, last);
  // Whole seconds and the fraction are converted apart, because a present-day time in nanoseconds
  // is too large for a double to hold exactly.
  double whole = std::floor(s);
  auto ns = int64_t(whole) * 1000000000 + int64_t((s - whole) * 1e9);
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(ns)));
}

std::string agoWords(std::chrono::nanoseconds d) {
  // A time later than the reference counts as 0 seconds ago.
  int64_t s = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  if (s < 60) return internal::Sprintf("%d 秒前", s);
  if (s >= 3600) return internal::Sprintf("%d 小时前", s / 3600);
  // Minutes are rounded while hours are cut: 89 seconds give 1 minute, 90 give 2 and 3599 give 60,
  // yet 7199 seconds are still 1 hour.
  return internal::Sprintf("%d 分钟前", (s + 30) / 60);
}

std::string trimRate(double v) {
  if (!std::isfinite(v) || v == 0) return "0";  // -0 too
  if (v == std::floor(v)) return fixed(v, 0);
  // The choice is made before rounding, so 12 stays \"12\" but 99.96 becomes \"100.0\".
  return fixed(v, 1);
}

std::string shotClock(const account::UnlockShot& shot) {
  // Our own arithmetic at the board's fixed offset: no zone database, no gmtime.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(unixTime(shot.At).time_since_epoch()).count();
  // Seconds since midnight in the board's zone; 3725 prints as 01:02:05.
  int64_t day = (secs + boardZone.offsetSeconds) % 86400;
  return internal::Sprintf("%02d:%02d:%02d", day / 3600, day / 60 % 60, day % 60);
}

// The colour depends on the status alone. The word is the server's for that status, then the
// shot's own text, then the bare status.
std::pair<std::string, Color> shotWord(const account::UnlockData& d, const account::UnlockShot& shot) {
  unlockPalette p = unlockColors();
  Color ink = shot.Status == "ok" ? p.shotOkInk : p.shotInk;
  auto w = d.Display.ShotWords.find(shot.Status);
  if (w != d.Display.ShotWords.end() && !w->second.empty()) return {w->second, ink};
  if (!shot.Text.empty()) return {shot.Text, ink};
  return {shot.Status, ink};
}

// The stops must be sorted by at. Values outside their range take the nearest end's colour.
Color gradientAt(std::span<const gradientStop> stops, double at) {
  if (stops.empty()) return Color();
  if (!(at > stops.front().at)) return stops.front().color;  // NaN too
  for (size_t i = 1; i < stops.size(); i++) {
    if (stops[i].at < at) continue;
    const gradientStop &a = stops[i - 1], &b = stops[i];
    double span = b.at - a.at;
    // Here a.at < at <= b.at, so t is above 0 and at most 1. Between stops at 0 and 10 with reds 0
    // and 100, a value of 2.5 gives t = 0.25 and red 25. The alpha of the stops is not mixed.
    double t = span > 0 ? (at - a.at) / span : 1;
    auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (double(y) - x) * t)); };
    return Color(mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b));
  }
  return stops.back().color;
}

// Draws a percentage ring and keeps it in ringCache, to which the returned pointer leads. A
// picture that fails to parse gives nullptr and is not stored, so the next call tries again.
const SvgPicture* ringSVG(int64_t percent, Color arc, Color track) {
  // The SVG renderer reads no rgba(): a hex colour and its opacity apart.
  auto css = [](Color c) {
    // The text closes the stroke attribute itself and leaves stroke-opacity open for the quote
    // that follows it in the markup. An alpha of 89 is written as 0.349.
    return internal::Sprintf("#%02x%02x%02x\" stroke-opacity=\"%.3f", c.r, c.g, c.b, c.a / 255.0);
  };
  std::string arcInk = css(arc), trackInk = css(track);
  std::string key = internal::Sprintf("%d|%s|%s", percent, arcInk, trackInk);
  if (auto it = ringCache.find(key); it != ringCache.end()) return &it->second;
  std::string svg = R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 44 44" width="60" height="60">)x";
  svg += R"x(<circle cx="22" cy="22" r="19" fill="none" stroke=")x" + trackInk + R"x(" stroke-width="3"/>)x";
  // At zero the arc is left out, since its round caps could still show as a dot.
  if (percent > 0) {
    // The number is the circumference, 2π × 19. 25 percent gives a dash of 29.8, and the gap of
    // 999 is longer than the circle, so the dash never repeats. Percentages above 100 draw a full
    // ring.
    double length = 119.38052083641215 * double(std::min<int64_t>(percent, 100)) / 100;
    svg += R"x(<circle cx="22" cy="22" r="19" fill="none" stroke=")x" + arcInk +
           R"x(" stroke-width="3" stroke-linecap="round" stroke-dasharray=")x" + fixed(length, 1) +
           R"x( 999" transform="rotate(-90 22 22)"/>)x";
  }
  svg += "</svg>";
  auto parsed = parseOwnedSvg(std::move(svg));
  if (!parsed) return nullptr;
  return &ringCache.emplace(key, std::move(*parsed)).first->second;
}

}  // namespace gui
