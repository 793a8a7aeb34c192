// The globe on the connection card: what its two layers paint (through a recording painter), and in a
// real window over the root view the colours of the highlighted country, the cached dots layer
// following the connection, the damage of an animating frame and a redirected turn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui/home/globe.h"
#include "gui/model/page_test.h"
#include "toolkit/engine.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using testing::node;

constexpr Color idle = Color::Hex(0x7C9BFF), live = Color::Hex(0x8FB0FF), white = Color::Hex(0xFFFFFF);

// Every call a layer makes, in order.
struct Recorder : ui::Painter {
  struct circle {
    float x, y, r;
    Color c;
  };
  struct fill {
    ui::Path path;
    Color c;
  };
  struct draw {
    ui::Path path;
    ui::Stroke s;
  };
  struct text {
    std::string s;
    float x, y;
    ui::TextStyle st;
  };
  struct rect {
    float x, y, w, h, radius;
    Color c;
  };
  int64_t ms = 1767225600000;
  std::vector<circle> circles;
  std::vector<fill> fills;
  std::vector<draw> draws;
  std::vector<text> texts;
  std::vector<rect> rects;

  ui::Size Area() const override { return {globeW, globeH}; }
  int64_t FrameMillis() const override { return ms; }
  void Fill(const ui::Path& p, Color c) override { fills.push_back({p, c}); }
  void Draw(const ui::Path& p, const ui::Stroke& s) override { draws.push_back({p, s}); }
  void FillCircle(float x, float y, float r, Color c) override { circles.push_back({x, y, r, c}); }
  void FillRect(float x, float y, float w, float h, Color c, float radius) override {
    rects.push_back({x, y, w, h, radius, c});
  }
  ui::Size MeasureText(std::string_view s, const ui::TextStyle& st) override {
    return {float(s.size()) * st.size / 3, st.size * 1.4f};  // 日本: 6 bytes, 24 wide at 12 px
  }
  void DrawText(std::string_view s, float x, float y, const ui::TextStyle& st) override {
    texts.push_back({std::string(s), x, y, st});
  }
  void DrawBitmap(const ui::Bitmap&, ui::Rect, ui::Fit) override {}
  void DrawSvg(const ui::Svg&, ui::Rect, Color) override {}
  void Save() override {}
  void Restore() override {}
  void Translate(float, float) override {}
  void Scale(float, float) override {}
  void Rotate(float) override {}
  void SetOpacity(float) override {}
  void ClipRect(ui::Rect) override {}

  int count(float r, Color c) const {
    int n = 0;
    for (const auto& k : circles) n += k.r == r && k.c == c;
    return n;
  }
  bool finite() const {
    for (const auto& k : circles) {
      if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.r)) return false;
    }
    for (const auto& d : draws) {
      for (const auto& cmd : d.path.Commands()) {
        for (float v : cmd.v) {
          if (!std::isfinite(v)) return false;
        }
      }
    }
    return true;
  }
};

struct Painted {
  Recorder dots, route;
  globeDestination dest;
};

// Both layers of a code seen from its own view after the turn.
Painted paintFor(const std::string& code, bool connected, int64_t ms = 1767225600000) {
  Painted out;
  out.dest = globeDest(code);
  lonLat c = globeTarget(out.dest.lon, out.dest.lat);
  projection p = newProjection(c[0], c[1]);
  Color route = globeRouteColor(connected);
  globeDotsPaint{p, globeCountryIndex(code), code, out.dest.known, route}(out.dots);
  out.route.ms = ms;
  globeRoutePaint{p, out.dest.lon, out.dest.lat, out.dest.name, route, globeDiscColor(), heroText, 600}(out.route);
  return out;
}

class GlobeLayers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void SetUp() override { applyLook(false); }
};

