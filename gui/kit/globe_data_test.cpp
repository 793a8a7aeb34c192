/*
 * Checks the globe data from two sides: the embedded document as the program loads it, and the
 * decoder alone on short texts. The fixture loads the real resources around each of its tests, so
 * `globeData()` is filled before a body runs and restored after one that tried bad input. Dots are
 * kept in tenths of a degree and outlines in degrees, hence the divisions by 10. The plain `TEST`
 * cases need no resources, since they call `decodeGlobeData` directly.
 */
#include "gui/kit/globe_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "gui/kit/resources.h"
#include "internal/json.h"

namespace gui {
namespace {

class GlobeDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loadResources()); }
  void TearDown() override { ASSERT_TRUE(loadResources()); }
};

// The dot nearest to a place, by grid distance in degrees (longitude scaled by the latitude).
const std::array<int64_t, 3>* nearestDot(const GlobeData& g, double lon, double lat, double within) {
  const std::array<int64_t, 3>* best = nullptr;
  // The limit is the first best distance, so a dot farther away is not taken, and the result is
  // null when none is near enough.
  double bestD = within;
  for (const auto& d : g.Dots) {
    double dlat = d[1] / 10.0 - lat;
    // `remainder` takes the short way round the globe: 179.9 against -179.9 differs by 359.8,
    // which becomes -0.2. The cosine shrinks a degree of longitude as it shrinks on the ground, to
    // half at latitude 60.
    double dlon = std::remainder(d[0] / 10.0 - lon, 360.0) * std::cos(lat * std::numbers::pi / 180);
    double dist = std::hypot(dlon, dlat);
    if (dist <= bestD) bestD = dist, best = &d;
  }
  return best;
}

TEST_F(GlobeDataTest, EmbeddedDocumentHasTheFixedLayout) {
  const GlobeData& g = globeData();
  ASSERT_EQ(g.Dots.size(), 3480u);
  const std::vector<std::string> order{"HK", "TW", "JP", "SG", "US", "GB", "DE", "FR", "TH", "AE"};
  EXPECT_EQ(g.Order, order);
  EXPECT_EQ(g.Origin, (std::array<double, 2>{121.47, 31.23}));

  // Rows 1.8° apart from 54.2° S to 77.2° N, each west to east; along a row the dots sit a whole
  // number of steps of about 1.8° / cos(latitude) apart.
  std::map<int64_t, std::vector<int64_t>> rows;
  std::map<std::string, int> perCountry;
  // The lowest possible values let the first dot pass the order checks.
  int64_t lastLat = INT64_MIN, lastLon = INT64_MIN;
  for (const auto& [lon, lat, country] : g.Dots) {
    ASSERT_GE(lat, lastLat);
    if (lat == lastLat) {
      // Strictly greater, so the same place twice in a row of dots fails too.
      ASSERT_GT(lon, lastLon) << lat;
    }
    lastLat = lat, lastLon = lon;
    // Rows start at -542 and step by 18: 772 + 542 = 1314 = 73 × 18, which makes the 74 rows
    // expected below.
    EXPECT_EQ((lat + 542) % 18, 0) << lat;
    EXPECT_GE(lon, -1800);
    // 180° is the same meridian as -180°, so just the western form is allowed.
    EXPECT_LT(lon, 1800);
    ASSERT_GE(country, -1);
    // Asserted, not merely expected, because the country is used as an index into `order` next.
    ASSERT_LT(country, int64_t(order.size()));
    if (country >= 0) perCountry[order[country]]++;
    rows[lat].push_back(lon);
  }
  EXPECT_EQ(rows.begin()->first, -542);
  EXPECT_EQ(rows.rbegin()->first, 772);
  EXPECT_EQ(rows.size(), 74u);  // land on every row
  for (const auto& [lat, lons] : rows) {
    // Rows nearer a pole have wider steps: at 59.2° the cosine is about 0.512, so a step is about
    // 3.5°.
    double step = 1.8 / std::cos(lat / 10.0 * std::numbers::pi / 180);
    for (size_t i = 1; i < lons.size(); i++) {
      double steps = (lons[i] - lons[i - 1]) / 10.0 / step;
      EXPECT_GE(steps, 0.9) << lat << " " << lons[i];
      // The step is approximate and positions are in tenths, so the error can add up over a gap:
      // the tolerance is 0.15 for one step and 0.3 for four.
      EXPECT_NEAR(steps, std::round(steps), 0.1 + 0.05 * steps) << lat << " " << lons[i];
    }
  }
  const std::map<std::string, int> want{{"JP", 10}, {"US", 240}, {"GB", 5}, {"DE", 9},
                                        {"FR", 17}, {"TH", 12}, {"AE", 1}};
  EXPECT_EQ(perCountry, want);  // Hong Kong, Taiwan and Singapore fall between the dots

  // Sizes count the points of a ring, with the last one that repeats the first. "HK" and "SG" have
  // no outline, while "TW" has one although no dot refers to it.
  std::map<std::string, std::vector<size_t>> rings;
  for (const auto& [code, list] : g.Outlines)
    for (const auto& ring : list) rings[code].push_back(ring.size());
  const std::map<std::string, std::vector<size_t>> wantRings{
      {"TW", {9}},      {"JP", {37, 16, 12}}, {"US", {233, 135, 17, 12}}, {"GB", {48, 8}},
      {"DE", {58}},     {"FR", {48, 19, 7}},  {"TH", {64}},              {"AE", {22}}};
  EXPECT_EQ(rings, wantRings);
  for (const auto& [code, list] : g.Outlines) {
    for (const auto& ring : list) {
      EXPECT_EQ(ring.front(), ring.back()) << code;  // closed
      for (auto [lon, lat] : ring) {
        EXPECT_TRUE(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90) << code;
      }
    }
  }
}

