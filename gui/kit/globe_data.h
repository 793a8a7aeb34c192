#pragma once
// The globe's land dots, country outlines and home point, decoded once at start-up from the JSON
// document the build makes ("assets/globe.json"). Read-only afterwards.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/error.h"

namespace gui {

struct GlobeData {
  // "dots": longitude × 10, latitude × 10, index into Order of the dot's country or -1.
  std::vector<std::array<int64_t, 3>> Dots;
  // "order": the upper-case country codes that dots refer to.
  std::vector<std::string> Order;
  // "outlines": country code to rings, each a list of [longitude, latitude] in degrees.
  std::map<std::string, std::vector<std::vector<std::array<double, 2>>>> Outlines;
  // "origin": [longitude, latitude] of the home point, where every route starts.
  std::array<double, 2> Origin{};
};

// Reads the document into a fresh record. Keys match exactly, else without regard to letter case;
// other keys are ignored; a null leaves a number as it was and empties a list or map; a value of the
// wrong kind, a dot that is not three integers or a point that is not two numbers fails the whole
// reading with the field's path ("dots[7][2]: an integer expected, got the text \"x\"").
internal::Result<GlobeData> decodeGlobeData(std::string_view text);

}  // namespace gui
