#pragma once
// The region table: a two-letter country code to its Chinese name, continent group and the position
// of a major city.
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace gui {

struct region {
  std::string name;  // Chinese display name
  std::string cont;  // "asia", "me", "eu", "na", "sa", "oc" or "af"
  double lon = 0, lat = 0;
  friend bool operator==(const region&, const region&) = default;
};

// Upper-case code to its row; 73 entries ("UK" is a second key for the row of "GB").
const std::map<std::string, region, std::less<>>& regionTable();

// The row of a code (blanks trimmed, any letter case) and true; an empty row and false when the
// table has no such code.
std::pair<region, bool> regionOf(std::string_view code);

}  // namespace gui