TEST_F(GlobeDataTest, DotsLieOnLandAndInTheirCountries) {
  const GlobeData& g = globeData();
  auto index = [&](std::string_view code) {
    for (size_t i = 0; i < g.Order.size(); i++)
      if (g.Order[i] == code) return int64_t(i);
    // No dot has -2, so a code missing from `Order` fails the comparison, where -1 would pass for
    // land outside the listed countries.
    return int64_t(-2);
  };
  struct Place {
    const char* what;
    double lon, lat;
    bool land;
    // Stays -1 for land outside the listed countries.
    int64_t country = -1;
  };
  const Place places[] = {
      {"Kazakh steppe", 70, 48, true},
      {"Mongolia", 103, 46.5, true},
      {"Sahara", 10, 24, true},
      {"Amazon", -60, -5, true},
      {"Kansas", -98, 38, true, index("US")},
      {"Alaska", -150, 64, true, index("US")},
      {"Loire", 1.5, 47, true, index("FR")},
      {"Hesse", 9.5, 50.5, true, index("DE")},
      {"Central Thailand", 101, 15.5, true, index("TH")},
      {"Honshu", 139.5, 36, true, index("JP")},
      {"Mid-Pacific", -150, 0, false},
      {"Mid-Atlantic", -35, 30, false},
      {"Indian Ocean", 75, -25, false},
      {"Tasman Sea", 160, -40, false},
  };
  for (const Place& p : places) {
    // A land place has a dot within one step of the grid; the sea has none for several steps.
    const auto* d = nearestDot(g, p.lon, p.lat, p.land ? 1.8 : 8);
    if (!p.land) {
      EXPECT_EQ(d, nullptr) << p.what << " " << (d ? (*d)[0] : 0) << "," << (d ? (*d)[1] : 0);
      continue;
    }
    ASSERT_NE(d, nullptr) << p.what;
    EXPECT_EQ((*d)[2], p.country) << p.what;
  }

  // Every dot of a country with an outline lies within the box of its rings.
  for (const auto& [lon, lat, country] : g.Dots) {
    if (country < 0) continue;
    auto it = g.Outlines.find(g.Order[country]);
    ASSERT_NE(it, g.Outlines.end()) << g.Order[country];
    bool inBox = false;
    for (const auto& ring : it->second) {
      // The bounds start inside out, so the first point of the ring sets all four.
      double x0 = 180, x1 = -180, y0 = 90, y1 = -90;
      for (auto [x, y] : ring) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      // The slack of 0.1 is one unit of a dot's coordinates. Lying in the box of one ring is
      // enough.
      if (lon / 10.0 >= x0 - 0.1 && lon / 10.0 <= x1 + 0.1 && lat / 10.0 >= y0 - 0.1 && lat / 10.0 <= y1 + 0.1)
        inBox = true;
    }
    EXPECT_TRUE(inBox) << g.Order[country] << " " << lon << "," << lat;
  }
}