TEST_F(GlobeLayers, CountryDotsAndRingsTakeTheRouteColour) {
  struct {
    const char* code;
    int dots;       // dots of the country in the embedded data
    size_t rings;   // outline rings
    bool label;
  } cases[] = {
      {"JP", 10, 3, true}, {"GB", 5, 2, true}, {"TH", 12, 1, true},
      {"HK", 0, 0, true},  {"SG", 0, 0, true}, {"UK", 0, 0, true},  // known, nothing highlighted
      {"XX", 0, 0, false},
  };
  for (auto c : cases) {
    for (bool connected : {false, true}) {
      SCOPED_TRACE(std::string(c.code) + (connected ? " connected" : " idle"));
      Color route = connected ? live : idle;
      Painted p = paintFor(c.code, connected);
      // Seen from its own view every dot of the country faces the viewer.
      EXPECT_EQ(p.dots.count(1.2f, route), c.dots);
      size_t strokes = 0;
      for (const auto& d : p.dots.draws) strokes += d.s.color == route && d.s.width == 1.2f;
      EXPECT_EQ(strokes, c.rings);
      size_t shaded = 0;
      for (const auto& f : p.dots.fills) shaded += f.c == route.WithAlpha(41);
      EXPECT_LE(shaded, c.rings);
      if (c.rings > 0) {
        EXPECT_GE(shaded, 1u);
      }
      // No other dot has the route colour; the others are the two land shades.
      for (const auto& k : p.dots.circles) {
        bool land = (k.r == 1.05f && k.c == Color(150, 175, 255, 158)) || (k.r == 0.95f && k.c == Color(124, 155, 255, 71));
        bool own = k.r == 1.2f && k.c == route;
        bool home = k.r == 3.5f && k.c == white;
        EXPECT_TRUE(land || own || home) << k.r;
      }
      // The disc comes first: radius 120 filled and outlined.
      ASSERT_FALSE(p.dots.fills.empty());
      EXPECT_EQ(p.dots.fills[0].c, Color(124, 155, 255, 13));
      EXPECT_EQ(p.dots.draws[0].s.color, Color(124, 155, 255, 89));
      EXPECT_EQ(p.dots.draws[0].s.width, 1);
      EXPECT_EQ(p.route.texts.size(), c.label ? 1u : 0u);
    }
  }
}

TEST_F(GlobeLayers, UnknownCodeDrawsTheHomeDotOnTheDotsLayer) {
  Painted unknown = paintFor("XX", false);
  EXPECT_FALSE(unknown.dest.known);
  ASSERT_EQ(unknown.dots.count(3.5f, white), 1);
  // Aimed at the home point: the white dot sits at the globe's centre.
  for (const auto& k : unknown.dots.circles) {
    if (k.r == 3.5f) {
      EXPECT_NEAR(k.x, globeCX, 1e-3);
      EXPECT_NEAR(k.y, globeCY, 1e-3);
    }
  }
  EXPECT_EQ(paintFor("JP", false).dots.count(3.5f, white), 0);
}

TEST_F(GlobeLayers, RouteLayerDashesPulseDotAndLabel) {
  Color disc = globeDiscColor();
  constexpr int64_t base = int64_t(5400) * 1000000;  // a whole number of pulses and dash steps
  struct {
    int64_t ms;
    float offset;  // one pixel further every 60 ms, over the 18 of a pattern
    float pulseR;
    uint8_t pulseA;  // 128 at the start of a pulse down to 0 at its end
  } frames[] = {
      {base, 0, 5, 128},
      {base + 59, 0, 5 + 12 * 59 / 1800.0f, 123},
      {base + 60, -1, 5 + 12 * 60 / 1800.0f, 123},
      {base + 900, -15, 11, 64},
      {base + 1079, -17, 5 + 12 * 1079 / 1800.0f, 51},
      {base + 1080, 0, 5 + 12 * 1080 / 1800.0f, 51},
      {base + 1799, -11, 5 + 12 * 1799 / 1800.0f, 0},
  };
  for (auto f : frames) {
    SCOPED_TRACE(f.ms - base);
    Painted p = paintFor("JP", false, f.ms);
    ASSERT_EQ(p.route.draws.size(), 1u);
    const ui::Stroke& s = p.route.draws[0].s;
    EXPECT_EQ(s.width, 1.6f);
    EXPECT_EQ(s.color, idle);
    EXPECT_EQ(s.dashes, (std::vector<float>{4, 5}));  // pixels; the toolkit converts to pen widths
    EXPECT_EQ(s.dashOffset, f.offset);
    // Home dot, pulse, destination ring and dot, in that order.
    ASSERT_EQ(p.route.circles.size(), 4u);
    EXPECT_EQ(p.route.circles[0].r, 3.5f);
    EXPECT_EQ(p.route.circles[0].c, white);
    EXPECT_NEAR(p.route.circles[1].r, f.pulseR, 1e-4);
    EXPECT_EQ(p.route.circles[1].c, idle.WithAlpha(f.pulseA));
    EXPECT_EQ(p.route.circles[2].r, 5.5f);
    EXPECT_EQ(p.route.circles[2].c, disc);
    EXPECT_EQ(p.route.circles[3].r, 4);
    EXPECT_EQ(p.route.circles[3].c, idle);
  }

  // The label: "日本" in a pill 30 above and to the left of the destination.
  Painted p = paintFor("JP", false);
  ASSERT_EQ(p.route.texts.size(), 1u);
  const auto& t = p.route.texts[0];
  EXPECT_EQ(t.s, "日本");
  EXPECT_EQ(t.st.size, 12);
  EXPECT_EQ(t.st.weight, 600);
  EXPECT_EQ(t.st.color, heroText);
  const auto& dest = p.route.circles[3];
  ASSERT_EQ(p.route.rects.size(), 2u);
  const auto& outer = p.route.rects[0];
  const auto& inner = p.route.rects[1];
  float w = 24, h = 12 * 1.4f;
  EXPECT_FLOAT_EQ(outer.w, w + 18);
  EXPECT_FLOAT_EQ(outer.h, h + 8);
  EXPECT_FLOAT_EQ(outer.radius, (h + 8) / 2);
  EXPECT_FLOAT_EQ(outer.y, dest.y - 30);
  EXPECT_FLOAT_EQ(outer.x, dest.x - 12 - (w + 18));
  EXPECT_EQ(outer.c, Color(124, 155, 255, 89));
  EXPECT_FLOAT_EQ(inner.x, outer.x + 1);
  EXPECT_FLOAT_EQ(inner.y, outer.y + 1);
  EXPECT_FLOAT_EQ(inner.w, outer.w - 2);
  EXPECT_FLOAT_EQ(inner.h, outer.h - 2);
  EXPECT_FLOAT_EQ(inner.radius, outer.radius - 1);
  EXPECT_EQ(inner.c, Color(22, 27, 46, 224));
  EXPECT_FLOAT_EQ(t.x, outer.x + 9);
  EXPECT_FLOAT_EQ(t.y, outer.y + 4);
}

