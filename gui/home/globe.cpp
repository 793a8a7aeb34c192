/*
 * Turns longitudes and latitudes into pixels on an orthographic disc and paints them as two
 * stacked canvas layers. globeBox asks the model for the current view centre, builds one
 * projection from it and gives both layers a copy, so land dots and route stay aligned through a
 * turn. The dots layer is cached under a hash of its inputs, while the route layer is repainted
 * from the frame clock. Points pass through projection::at, and their z then decides whether they
 * are drawn; line() makes paths of the ones that face the viewer.
 */
#include "gui/home/globe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "gui/kit/palette.h"
#include "gui/kit/regions.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"

namespace gui {
namespace {

constexpr double rad = 0.017453292519943295;
constexpr double pi = std::numbers::pi;

// Fixed colours of the globe (the same in both looks).
constexpr Color routeIdle = Color::Hex(0x7C9BFF);
constexpr Color routeLive = Color::Hex(0x8FB0FF);
constexpr Color discFill{124, 155, 255, 13};
constexpr Color discEdge{124, 155, 255, 89};
constexpr Color dotNear{150, 175, 255, 158};
constexpr Color dotFar{124, 155, 255, 71};
constexpr Color pillEdge{124, 155, 255, 89};
constexpr Color pillFill{22, 27, 46, 224};
constexpr Color white = Color::Hex(0xFFFFFF);

// Dots this close to the rim are too foreshortened to read.
constexpr float dotCull = 0.02f;
// Compared with a dot's z, the cosine of its angle from the view centre: 0.45 is about 63 degrees
// out.
constexpr float dotMiddle = 0.45f;
constexpr int outlineFillAlpha = 41;
constexpr float ringWidth = 1.2f, routeWidth = 1.6f;
constexpr float dashOn = 4, dashOff = 5;
constexpr int64_t dashStepMs = 60;
constexpr int64_t pulseMs = 1800;
// A frame every 40 ms is shorter than dashStepMs, so at this rate no dash step is passed over.
constexpr int minFps = 25;
constexpr float labelSize = 12;
constexpr float boxTop = -12;
constexpr float darkOpacity = 0.85f;

ui::Stroke stroke(float width, Color c) {
  ui::Stroke s;
  s.width = width;
  s.color = c;
  return s;
}

struct vec3 {
  double x, y, z;
};

// Degrees to a unit vector: x points to longitude 0 on the equator, y to 90 east and z to the
// north pole.
vec3 unit(double lon, double lat) {
  double l = lon * rad, p = lat * rad;
  return {std::cos(l) * std::cos(p), std::sin(l) * std::cos(p), std::sin(p)};
}

// A unit vector at right angles to a, for the half circle between two opposite points: towards the
// north pole, or along the x axis when a is a pole itself.
vec3 across(vec3 a) {
  vec3 n{0, 0, 1};
  // Above 0.9 (about 64 degrees of latitude) the pole lies too close to a. With the switch, what
  // is left after removing the part along a keeps a length of at least about 0.43, so the
  // divisions below never meet a value near zero.
  if (std::abs(a.z) > 0.9) n = {1, 0, 0};
  double d = n.x * a.x + n.y * a.y + n.z * a.z;
  vec3 u{n.x - d * a.x, n.y - d * a.y, n.z - d * a.z};
  double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  return {u.x / len, u.y / len, u.z / len};
}

// The shifted copies of h make the result depend on the order of the values, not just on which
// values went in.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

// Copies the bits instead of converting, so even the smallest change of a centre during a turn
// gives another number.
uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

// The offsets are scaled but z is not, and points on the far side get coordinates too, so callers
// must test z themselves. The minus in dy is there because screen y grows downwards. Seen from (0,
// 0), longitude 30 on the equator lands 60 pixels right of the centre with z 0.87.
gpoint projection::at(float cx, float cy, double lon, double lat, double scale) const {
  double phi = lat * rad, lambda = (lon - lon0) * rad;
  double r = double(globeR) * scale;
  double cp = std::cos(phi), sp = std::sin(phi), cl = std::cos(lambda);
  double dx = r * cp * std::sin(lambda);
  double dy = -r * (c0 * sp - s0 * cp * cl);
  return {float(double(cx) + dx), float(double(cy) + dy), float(s0 * sp + c0 * cp * cl)};
}

projection newProjection(double lon, double lat) { return {lon, std::sin(lat * rad), std::cos(lat * rad)}; }

std::optional<ui::Path> line(const std::vector<gpoint>& points, bool closed) {
  ui::Path path;
  bool any = false, prev = false;
  for (const gpoint& q : points) {
    // A point exactly on the rim counts as hidden. Clearing prev makes the next visible point
    // start with a move, so no straight line bridges the gap.
    if (q.z <= 0) {
      prev = false;
      continue;
    }
    if (prev) {
      path.LineTo(q.x, q.y);
    } else {
      path.MoveTo(q.x, q.y);
    }
    prev = any = true;
  }
  if (!any) return std::nullopt;
  // Close goes back to the start of the last stretch only. globeDotsPaint therefore closes a ring
  // only when all of its points are visible.
  if (closed) path.Close();
  return path;
}

// The cap takes over at about 0.91 radians (52 degrees); longer routes rise 24 pixels on the 120
// pixel radius.
double globeLift(double omega) { return std::min(0.22 * omega, 0.2); }

std::vector<gpoint> globeRoute(const projection& p, double lon, double lat) {
  const auto& home = globeData().Origin;
  vec3 a = unit(home[0], home[1]), b = unit(lon, lat);
  // Rounding can push the dot product of two unit vectors just past 1, where asin would return
  // NaN.
  double dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
  double omega = pi / 2 - std::asin(dot);
  double lift = globeLift(omega);
  double s = std::sin(omega);
  // Opposite points have no one great circle and sin ω is next to nothing: go over a half circle
  // through a chosen right angle instead of dividing by it.
  bool opposite = omega > pi / 2 && s < 0.000001;
  vec3 u = opposite ? across(a) : vec3{};
  std::vector<gpoint> out;
  out.reserve(globeRoutePoints);
  for (int j = 0; j < globeRoutePoints; j++) {
    double t = double(j) / double(globeRoutePoints - 1);
    vec3 q;
    if (opposite) {
      double c = std::cos(t * omega), sn = std::sin(t * omega);
      // Walks from a towards u and on to the far side: the middle is u itself, and at t = 1 the
      // cosine is about -1, which gives -a.
      q = {c * a.x + sn * u.x, c * a.y + sn * u.y, c * a.z + sn * u.z};
    } else {
      double wa = 1 - t, wb = t;
      // Points that nearly coincide keep the plain linear weights, because s may be 0 here and the
      // division would give NaN.
      if (omega >= 0.000001) {
        // Spherical interpolation keeps q at unit length and its steps equal in angle. For points
        // 90 degrees apart, t = 0.5 gives both weights 0.707.
        wa = std::sin((1 - t) * omega) / s;
        wb = std::sin(t * omega) / s;
      }
      q = {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
    }
    double plon = std::atan2(q.y, q.x) / rad;
    double plat = std::asin(std::clamp(q.z, -1.0, 1.0)) / rad;
    // The sine makes the lift 0 at both ends and full at the middle, so the route meets the dots
    // on the surface. Lifting leaves z alone: a stretch beyond the rim stays hidden even where its
    // height carries it outside the disc.
    out.push_back(p.at(0, 0, plon, plat, 1 + lift * std::sin(pi * t)));
  }
  return out;
}

void globeOrigin(ui::Painter& painter, const projection& p, float cx, float cy) {
  const auto& home = globeData().Origin;
  gpoint o = p.at(cx, cy, home[0], home[1], 1);
  if (o.z > 0) painter.FillCircle(o.x, o.y, 3.5f, white);
}

globeDestination globeDest(std::string_view code) {
  auto [r, known] = regionOf(code);
  if (!known) {
    const auto& home = globeData().Origin;
    return {"", false, home[0], home[1]};
  }
  return {r.name, true, r.lon, r.lat};
}

void globeDotsPaint::operator()(ui::Painter& p) const {
  ui::Path disc;
  disc.Circle(globeCX, globeCY, globeR);
  p.Fill(disc, discFill);
  p.Draw(disc, stroke(1, discEdge));

  const GlobeData& g = globeData();
  // The country's own dots are held back and painted last, so neither other dots nor the outline
  // fill cover them.
  std::vector<gpoint> own;
  for (const auto& d : g.Dots) {
    // The data holds tenths of a degree: 1214 means 121.4.
    gpoint q = proj.at(globeCX, globeCY, double(d[0]) / 10, double(d[1]) / 10, 1);
    if (q.z <= dotCull) continue;
    if (country >= 0 && d[2] == country) {
      own.push_back(q);
      continue;
    }
    if (q.z > dotMiddle) {
      p.FillCircle(q.x, q.y, 2.1f / 2, dotNear);
    } else {
      p.FillCircle(q.x, q.y, 1.9f / 2, dotFar);
    }
  }

  std::vector<ui::Path> rings;
  if (auto it = g.Outlines.find(code); it != g.Outlines.end()) {
    for (const auto& ring : it->second) {
      std::vector<gpoint> pts;
      pts.reserve(ring.size());
      bool all = true;
      for (const auto& ll : ring) {
        pts.push_back(proj.at(globeCX, globeCY, ll[0], ll[1], 1));
        if (pts.back().z <= 0) all = false;
      }
      // Filling a ring that is partly behind the rim would cut across the hidden part with a
      // straight edge, so such a ring only gets its visible stretches stroked.
      if (all) {
        if (auto shape = line(pts, true)) p.Fill(*shape, route.WithAlpha(outlineFillAlpha));
      }
      if (auto path = line(pts, all)) rings.push_back(std::move(*path));
    }
  }
  for (const gpoint& q : own) p.FillCircle(q.x, q.y, 2.4f / 2, route);
  for (const ui::Path& r : rings) p.Draw(r, stroke(ringWidth, route));
  // For a known destination the route layer paints the home dot, so it is drawn in one layer only.
  if (!known) globeOrigin(p, proj, globeCX, globeCY);
}

void globeRoutePaint::operator()(ui::Painter& p) const {
  int64_t ms = p.FrameMillis();
  std::vector<gpoint> pts = globeRoute(proj, lon, lat);
  for (gpoint& q : pts) {
    q.x += globeCX;
    q.y += globeCY;
  }
  if (auto path = line(pts, false)) {
    // The pattern moves one pixel along the route every step.
    float offset = -float(((ms / dashStepMs) % 18 + 18) % 18);
    p.Draw(*path, ui::Stroke{.width = routeWidth, .color = route, .dashes = {dashOn, dashOff}, .dashOffset = offset});
  }
  globeOrigin(p, proj, globeCX, globeCY);

  gpoint d = proj.at(globeCX, globeCY, lon, lat, 1);
  if (d.z <= 0) return;
  // f runs from 0 up to just below 1 in each 1800 ms. At 900 ms it is 0.5, so the pulse has radius
  // 11 and alpha 64.
  double f = double((ms % pulseMs + pulseMs) % pulseMs) / double(pulseMs);
  p.FillCircle(d.x, d.y, float(5 + 12 * f), route.WithAlpha(uint8_t(std::floor(0.5 + (1 - f) * 0.5 * 255))));
  // Painted under the smaller dot, this leaves a 1.5 pixel ring that separates the dot from the
  // pulse and the route.
  p.FillCircle(d.x, d.y, 5.5f, disc);
  p.FillCircle(d.x, d.y, 4, route);

  if (name.empty()) return;
  ui::TextStyle st;
  st.size = labelSize;
  st.weight = weight;
  st.color = text;
  st.set = ui::TextStyle::kSize | ui::TextStyle::kWeight | ui::TextStyle::kColor;
  ui::Size m = p.MeasureText(name, st);
  float pw = m.w + 18, ph = m.h + 8;
  float top = d.y - 30;
  float left = d.x - 12 - pw;
  // The pill normally ends 12 pixels left of the point. With the point at x 80 and a pill 70 wide
  // it would start at -2, so it moves to the right side, at 92.
  if (left < 4) left = d.x + 12;
  p.FillRect(left, top, pw, ph, pillEdge, ph / 2);
  p.FillRect(left + 1, top + 1, pw - 2, ph - 2, pillFill, ph / 2 - 1);
  p.DrawText(name, left + 9, top + 4, st);
}

ui::Rect globeRoutePaint::reach() const {
  // The bounds start inside out, so the first take() sets all four; if nothing is visible they
  // stay that way and the result is an empty rectangle.
  float l = globeW, t = globeH, r = 0, b = 0;
  auto take = [&](float x, float y, float rx, float ry) {
    l = std::min(l, x - rx);
    r = std::max(r, x + rx);
    t = std::min(t, y - ry);
    b = std::max(b, y + ry);
  };
  // A mitred join reaches up to twice the pen's width past its point (Qt's default limit), and a
  // pixel of antialiasing.
  constexpr float edge = 2 * routeWidth + 1;
  // These bounds must cover whatever operator() paints, so a larger dot, pulse or pill there needs
  // the same change here.
  for (const gpoint& q : globeRoute(proj, lon, lat)) {
    if (q.z > 0) take(q.x + globeCX, q.y + globeCY, edge, edge);
  }
  const auto& home = globeData().Origin;
  if (gpoint o = proj.at(globeCX, globeCY, home[0], home[1], 1); o.z > 0) take(o.x, o.y, 3.5f + 1, 3.5f + 1);
  if (gpoint d = proj.at(globeCX, globeCY, lon, lat, 1); d.z > 0) {
    float pulse = 5 + 12 + 1;
    take(d.x, d.y, pulse, pulse);
    // The pill's width comes from the text, measured while painting: give it the whole width, from
    // 30 above the point down past the point.
    if (!name.empty()) {
      l = 0;
      r = globeW;
      t = std::min(t, d.y - 30 - 1);
      b = std::max(b, d.y - 30 + 8 + 2 * labelSize + 1);
    }
  }
  if (r <= l || b <= t) return {};
  return ui::Rect{l, t, r - l, b - t};
}

int globeCountryIndex(std::string_view code) {
  const auto& order = globeData().Order;
  int found = -1;
  for (size_t i = 0; i < order.size(); i++) {
    if (order[i] == code) found = int(i);
  }
  return found;
}

Color globeRouteColor(bool connected) { return connected ? routeLive : routeIdle; }
Color globeDiscColor() { return bw(Color::Hex(0x161B2E), Color::Hex(0x1B1F27)); }

void globeBox(ui::Context& ctx, Model& m, std::string_view code, bool connected) {
  globeDestination dest = globeDest(code);
  // The model's clock wins when it is set, which lets a caller drive the turn with its own time.
  auto view = m.globe.look(code, m.now ? m.now() : ctx.Now(), dest.lon, dest.lat);
  if (view.turning) ctx.Animating();
  Color route = globeRouteColor(connected);
  projection proj = newProjection(view.centre[0], view.centre[1]);

  globeDotsPaint dots{proj, globeCountryIndex(code), std::string(code), dest.known, route};
  // The dots' pixels depend on the centre, the country, the colour and the look; the toolkit adds the
  // size, the zoom and the pixel ratio.
  uint64_t version = 0xC0FFEE;
  // Whatever changes the dots' pixels must be mixed in here, or the cache keeps showing the old
  // picture. dest.known needs no entry because it follows from the code.
  version = mix(version, bitsOf(view.centre[0]));
  version = mix(version, bitsOf(view.centre[1]));
  version = mix(version, std::hash<std::string_view>{}(code));
  // Adding 1 turns the "not found" index -1 into 0 before the cast.
  version = mix(version, uint64_t(dots.country + 1));
  version = mix(version, connected ? 1 : 2);
  version = mix(version, darkLook ? 3 : 4);

  ctx.Key("globe")
      .Box([&] {
        ctx.Key("globe-dots").Canvas(dots).Top(0).Left(0).Size(globeW, globeH).PassThrough().CacheVersion(version);
        if (dest.known) {
          // Only the clock moves this layer: it is repainted at this rate without building the page
          // again. The window repaints nothing while it is hidden or minimised.
          ctx.CanvasFrameRate(minFps);
          globeRoutePaint r{proj, dest.lon, dest.lat, dest.name, route, globeDiscColor(), heroText, bw(600, 500)};
          // Taken before r is moved into the canvas, since the move may empty its name and so lose
          // the pill's rows.
          ui::Rect reach = r.reach();
          ctx.Key("globe-route").Canvas(std::move(r)).Top(0).Left(0).Size(globeW, globeH).PassThrough().PaintsWithin(reach);
        }
      })
      .Top(boxTop)
      .Right(0)
      .Size(globeW, globeH)
      .PassThrough()
      .Opacity(darkLook ? darkOpacity : 1);
}

}  // namespace gui