TEST_F(GlobeDataTest, EmbeddedTextKeepsTheUndeclaredGeoKey) {
  auto text = embeddedFile("assets/globe.json");
  ASSERT_TRUE(text);
  auto doc = internal::json::Parse(*text);
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc->Members()) keys.push_back(k);
  // The decoder skips "geo", so the raw text is parsed here to see it; the comparison also fixes
  // the order of the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"dots", "order", "outlines", "origin", "geo"}));
  const auto* jp = doc->Find("geo")->Find("JP");
  ASSERT_NE(jp, nullptr);
  ASSERT_EQ(jp->Size(), 3u);
  EXPECT_EQ(jp->Items()[2].Text(), "日本");
  EXPECT_TRUE(embeddedFile("assets/licenses/world-atlas.txt"));
}

TEST(GlobeDecode, ReadsKeysByTheReadingRules) {
  auto g = decodeGlobeData(R"({
    "DOTS": [[10, 20, 1], null, [1, 2, null]],
    "order": ["JP", null],
    "Order": ["XX"],
    "outlines": {"JP": [[[139.5, 35.25], [140, 36]]], "US": null},
    "origin": [121.47, 31.23],
    "geo": {"JP": [139.69, 35.69, "日本"]},
    "extra": "ignored"
  })");
  ASSERT_TRUE(g) << g.error().Text();
  // "DOTS" is matched without regard to case. The null dot and the null third number keep the
  // zeros that new elements start with.
  EXPECT_EQ(g->Dots, (std::vector<std::array<int64_t, 3>>{{10, 20, 1}, {0, 0, 0}, {1, 2, 0}}));
  EXPECT_EQ(g->Order, (std::vector<std::string>{"JP", ""}));  // the exact key wins
  ASSERT_EQ(g->Outlines.size(), 2u);
  EXPECT_EQ(g->Outlines.at("JP"), (std::vector<std::vector<std::array<double, 2>>>{{{139.5, 35.25}, {140, 36}}}));
  // A null member still makes an entry, with no rings in it.
  EXPECT_TRUE(g->Outlines.at("US").empty());
  EXPECT_EQ(g->Origin, (std::array<double, 2>{121.47, 31.23}));

  auto empty = decodeGlobeData(R"({"dots": null, "origin": null, "outlines": null})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Dots.empty());
  EXPECT_TRUE(empty->Outlines.empty());
  EXPECT_EQ(empty->Origin, (std::array<double, 2>{0, 0}));
}