TEST_F(GlobeLayers, LabelMovesRightWhenItWouldLeaveTheBox) {
  // A destination near the box's left edge: the pill goes 12 to the right of the point.
  projection p = newProjection(0, 0);
  Recorder r;
  globeRoutePaint{p, -75, 0, "很长的名字", idle, globeDiscColor(), heroText, 600}(r);
  ASSERT_EQ(r.rects.size(), 2u);
  ASSERT_EQ(r.circles.size(), 3u);  // the home point is on the far side
  const auto& dest = r.circles[2];
  EXPECT_LT(dest.x - 12 - r.rects[0].w, 4);
  EXPECT_FLOAT_EQ(r.rects[0].x, dest.x + 12);
}

TEST_F(GlobeLayers, EdgeDestinations) {
  // CN is at the home point: the route collapses onto it, nothing is NaN.
  Painted cn = paintFor("CN", true);
  EXPECT_TRUE(cn.dest.known);
  EXPECT_TRUE(cn.dots.finite());
  EXPECT_TRUE(cn.route.finite());
  ASSERT_EQ(cn.route.draws.size(), 1u);
  for (const auto& cmd : cn.route.draws[0].path.Commands()) {
    EXPECT_NEAR(cmd.v[0], globeCX, 1e-3);
    EXPECT_NEAR(cmd.v[1], globeCY, 1e-3);
  }
  EXPECT_EQ(cn.route.texts.size(), 1u);
  EXPECT_EQ(cn.route.texts[0].s, "中国");

  // BR: the home point is on the far side, so no white dot; the route starts where it comes round.
  Painted br = paintFor("BR", false);
  EXPECT_TRUE(br.route.finite());
  EXPECT_EQ(br.route.count(3.5f, white), 0);
  ASSERT_EQ(br.route.draws.size(), 1u);
  const auto& cmds = br.route.draws[0].path.Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_LT(cmds.size(), 49u);
  EXPECT_EQ(cmds[0].op, ui::Path::Op::Move);
  // The route ends on the destination dot.
  EXPECT_NEAR(cmds.back().v[0], br.route.circles.back().x, 1e-3);
  EXPECT_NEAR(cmds.back().v[1], br.route.circles.back().y, 1e-3);
  EXPECT_EQ(br.route.texts.size(), 1u);
  EXPECT_EQ(br.route.texts[0].s, "巴西");

  // A destination behind the globe: the route up to where it disappears, no pulse, dot or label.
  projection p = newProjection(121.47, 31.23);
  Recorder far;
  globeRoutePaint{p, -40, -20, "远方", idle, globeDiscColor(), heroText, 600}(far);
  ASSERT_EQ(far.draws.size(), 1u);
  EXPECT_EQ(far.circles.size(), 1u);  // the home dot only
  EXPECT_TRUE(far.texts.empty());
  EXPECT_TRUE(far.rects.empty());
}

