// The globe's geometry: angle wrapping, where the view is aimed, the ease of a turn and its
// redirection, the orthographic projection, paths through visible points and the lifted route.
#include "gui/home/globe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/kit/resources.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

constexpr double rad = std::numbers::pi / 180;
// Repeated here as plain numbers so that expected values do not come from the data under test; the
// first test ties them to the embedded origin.
constexpr double homeLon = 121.47, homeLat = 31.23;

// The origin, the country order and the region table are read by the tests below, so the resources
// are loaded once before the first of them runs.
class GlobeMath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
};

// The angle between two places, by the haversine formula (independent of the projection's).
double apart(double lon1, double lat1, double lon2, double lat2) {
  // For two points on the equator 90 degrees apart a is 0.5, and twice the arcsine of its root
  // gives 90 degrees back, in radians.
  double a = std::pow(std::sin((lat2 - lat1) * rad / 2), 2) +
             std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin((lon2 - lon1) * rad / 2), 2);
  return 2 * std::asin(std::sqrt(a));
}

TEST_F(GlobeMath, HomePointIsTheEmbeddedOne) {
  EXPECT_DOUBLE_EQ(globeData().Origin[0], homeLon);
  EXPECT_DOUBLE_EQ(globeData().Origin[1], homeLat);
}

TEST_F(GlobeMath, Wrap180) {
  // The result lies in the half-open range from -180 up to but not including 180, which is why 180
  // and 540 both become -180. For 1e6 the expected value works out to -80.
  struct {
    double in, out;
  } cases[] = {{0, 0},      {179.5, 179.5}, {180, -180},    {-180, -180}, {190, -170},
               {-190, 170}, {540, -180},    {359.5, -0.5},  {730, 10},    {-725, -5},
               {-0.25, -0.25}, {1e6, std::fmod(1e6 + 540, 360) - 180}};
  for (auto c : cases) EXPECT_NEAR(wrap180(c.in), c.out, 1e-9) << c.in;
}

TEST_F(GlobeMath, TargetGoesSeventyPercentAndClampsTheLatitude) {
  // The view centre is the home point plus 0.7 of the way to the destination, with the latitude
  // then held between -15 and 42. Britain would reach 31.23 + 0.7 * 20.28 = 45.43 and is cut to
  // 42, while latitude -30 gives -11.63 and passes unchanged.
  struct {
    const char* what;
    double lon, lat, wantLon, wantLat;
  } cases[] = {
      {"home", homeLon, homeLat, homeLon, homeLat},
      {"JP", 139.69, 35.69, homeLon + 0.7 * 18.22, homeLat + 0.7 * 4.46},
      // West across the date line the shorter way: 120.29° east of home, not 239.71° west.
      {"US", -118.24, 34.05, homeLon + 0.7 * 120.29, homeLat + 0.7 * 2.82},
      {"GB, held at the north clamp", -0.13, 51.51, homeLon + 0.7 * -121.6, 42},
      {"SG", 103.82, 1.35, homeLon + 0.7 * -17.65, homeLat + 0.7 * -29.88},
      {"far south", 151.21, -80, homeLon + 0.7 * 29.74, -15},
      {"just above the south clamp", 121.47, -30, homeLon, homeLat + 0.7 * -61.23},
      {"far north", 0, 89, homeLon + 0.7 * -121.47, 42},
      {"at the north clamp", 121.47, homeLat + (42 - homeLat) / 0.7, homeLon, 42},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // The longitude is not wrapped back: for the US it is about 205.67, which the projection
    // treats like -154.33 because it only takes sines and cosines of it.
    lonLat t = globeTarget(c.lon, c.lat);
    EXPECT_NEAR(t[0], c.wantLon, 1e-9);
    EXPECT_NEAR(t[1], c.wantLat, 1e-9);
  }
}

