#pragma once
// The globe's turning: where the view is aimed and how it eases from one country to the next. Pure
// functions of the embedded home point and the clock; the painting is in gui/home/globe.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "gui/records.h"

namespace gui {

// A view centre or a place: longitude and latitude in degrees.
using lonLat = std::array<double, 2>;

// How long a turn takes.
inline constexpr std::chrono::milliseconds globeTurn{1100};

// x brought into -180 … 180 (both ends reachable by rounding, 180 itself maps to -180).
double wrap180(double x);
// The cubic ease-out of a turn's fraction d (0 … 1): 1 - (1 - d)³.
double globeEase(double d);
// The view centre for a destination: 70 % of the way from the home point, the latitude held to
// -15 … 42 so the globe never tilts far enough to lose the home point.
lonLat globeTarget(double lon, double lat);

// The turning animation; an empty key means not aimed yet.
struct globeView {
  lonLat from{};
  lonLat to{};
  Time t0{};
  std::string key;

  // The centre at eased fraction e: the longitude the shorter way round.
  lonLat at(double e) const;
  struct looked {
    bool turning = false;
    lonLat centre{};
  };
  // Aims the view at key (a country code) with destination (lon, lat) and gives the centre at now.
  // A new key starts a turn from wherever the running one has got to; an empty key jumps at once.
  looked look(std::string_view key, Time now, double lon, double lat);
};

}  // namespace gui
