/*
 * Turns the view between destinations: look() sets a new aim only when the key changes, at()
 * blends the two ends, and later calls rely on the ends, start time and key kept in globeView.
 */
#include "gui/model/globe.h"

#include <algorithm>
#include <cmath>

#include "gui/kit/resources.h"

namespace gui {

// The inner fmod keeps the sign of x + 540, so adding 360 lifts a negative remainder: -600 gives
// -60, then 300, then 120.
double wrap180(double x) { return std::fmod(std::fmod(x + 540, 360) + 360, 360) - 180; }

double globeEase(double d) {
  double r = 1 - d;
  return 1 - r * r * r;
}

lonLat globeTarget(double lon, double lat) {
  const auto& home = globeData().Origin;
  double l = home[0] + 0.7 * wrap180(lon - home[0]);
  double p = std::clamp(home[1] + 0.7 * (lat - home[1]), -15.0, 42.0);
  return {l, p};
}

lonLat globeView::at(double e) const {
  return {from[0] + e * wrap180(to[0] - from[0]), from[1] + e * (to[1] - from[1])};
}

globeView::looked globeView::look(std::string_view k, Time now, double lon, double lat) {
  lonLat target = globeTarget(lon, lat);
  auto fraction = [&] {
    double d = std::chrono::duration<double>(now - t0) / std::chrono::duration<double>(globeTurn);
    // A clock that went back counts as the turn's start, never as a fraction below 0.
    return std::clamp(d, 0.0, 1.0);
  };
  if (key.empty()) {
    from = to = target;
    t0 = Time{};
    key = std::string(k);
  } else if (k != key) {
    // Must come before to and t0 change, since at() and fraction() still read the running turn.
    from = at(globeEase(fraction()));
    to = target;
    t0 = now;
    key = std::string(k);
  }
  double d = fraction();
  return {d < 1, at(globeEase(d))};
}

}  // namespace gui