TEST_F(GlobeLayers, RoutePaintsOnlyWithinItsReach) {
  // Rendered for real on black at several points of the dash and pulse cycles: every lit pixel lies
  // in the part the layer declares (clock frames repaint only there, so anything outside would stay
  // behind on screen).
  struct reachCase {
    const char* what;
    lonLat view;
    double lon, lat;
    std::string name;
  };
  lonLat home{121.47, 31.23};
  const reachCase cases[] = {
      {"Japan after the turn", globeTarget(139.69, 35.69), 139.69, 35.69, "日本"},
      {"Japan at the start of the turn", home, 139.69, 35.69, "日本"},
      {"the US, a long lifted route", globeTarget(-118.24, 34.05), -118.24, 34.05, "美国"},
      {"a label pushed right", {0, 0}, -75, 0, "很长的名字"},
      {"far north", globeTarget(100, 75), 100, 75, "North"},
      {"behind the globe", home, -40, -20, "远方"},
      {"no label", globeTarget(103.82, 1.35), 103.82, 1.35, ""},
  };
  for (const reachCase& c : cases) {
    globeRoutePaint r{newProjection(c.view[0], c.view[1]), c.lon, c.lat, c.name, idle, globeDiscColor(), heroText,
                      600};
    ui::Rect reach = r.reach();
    ui::testing::Options o;
    o.width = globeW;
    o.height = globeH;
    ui::testing::Harness h([&](ui::Context& ctx) {
      ctx.Canvas(r).Size(globeW, globeH).Background(Color::Hex(0x000000));
    }, o);
    for (auto step : {0ms, 420ms, 900ms, 1790ms}) {
      h.Advance(step);
      h.Frame();
      ui::Bitmap shot = h.Render(2);
      int outside = 0, lit = 0;
      for (int y = 0; y < shot.Height(); y++) {
        for (int x = 0; x < shot.Width(); x++) {
          if (shot.Pixel(x, y) == Color::Hex(0x000000)) continue;
          lit++;
          float px = float(x) / 2, py = float(y) / 2;
          if (px + 0.5f < reach.x || py + 0.5f < reach.y || px > reach.x + reach.w || py > reach.y + reach.h) outside++;
        }
      }
      EXPECT_GT(lit, 0) << c.what;
      EXPECT_EQ(outside, 0) << c.what << " at +" << step.count() << " ms";
    }
  }
}

// ---- In a real window ----

Server at(std::string name, std::string iso) {
  Server s = node(std::move(name));
  s.ISO = std::move(iso);
  return s;
}

class GlobeWindow : public testing::PageTest {
 protected:
  GlobeWindow() {
    m().Service = Service{.ID = 5, .Name = "旗舰版"};
    m().Servers = {at("香港 01", "HK"), at("日本 东京 01", "JP"), at("日本 大阪 02", "jp"), at("美国 01", "US"),
                   at("新加坡 01", "SG"), at("巴西 01", "BR"), at("中国 01", "CN"), at("未知 01", "XX")};
    m().Selected = "香港 01";
    m().User = User{};
  }

  void Show() { ShowAt(1200, 1000); }
  // Chooses a node the way the node column does while disconnected and lets the turn finish.
  void Pick(const std::string& name, std::chrono::milliseconds wait = 1200ms) {
    m().Selected = name;
    h->Frame();
    h->Advance(wait);
  }

  ui::Rect box() { return h->Find("globe").rect; }

  // The window pixels, at three device pixels per window pixel, of the highlighted country's dots
  // that nothing of the route layer covers (at the end of a pulse, when the ring has faded out).
  std::vector<ui::Point> countryDots(const std::string& code) {
    globeDestination d = globeDest(code);
    lonLat c = globeTarget(d.lon, d.lat);
    projection p = newProjection(c[0], c[1]);
    auto route = globeRoute(p, d.lon, d.lat);
    gpoint dest = p.at(globeCX, globeCY, d.lon, d.lat, 1);
    int index = globeCountryIndex(code);
    std::vector<ui::Point> out;
    for (const auto& dot : globeData().Dots) {
      if (dot[2] != index) continue;
      gpoint q = p.at(globeCX, globeCY, double(dot[0]) / 10, double(dot[1]) / 10, 1);
      if (q.z <= 0.02f) continue;
      if (std::hypot(q.x - dest.x, q.y - dest.y) < 7.5) continue;                  // destination dot
      if (q.y > dest.y - 32 && q.y < dest.y + 2 && q.x < dest.x - 10) continue;  // label pill
      bool onRoute = false;
      for (const gpoint& r : route) onRoute |= std::hypot(q.x - (r.x + globeCX), q.y - (r.y + globeCY)) < 3;
      if (onRoute) continue;
      out.push_back({box().x + q.x, box().y + q.y});
    }
    return out;
  }
};