TEST_F(GlobeMath, CubicEaseOut) {
  struct {
    // The curve is 1 - (1 - d)^3, so a quarter of the time covers 1 - 0.421875 = 0.578125 of the
    // way. These values are exact in binary, which allows the strict comparison.
    double d, e;
  } cases[] = {{0, 0}, {0.25, 0.578125}, {0.5, 0.875}, {0.75, 0.984375}, {1, 1}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(globeEase(c.d), c.e) << c.d;
}

TEST_F(GlobeMath, LiftGrowsWithTheAngleUpToAFifth) {
  struct {
    // 0.9 still follows 0.22 per radian and gives 0.198; at 1 radian the product would be 0.22 and
    // the cap holds it at 0.2.
    double omega, lift;
  } cases[] = {{0, 0}, {0.1, 0.022}, {0.5, 0.11}, {0.9, 0.198}, {1, 0.2}, {std::numbers::pi, 0.2}};
  for (auto c : cases) EXPECT_NEAR(globeLift(c.omega), c.lift, 1e-12) << c.omega;
}

TEST_F(GlobeMath, LookJumpsFirstThenTurnsAndRedirectsFromWhereItIs) {
  Time t0 = Time(1767225600000ms);
  globeView v;
  lonLat jp = globeTarget(139.69, 35.69), us = globeTarget(-118.24, 34.05), gb = globeTarget(-0.13, 51.51);

  // The first aim jumps.
  auto r = v.look("JP", t0, 139.69, 35.69);
  EXPECT_FALSE(r.turning);
  EXPECT_EQ(r.centre, jp);
  EXPECT_EQ(v.key, "JP");

  // Another country turns over 1.1 s with the cubic ease.
  Time t1 = t0 + 5s;
  // The call that brings a new key starts the turn at its own time, so no time has passed yet and
  // the centre is still Japan's.
  r = v.look("US", t1, -118.24, 34.05);
  EXPECT_TRUE(r.turning);
  EXPECT_EQ(r.centre, jp);
  struct {
    std::chrono::milliseconds at;
    bool turning;
  } steps[] = {{275ms, true}, {550ms, true}, {1099ms, true}, {1100ms, false}, {3000ms, false}};
  // One view is stepped through rising times, so these checks build on the state left by the call
  // at t1. The last two rows pin the end: at 1099 ms it still turns, at exactly 1100 ms it has
  // stopped.
  for (auto s : steps) {
    SCOPED_TRACE(s.at.count());
    r = v.look("US", t1 + s.at, -118.24, 34.05);
    double e = globeEase(std::min(1.0, double(s.at.count()) / 1100));
    EXPECT_EQ(r.turning, s.turning);
    // At 275 ms the ease is 0.578125, so the longitude has gone from about 134.22 to 175.53 on its
    // way to 205.67.
    EXPECT_NEAR(r.centre[0], jp[0] + e * wrap180(us[0] - jp[0]), 1e-9);
    EXPECT_NEAR(r.centre[1], jp[1] + e * (us[1] - jp[1]), 1e-9);
  }

  // The same key, even with another destination in that country, does not restart the turn.
  r = v.look("US", t1 + 3s, -74.0, 40.7);
  EXPECT_FALSE(r.turning);
  EXPECT_NEAR(r.centre[0], us[0], 1e-9);
  EXPECT_NEAR(r.centre[1], us[1], 1e-9);

  // Mid-turn a new key starts from the current position, not from the old start.
  Time t2 = t1 + 10s;
  // This call only starts the turn back to Japan; the position 400 ms into it is read by the next
  // one.
  v.look("JP", t2, 139.69, 35.69);
  lonLat mid = v.look("JP", t2 + 400ms, 139.69, 35.69).centre;
  // Asked at the same instant as mid, so any difference between the two centres would be a visible
  // jump.
  r = v.look("GB", t2 + 400ms, -0.13, 51.51);
  EXPECT_TRUE(r.turning);
  EXPECT_NEAR(r.centre[0], mid[0], 1e-9);
  EXPECT_NEAR(r.centre[1], mid[1], 1e-9);
  // Compared exactly: the new turn has to start from the very centre the view last returned.
  EXPECT_EQ(v.from, mid);
  EXPECT_EQ(v.to, gb);
  EXPECT_EQ(v.t0, t2 + 400ms);
  // 1500 ms is the 400 ms before the redirection plus a full 1100 ms, so the redirected turn gets
  // its whole duration.
  lonLat end = v.look("GB", t2 + 1500ms, -0.13, 51.51).centre;
  EXPECT_NEAR(end[0], gb[0], 1e-9);
  EXPECT_NEAR(end[1], gb[1], 1e-9);
}

TEST_F(GlobeMath, EmptyKeyJumpsEveryTime) {
  Time t = Time(1767225600000ms);
  globeView v;
  auto r = v.look("", t, homeLon, homeLat);
  EXPECT_FALSE(r.turning);
  EXPECT_EQ(r.centre, globeTarget(homeLon, homeLat));
  r = v.look("", t + 1s, 139.69, 35.69);
  EXPECT_FALSE(r.turning);
  EXPECT_EQ(r.centre, globeTarget(139.69, 35.69));
  // Jumps under the empty key leave the start time untouched, so no turn is pending afterwards.
  EXPECT_EQ(v.t0, Time{});
}

TEST_F(GlobeMath, TurnTakesTheShorterWayRound) {
  globeView v;
  // The plain difference is -340 degrees; wrapped it is 20, so the halfway point is 170 + 10.
  v.from = {170, 0};
  v.to = {-170, 10};
  lonLat half = v.at(0.5);
  EXPECT_NEAR(half[0], 180, 1e-9);  // through the date line, not back through 0
  EXPECT_NEAR(half[1], 5, 1e-9);
  // The end is 190 rather than -170. It is the same meridian, and staying unwrapped keeps the
  // longitude continuous across the date line.
  EXPECT_NEAR(v.at(1)[0], 190, 1e-9);
}

TEST_F(GlobeMath, ProjectionPlacesPointsOnTheDisc) {
  projection eq = newProjection(0, 0);
  // With the centre at (206, 112) and radius 120 the rims fall at x 326 and 86 and the pole at y
  // -8. The far side lands on the same pixel as the centre, so only z = -1 tells them apart. At a
  // pole the longitude must not matter, hence the odd 10.
  struct {
    const char* what;
    projection p;
    double lon, lat;
    float x, y, z;
  } cases[] = {
      {"centre", eq, 0, 0, 206, 112, 1},
      {"east rim", eq, 90, 0, 326, 112, 0},
      {"west rim", eq, -90, 0, 86, 112, 0},
      {"north pole", eq, 0, 90, 206, -8, 0},
      {"far side", eq, 180, 0, 206, 112, -1},
      {"pole from above", newProjection(45, 90), 10, 90, 206, 112, 1},
      {"centre away from 0", newProjection(121.47, 31.23), 121.47, 31.23, 206, 112, 1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    gpoint q = c.p.at(206, 112, c.lon, c.lat, 1);
    EXPECT_NEAR(q.x, c.x, 1e-3);
    EXPECT_NEAR(q.y, c.y, 1e-3);
    EXPECT_NEAR(q.z, c.z, 1e-6);
  }
  // The scale stretches the offsets and leaves z alone.
  gpoint a = eq.at(0, 0, 30, 20, 1), b = eq.at(0, 0, 30, 20, 1.5);
  EXPECT_NEAR(b.x, a.x * 1.5f, 1e-4);
  EXPECT_NEAR(b.y, a.y * 1.5f, 1e-4);
  EXPECT_EQ(b.z, a.z);
}

TEST_F(GlobeMath, HomeAndDestinationsSeenFromTheirViews) {
  // Seen from its own view a destination always faces the viewer; the home point may not (Brazil).
  struct {
    const char* code;
    bool homeFacing;
  } cases[] = {{"JP", true}, {"US", true}, {"GB", true}, {"SG", true}, {"BR", false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.code);
    globeDestination d = globeDest(c.code);
    ASSERT_TRUE(d.known);
    lonLat centre = globeTarget(d.lon, d.lat);
    projection p = newProjection(centre[0], centre[1]);
    for (auto [lon, lat] : {std::pair{homeLon, homeLat}, std::pair{d.lon, d.lat}}) {
      gpoint q = p.at(206, 112, lon, lat, 1);
      double angle = apart(centre[0], centre[1], lon, lat);
      // A point at some angle from the view centre has the cosine of that angle as z and sits 120
      // times its sine away from the middle. The angle comes from apart(), so an error in the
      // projection cannot cancel itself out.
      EXPECT_NEAR(q.z, std::cos(angle), 1e-6);
      EXPECT_NEAR(std::hypot(q.x - 206, q.y - 112), 120 * std::abs(std::sin(angle)), 1e-3);
    }
    EXPECT_GT(p.at(206, 112, d.lon, d.lat, 1).z, 0);
    EXPECT_EQ(p.at(206, 112, homeLon, homeLat, 1).z > 0, c.homeFacing);
  }
  // Japan lies east and a little north of the home point on screen.
  lonLat c = globeTarget(139.69, 35.69);
  projection p = newProjection(c[0], c[1]);
  gpoint home = p.at(206, 112, homeLon, homeLat, 1), jp = p.at(206, 112, 139.69, 35.69, 1);
  // The home point falls about 23 pixels left of the centre and Japan about 9 right of it, a gap
  // of some 32.
  EXPECT_GT(jp.x, home.x + 20);
  // Screen y grows downwards, so the more northern point has the smaller y.
  EXPECT_LT(jp.y, home.y);
}

TEST_F(GlobeMath, LineGoesThroughVisibleStretches) {
  // Only x and z vary: x identifies the point in the result and z decides whether it is visible.
  auto pt = [](float x, float z) { return gpoint{x, 0, z}; };
  using Op = ui::Path::Op;
  struct {
    const char* what;
    std::vector<gpoint> points;
    bool closed;
    bool some;
    std::vector<Op> ops;
  } cases[] = {
      {"none", {}, false, false, {}},
      {"all hidden", {pt(1, 0), pt(2, -0.5f)}, true, false, {}},
      {"all visible", {pt(1, 0.1f), pt(2, 1), pt(3, 0.5f)}, false, true, {Op::Move, Op::Line, Op::Line}},
      {"closed", {pt(1, 0.1f), pt(2, 1)}, true, true, {Op::Move, Op::Line, Op::Close}},
      {"a gap starts anew", {pt(1, 1), pt(2, 0), pt(3, 1), pt(4, 1)}, false, true, {Op::Move, Op::Move, Op::Line}},
      {"hidden first", {pt(1, -1), pt(2, 1), pt(3, 1)}, false, true, {Op::Move, Op::Line}},
      {"single point", {pt(1, 0.01f)}, false, true, {Op::Move}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = line(c.points, c.closed);
    // Stops the test on a mismatch, because the lines below read the path.
    ASSERT_EQ(path.has_value(), c.some);
    if (!path) continue;
    std::vector<Op> ops;
    for (const auto& cmd : path->Commands()) ops.push_back(cmd.op);
    EXPECT_EQ(ops, c.ops);
  }
  // The points keep their place: the second stretch starts at x 3.
  auto path = line({pt(1, 1), pt(2, 0), pt(3, 1)}, false);
  ASSERT_TRUE(path);
  // Command 0 is the move to the first point and command 1 the move that opens the second stretch.
  EXPECT_EQ(path->Commands()[1].v[0], 3);
}

// The scale a route point was projected at: its offset is 120 × scale × the sine of its angle from
// the view centre, and z that angle's cosine.
double scaleOf(gpoint q) { return std::hypot(q.x, q.y) / 120 / std::sqrt(1 - double(q.z) * q.z); }

TEST_F(GlobeMath, RouteRunsFromHomeToTheDestinationLifted) {
  struct {
    const char* what;
    double lon, lat;
  } cases[] = {{"JP", 139.69, 35.69}, {"US", -118.24, 34.05}, {"GB", -0.13, 51.51}, {"SG", 103.82, 1.35}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    lonLat centre = globeTarget(c.lon, c.lat);
    projection p = newProjection(centre[0], centre[1]);
    auto route = globeRoute(p, c.lon, c.lat);
    ASSERT_EQ(route.size(), 49u);
    // The ends are compared at scale 1 because the lift is 0 there.
    gpoint home = p.at(0, 0, homeLon, homeLat, 1), dest = p.at(0, 0, c.lon, c.lat, 1);
    EXPECT_NEAR(route.front().x, home.x, 1e-3);
    EXPECT_NEAR(route.front().y, home.y, 1e-3);
    EXPECT_NEAR(route.back().x, dest.x, 1e-3);
    EXPECT_NEAR(route.back().y, dest.y, 1e-3);
    // The lift comes from the haversine angle, not from the one globeRoute works out itself.
    double lift = globeLift(apart(homeLon, homeLat, c.lon, c.lat));
    for (int j = 1; j < 48; j++) {
      if (std::abs(route[j].z) > 0.999) continue;  // too near the view centre to read the scale back
      // The height follows a half sine over the 48 steps. The US is far enough away to reach the
      // cap, so its middle, j = 24, is expected at scale 1.2.
      EXPECT_NEAR(scaleOf(route[j]), 1 + lift * std::sin(std::numbers::pi * j / 48), 1e-3) << j;
    }
  }
}

TEST_F(GlobeMath, RouteOfCoincidentAndOppositePointsHasNoHoles) {
  projection p = newProjection(homeLon, homeLat);
  // Each case makes the sine of the angle 0 or nearly so, where plain spherical interpolation
  // would divide by it. The first two use linear weights (1e-8 degrees is about 1.7e-10 radians,
  // under the 1e-6 limit), the last two the half circle through a chosen right angle.
  struct {
    const char* what;
    double lon, lat;
  } cases[] = {
      {"at home", homeLon, homeLat},
      {"a hair from home", homeLon + 1e-8, homeLat},
      {"opposite", homeLon - 180, -homeLat},
      {"nearly opposite", homeLon - 180 + 1e-9, -homeLat},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    auto route = globeRoute(p, c.lon, c.lat);
    ASSERT_EQ(route.size(), 49u);
    for (const gpoint& q : route) {
      // A division of zero by zero would show up here as NaN, so every point is checked and not
      // just the ends.
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
    }
    gpoint dest = p.at(0, 0, c.lon, c.lat, 1);
    EXPECT_NEAR(route.back().x, dest.x, 1e-2);
    EXPECT_NEAR(route.back().y, dest.y, 1e-2);
    EXPECT_NEAR(route.back().z, dest.z, 1e-6);
  }
  // At home every point is the home point, unlifted.
  for (const gpoint& q : globeRoute(p, homeLon, homeLat)) {
    // The view is centred on home, so the home point projects to offset (0, 0) with z 1.
    EXPECT_NEAR(q.x, 0, 1e-3);
    EXPECT_NEAR(q.y, 0, 1e-3);
    EXPECT_NEAR(q.z, 1, 1e-6);
  }
  // Opposite: a half circle whose middle is a right angle from both ends, lifted by a fifth.
  auto half = globeRoute(p, homeLon - 180, -homeLat);
  // Index 24 is the middle of 49 points. The view is centred on home, so a right angle from home
  // lies exactly on the rim, where z is 0.
  EXPECT_NEAR(half[24].z, 0, 1e-6);
  // On the rim the sine is 1, so the offset is the full radius times the scale: 144 pixels.
  EXPECT_NEAR(std::hypot(half[24].x, half[24].y), 120 * 1.2, 1e-3);
}

TEST_F(GlobeMath, DestinationsFromTheRegionTable) {
  // Lower case and "UK" are resolved as well. China shares the home point's coordinates with the
  // unknown codes, so callers have to look at known and cannot tell an unknown code by its
  // position.
  struct {
    const char* code;
    const char* name;
    bool known;
    double lon, lat;
  } cases[] = {
      {"JP", "日本", true, 139.69, 35.69},
      {"jp", "日本", true, 139.69, 35.69},
      {"UK", "英国", true, -0.13, 51.51},
      {"CN", "中国", true, homeLon, homeLat},
      {"XX", "", false, homeLon, homeLat},
      {"", "", false, homeLon, homeLat},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.code);
    globeDestination d = globeDest(c.code);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.known, c.known);
    EXPECT_DOUBLE_EQ(d.lon, c.lon);
    EXPECT_DOUBLE_EQ(d.lat, c.lat);
  }
}

}  // namespace
}  // namespace gui
