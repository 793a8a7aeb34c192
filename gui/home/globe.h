#pragma once
// The dotted globe at the top of the connection card: an orthographic view turned towards the chosen
// node's country, that country's dots and outline in the route colour, and a dashed great-circle route
// lifted above the surface from the home point to the country, with a pulse and a name label.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/model/globe.h"
#include "toolkit/context.h"
#include "toolkit/painter.h"

namespace gui {

class Model;

// The globe's centre inside its box, the box and the disc's radius.
inline constexpr float globeCX = 206, globeCY = 112, globeW = 320, globeH = 260, globeR = 120;
// Points of a route, home and destination included.
inline constexpr int globeRoutePoints = 49;

// A projected point in pixels; z is the cosine of the angle from the view centre (above 0: facing).
struct gpoint {
  float x = 0, y = 0, z = 0;
};

// An orthographic projection around a view centre.
struct projection {
  double lon0 = 0, s0 = 0, c0 = 1;
  // (lon, lat) in degrees around the centre (cx, cy), radius 120 × scale.
  gpoint at(float cx, float cy, double lon, double lat, double scale) const;
};
projection newProjection(double lon, double lat);

// A path through the visible points in order, starting anew after every hidden stretch; none when no
// point faces the viewer. closed ends it with a close.
std::optional<ui::Path> line(const std::vector<gpoint>& points, bool closed);

// How far a route between two points ω radians apart rises at its middle, as a share of the radius.
double globeLift(double omega);
// The route from the home point to (lon, lat), relative to the globe's centre.
std::vector<gpoint> globeRoute(const projection& p, double lon, double lat);
// The home point's white dot when it faces the viewer.
void globeOrigin(ui::Painter& painter, const projection& p, float cx, float cy);

struct globeDestination {
  std::string name;
  bool known = false;
  double lon = 0, lat = 0;
};
// The region of a code; an unknown code gives no name and the home point.
globeDestination globeDest(std::string_view code);

// The position of code in the globe data's Order (the last match), or -1.
int globeCountryIndex(std::string_view code);

// The colours that follow the connection and the look.
ui::Color globeRouteColor(bool connected);
ui::Color globeDiscColor();

// The dots layer: the disc, the land dots, the country's dots and outline rings in the route colour,
// and the home dot when the destination is unknown. country is the code's position in Order or -1.
struct globeDotsPaint {
  projection proj;
  int country = -1;
  std::string code;
  bool known = false;
  ui::Color route;
  void operator()(ui::Painter& p) const;
};

// The route layer at the painter's frame time: the dashed route, the home dot, and when the
// destination faces the viewer the pulse, the destination dot and the name label.
struct globeRoutePaint {
  projection proj;
  double lon = 0, lat = 0;
  std::string name;
  ui::Color route, disc, text;
  int weight = 600;
  void operator()(ui::Painter& p) const;
  // The part of the layer this can paint at any frame time: the route, the home dot, the largest
  // pulse and, when there is a label, the rows its pill can take across the whole layer.
  ui::Rect reach() const;
};

// Element "globe" at the card's top right: the dots layer "globe-dots" and, for a known code, the
// animated route layer "globe-route". code is an upper-case country code or empty.
void globeBox(ui::Context& ctx, Model& m, std::string_view code, bool connected);

}  // namespace gui