// Within tolerance of a colour composed over nothing else (the dots are opaque route colour).
::testing::AssertionResult near(Color got, Color want, int tolerance) {
  int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << std::hex << got.Rgba() << ", want " << want.Rgba();
}

Color blend(Color top, float a, Color under) {
  auto mixc = [&](uint8_t t, uint8_t u) { return uint8_t(std::lround(t * a + u * (1 - a))); };
  return Color(mixc(top.r, under.r), mixc(top.g, under.g), mixc(top.b, under.b));
}

TEST_F(GlobeWindow, BoxSitsAtTheCardsTopRightAndLetsClicksThrough) {
  m().Selected = "日本 东京 01";
  Show();
  auto card = h->Find("conn-panel").rect;
  auto g = h->Find("globe");
  ASSERT_TRUE(g);
  EXPECT_EQ(g.rect.w, 320);
  EXPECT_EQ(g.rect.h, 260);
  EXPECT_EQ(g.rect.x + g.rect.w, card.x + card.w);
  EXPECT_EQ(g.rect.y, card.y - 12);
  for (const char* layer : {"globe-dots", "globe-route"}) {
    auto l = h->Find(layer);
    ASSERT_TRUE(l) << layer;
    EXPECT_EQ(l.rect, g.rect) << layer;
    EXPECT_FALSE(l.clickable) << layer;
  }
  EXPECT_FLOAT_EQ(g.opacity, 1);
  // A click on the globe reaches what lies under it: the state block is not clickable, the page
  // behind it neither, and nothing of the globe takes the click.
  std::string before = m().Selected;
  h->ClickAt({g.rect.x + globeCX, g.rect.y + globeCY});
  EXPECT_EQ(m().Selected, before);
  EXPECT_EQ(h->CurrentCursor(), ui::Cursor::Arrow);

  m().Look = "dark";
  h->Frame();
  EXPECT_FLOAT_EQ(h->Find("globe").opacity, 0.85f);
  EXPECT_FLOAT_EQ(h->Find("globe-dots").opacity, 0.85f);
}

TEST_F(GlobeWindow, JapanIsHighlightedAfterTheTurnAndChangesColourAtOnceOnConnect) {
  Show();
  Pick("日本 东京 01");
  h->Advance(599ms);  // the pulse's last millisecond: its ring is transparent
  ASSERT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(h->Now().time_since_epoch()).count() % 1800, 1799);
  EXPECT_EQ(m().globe.key, "JP");
  auto dots = countryDots("JP");
  ASSERT_GE(dots.size(), 4u);
  ui::Bitmap shot = h->Render(3);
  auto pixel = [&](const ui::Bitmap& b, ui::Point p) { return b.Pixel(int(p.x * 3), int(p.y * 3)); };
  for (ui::Point p : dots) EXPECT_TRUE(near(pixel(shot, p), idle, 6)) << p.x << "," << p.y;

  // Connecting changes nothing but the colour: the very same pixels, in the next frame, no waiting.
  m().State = ConnState::Connected;
  m().Since = h->Now();
  h->Frame();
  shot = h->Render(3);
  for (ui::Point p : dots) EXPECT_TRUE(near(pixel(shot, p), live, 6)) << p.x << "," << p.y;

  // In the dark look the group is drawn at 85 % over the card.
  m().Look = "dark";
  h->Frame();
  shot = h->Render(3);
  ui::Point card{h->Find("conn-panel").rect.x + 20, h->Find("conn-panel").rect.y + 300};
  Color under = pixel(shot, card);
  for (ui::Point p : dots) EXPECT_TRUE(near(pixel(shot, p), blend(live, 0.85f, under), 6)) << p.x << "," << p.y;

  // Another node of the same country keeps the view (no turn).
  m().Selected = "日本 大阪 02";
  h->Frame();
  EXPECT_EQ(m().globe.key, "JP");
  EXPECT_FALSE(m().globe.look("JP", h->Now(), 0, 0).turning);
}