TEST(GlobeDecode, BrokenDocumentsFailWithTheField) {
  struct Case {
    const char* text;
    std::string err;
  };
  // Parse failures are compared with the parser's own text, so its wording can change without
  // touching these cases. The other paths lead to the first bad value: "GB" holds one ring, [1,
  // 2], so [0][0] is the number 1 where a point belongs.
  const Case cases[] = {
      {"", internal::json::Parse("").error().Text()},
      {R"({"dots": [)", internal::json::Parse(R"({"dots": [)").error().Text()},
      {"[]", "an object expected, got a list of 0"},
      {R"("dots")", R"(an object expected, got the text "dots")"},
      {R"({"dots": {}})", "dots: a list expected, got an object"},
      {R"({"dots": [[1, 2, 3], [1, 2]]})", "dots[1]: a list of 3 expected, got a list of 2"},
      {R"({"dots": [[1, 2, 3, 4]]})", "dots[0]: a list of 3 expected, got a list of 4"},
      {R"({"dots": [7]})", "dots[0]: a list of 3 expected, got the number 7"},
      {R"({"dots": [[1, 2, "-1"]]})", R"(dots[0][2]: an integer expected, got the text "-1")"},
      {R"({"dots": [[1, 2.5, 0]]})", "dots[0][1]: the number 2.5 is not an integer"},
      {R"({"dots": [[1e2, 2, 0]]})", "dots[0][0]: the number 1e2 is not an integer"},
      {R"({"dots": [[99999999999999999999, 2, 0]]})", "dots[0][0]: the number 99999999999999999999 is out of range"},
      {R"({"order": "JP"})", R"(order: a list expected, got the text "JP")"},
      {R"({"order": ["JP", 1]})", "order[1]: a text expected, got the number 1"},
      {R"({"outlines": []})", "outlines: an object expected, got a list of 0"},
      {R"({"outlines": {"JP": [[[1, 2]]], "US": [[[1, "2"]]]}})", R"(outlines.US[0][0][1]: a number expected, got the text "2")"},
      {R"({"outlines": {"GB": [[1, 2]]}})", "outlines.GB[0][0]: a list of 2 expected, got the number 1"},
      {R"({"origin": [121.47]})", "origin: a list of 2 expected, got a list of 1"},
      {R"({"origin": {"lon": 1}})", "origin: a list of 2 expected, got an object"},
      {R"({"origin": [1e999, 0]})", "origin[0]: the number 1e999 is out of range"},
      {R"({"origin": [true, 0]})", "origin[0]: a number expected, got true"},
  };
  for (const Case& c : cases) {
    auto g = decodeGlobeData(c.text);
    ASSERT_FALSE(g) << c.text;
    EXPECT_EQ(g.error().Text(), c.err) << c.text;
  }
}

TEST_F(GlobeDataTest, StartUpStopsOnBadGlobeData) {
  struct Case {
    const char* what;
    // An override without text hides the file, one with text replaces it, and a path not listed is
    // read from the embedded files.
    std::map<std::string, std::optional<std::string>> overrides;
    std::string text;
  };
  // The last case breaks two files at once to show that the icon's error is the one reported.
  const Case cases[] = {
      {"missing", {{"assets/globe.json", std::nullopt}}, "gui: globe data: missing"},
      {"does not parse",
       {{"assets/globe.json", "{"}},
       "gui: globe data: " + internal::json::Parse("{").error().Text()},
      {"wrong kind", {{"assets/globe.json", R"({"order": [1]})"}}, "gui: globe data: order[0]: a text expected, got the number 1"},
      {"icons come first",
       {{"assets/globe.json", "{"}, {"assets/icons/trayapp.svg", std::nullopt}},
       "gui: missing icon trayapp"},
  };
  for (const Case& c : cases) {
    auto r = loadResources([&](std::string_view path) -> std::optional<std::string_view> {
      if (auto it = c.overrides.find(std::string(path)); it != c.overrides.end()) {
        if (!it->second) return std::nullopt;
        // The view points into the case's own string, which outlives the call to `loadResources`.
        return std::string_view(*it->second);
      }
      return embeddedFile(path);
    });
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Text(), c.text) << c.what;
    EXPECT_EQ(globeData().Dots.size(), 3480u) << c.what;  // what was loaded before stays
  }
}

}  // namespace
}  // namespace gui