TEST_F(GlobeWindow, LayersFollowTheCode) {
  Show();
  struct {
    const char* node;
    bool route;
  } cases[] = {{"未知 01", false}, {"新加坡 01", true}, {"香港 01", true}, {"中国 01", true}, {"巴西 01", true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.node);
    Pick(c.node);
    EXPECT_EQ(h->Count("globe-dots"), 1);
    EXPECT_EQ(h->Count("globe-route"), c.route ? 1 : 0);
  }
  // An unknown code aims at the home point: its white dot at the centre of the disc.
  Pick("未知 01");
  Color centre = h->Render(3).Pixel(int((box().x + globeCX) * 3), int((box().y + globeCY) * 3));
  EXPECT_TRUE(near(centre, white, 4));
  // No node at all: the same.
  m().Selected = "";
  h->Frame();
  EXPECT_EQ(m().globe.key, "");
  EXPECT_EQ(h->Count("globe-route"), 0);
}

TEST_F(GlobeWindow, AnimatingFramesDamageOnlyTheGlobe) {
  m().Selected = "日本 东京 01";
  Show();
  h->Advance(2s);
  ui::detail::Engine& e = h->GetWindow().EngineRef();
  e.TakeDamage();
  ui::Rect g = box();
  uint64_t frames = h->GetWindow().FrameCount();
  h->Advance(40ms);
  // At least 25 frames a second while the route layer is shown.
  EXPECT_GE(h->GetWindow().FrameCount(), frames + 1);
  ui::detail::Damage d = e.TakeDamage();
  EXPECT_FALSE(d.full);
  ASSERT_FALSE(d.rects.empty());
  for (const ui::Rect& r : d.rects) {
    EXPECT_GE(r.x, g.x - 1);
    EXPECT_GE(r.y, g.y - 1);
    EXPECT_LE(r.x + r.w, g.x + g.w + 1);
    EXPECT_LE(r.y + r.h, g.y + g.h + 1);
  }
  frames = h->GetWindow().FrameCount();
  h->Advance(1s);
  EXPECT_GE(h->GetWindow().FrameCount(), frames + 25);

  // Without a route (unknown code) and with the view still, no frames come by themselves.
  Pick("未知 01");
  frames = h->GetWindow().FrameCount();
  h->Advance(1s);
  EXPECT_EQ(h->GetWindow().FrameCount(), frames);
}

TEST_F(GlobeWindow, ANewCountryMidTurnMovesOnFromWhereTheViewIs) {
  Show();  // Hong Kong, aimed at once
  lonLat hk = globeTarget(114.17, 22.32), jp = globeTarget(139.69, 35.69), us = globeTarget(-118.24, 34.05);
  auto centre = [&] { return m().globe.look(m().globe.key, h->Now(), 0, 0).centre; };
  EXPECT_NEAR(centre()[0], hk[0], 1e-9);

  // Japan, then the US 0.3 s later, while the turn to Japan is still running.
  m().Selected = "日本 东京 01";
  h->Frame();
  std::vector<lonLat> path{centre()};
  for (int i = 0; i < 8; i++) {
    h->Advance(40ms);
    path.push_back(centre());
  }
  lonLat before = path.back();
  EXPECT_GT(before[0], hk[0] + 1);
  EXPECT_LT(before[0], jp[0] - 1);
  m().Selected = "美国 01";
  h->Frame();
  EXPECT_TRUE(m().globe.look("US", h->Now(), 0, 0).turning);
  EXPECT_NEAR(m().globe.from[0], before[0], 1e-9);  // from where it was, not from Japan or Hong Kong
  EXPECT_NEAR(m().globe.from[1], before[1], 1e-9);
  path.push_back(centre());
  for (int i = 0; i < 40; i++) {
    h->Advance(40ms);
    path.push_back(centre());
  }
  // No jumps: every 40 ms the centre moves by a few degrees at most, also at the redirect, and the
  // longitude keeps going one way (east, the shorter way round to the US).
  for (size_t i = 1; i < path.size(); i++) {
    double step = std::hypot(wrap180(path[i][0] - path[i - 1][0]), path[i][1] - path[i - 1][1]);
    EXPECT_LT(step, 12) << i;
    EXPECT_GE(wrap180(path[i][0] - path[i - 1][0]), 0) << i;
  }
  EXPECT_NEAR(path.back()[0], us[0], 1e-9);
  EXPECT_NEAR(path.back()[1], us[1], 1e-9);
  EXPECT_FALSE(m().globe.look("US", h->Now(), 0, 0).turning);
}

}  // namespace
}  // namespace gui
