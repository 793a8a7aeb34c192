// Build step: makes the globe's document from Natural Earth's 1:110m land and country shapes
// (the TopoJSON files of world-atlas). Land becomes dots on rows 1.8° of latitude apart; the dots
// of the countries the routes can end in carry the country's index, and those countries keep their
// largest outlines.
// Usage: vorn_globegen land-110m.json countries-110m.json globe.json
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "gui/kit/regions.h"
#include "internal/json.h"

namespace {

using internal::json::Value;
using Point = std::array<double, 2>;
using Ring = std::vector<Point>;
using Shape = std::vector<std::vector<Ring>>;  // polygons, each an outer ring and its holes

// The countries dots can refer to, with their ISO 3166-1 numeric codes (the "id" in the atlas).
constexpr std::array<std::pair<const char*, const char*>, 10> order{{
    {"HK", "344"}, {"TW", "158"}, {"JP", "392"}, {"SG", "702"}, {"US", "840"},
    {"GB", "826"}, {"DE", "276"}, {"FR", "250"}, {"TH", "764"}, {"AE", "784"},
}};

// Rows from 54.2° S to 77.2° N in tenths of a degree; south of it there is only Antarctica's rim
// and north of it ice that the small globe never shows.
constexpr int firstRow = -542, lastRow = 772, rowStep = 18;
// Along a row the dots are this share of 1.8° / cos(latitude) apart and the first sits this share
// of a step east of 180° W: with these the land gets 3,480 dots and the countries of the order
// list their expected shares (Hong Kong, Taiwan and Singapore, smaller than a cell, none).
constexpr double spacing = 0.965, phase = 0.56;
constexpr size_t maxRings = 4;
constexpr Point home{121.47, 31.23};

struct Fail {
  std::string text;
};

const Value& member(const Value& v, const char* key) {
  const Value* m = v.IsObject() ? v.Find(key) : nullptr;
  if (!m) throw Fail{std::string("no \"") + key + "\""};
  return *m;
}

double number(const Value& v) {
  auto d = v.Double();
  if (!v.IsNumber() || !d) throw Fail{"a number expected"};
  return *d;
}

long integer(const Value& v) {
  auto i = v.Int();
  if (!v.IsNumber() || !i) throw Fail{"an integer expected"};
  return static_cast<long>(*i);
}

// A topology's arcs in degrees: quantized ones are delta-encoded and scaled by its transform.
class Topology {
 public:
  explicit Topology(const Value& doc) : doc_(doc) {
    Point scale{1, 1}, translate{0, 0};
    bool quantized = false;
    if (const Value* t = doc.Find("transform")) {
      quantized = true;
      for (int i = 0; i < 2; i++) {
        scale[i] = number(member(*t, "scale").Items().at(i));
        translate[i] = number(member(*t, "translate").Items().at(i));
      }
    }
    for (const Value& arc : member(doc, "arcs").Items()) {
      Ring points;
      double x = 0, y = 0;
      for (const Value& p : arc.Items()) {
        if (p.Items().size() < 2) throw Fail{"an arc position has fewer than two values"};
        double px = number(p.Items()[0]), py = number(p.Items()[1]);
        if (quantized) {
          x += px;
          y += py;
          points.push_back({x * scale[0] + translate[0], y * scale[1] + translate[1]});
        } else {
          points.push_back({px, py});
        }
      }
      arcs_.push_back(std::move(points));
    }
  }

  // The polygons of every geometry in an object, or of the one with this id.
  Shape shape(const char* object, const std::string& id = "") const {
    Shape out;
    for (const Value& g : member(member(member(doc_, "objects"), object), "geometries").Items()) {
      if (!id.empty()) {
        const Value* gid = g.Find("id");
        if (!gid || gid->Text() != id) continue;
      }
      std::string_view type = member(g, "type").Text();
      const Value& arcs = member(g, "arcs");
      if (type == "Polygon") {
        out.push_back(polygon(arcs));
      } else if (type == "MultiPolygon") {
        for (const Value& p : arcs.Items()) out.push_back(polygon(p));
      }
    }
    return out;
  }

 private:
  std::vector<Ring> polygon(const Value& rings) const {
    std::vector<Ring> out;
    for (const Value& r : rings.Items()) out.push_back(ring(r));
    return out;
  }

  // Joins arcs; a negative index ~i is arc i backwards. Joined arcs share their end point.
  Ring ring(const Value& indexes) const {
    Ring out;
    for (const Value& v : indexes.Items()) {
      long i = integer(v);
      bool back = i < 0;
      size_t a = static_cast<size_t>(back ? ~i : i);
      if (a >= arcs_.size()) throw Fail{"an arc index out of range"};
      Ring points = arcs_[a];
      if (back) std::reverse(points.begin(), points.end());
      out.insert(out.end(), points.begin() + (out.empty() || points.empty() ? 0 : 1), points.end());
    }
    return out;
  }

  const Value& doc_;
  std::vector<Ring> arcs_;
};

// Even-odd rule over every ring, so holes count as outside.
bool contains(const Shape& shape, double x, double y) {
  bool in = false;
  for (const auto& polygon : shape) {
    for (const Ring& r : polygon) {
      for (size_t i = 0; i + 1 < r.size(); i++) {
        auto [x1, y1] = r[i];
        auto [x2, y2] = r[i + 1];
        if ((y1 > y) != (y2 > y) && x < x1 + (y - y1) * (x2 - x1) / (y2 - y1)) in = !in;
      }
    }
  }
  return in;
}

Value readJson(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in) throw Fail{std::string("cannot read ") + path};
  auto v = internal::json::Parse(s.str());
  if (!v) throw Fail{std::string(path) + ": " + v.error().Text()};
  return std::move(*v);
}

// Adding 0 turns a -0 into 0, which reads better in the document.
double tenth(double v) { return std::round(v * 10) / 10 + 0.0; }

Value pair(double a, double b) {
  Value p = Value::Array();
  p.Push(a);
  p.Push(b);
  return p;
}

Value build(const Topology& land, const Topology& countries) {
  Shape ground = land.shape("land");
  std::vector<Shape> shapes;
  for (auto [code, id] : order) shapes.push_back(countries.shape("countries", id));

  Value dots = Value::Array();
  for (int latT = firstRow; latT <= lastRow; latT += rowStep) {
    double lat = latT / 10.0;
    double step = spacing * 1.8 / std::cos(lat * std::numbers::pi / 180);
    for (int i = 0;; i++) {
      double exact = -180 + (i + phase) * step;
      if (exact >= 180) break;
      // Tested where the document puts the dot, to a tenth of a degree.
      int64_t lonT = std::lround(exact * 10);
      double lon = lonT / 10.0;
      if (!contains(ground, lon, lat)) continue;
      int country = -1;
      for (size_t c = 0; c < shapes.size() && country < 0; c++)
        if (contains(shapes[c], lon, lat)) country = static_cast<int>(c);
      Value dot = Value::Array();
      dot.Push(lonT);
      dot.Push(latT);
      dot.Push(country);
      dots.Push(std::move(dot));
    }
  }

  Value codes = Value::Array();
  for (auto [code, id] : order) codes.Push(code);

  // The largest outer rings of each country (islands beyond them are left out), keys ascending.
  std::map<std::string, Value> outlines;
  for (size_t c = 0; c < order.size(); c++) {
    std::vector<const Ring*> rings;
    for (const auto& polygon : shapes[c])
      if (!polygon.empty()) rings.push_back(&polygon.front());
    if (rings.empty()) continue;
    std::stable_sort(rings.begin(), rings.end(), [](const Ring* a, const Ring* b) { return a->size() > b->size(); });
    if (rings.size() > maxRings) rings.resize(maxRings);
    Value list = Value::Array();
    for (const Ring* r : rings) {
      Value ring = Value::Array();
      for (auto [x, y] : *r) ring.Push(pair(tenth(x), tenth(y)));
      list.Push(std::move(ring));
    }
    outlines.emplace(order[c].first, std::move(list));
  }
  Value outlineDoc = Value::Object();
  for (auto& [code, list] : outlines) outlineDoc.Set(code, std::move(list));

  // Where each country's label points: its city of the region table, with its name.
  std::map<std::string, Value> geo;
  for (auto [code, id] : order) {
    auto [row, known] = gui::regionOf(code);
    if (!known) throw Fail{std::string("no region row for ") + code};
    Value entry = pair(row.lon, row.lat);
    entry.Push(row.name);
    geo.emplace(code, std::move(entry));
  }
  Value geoDoc = Value::Object();
  for (auto& [code, entry] : geo) geoDoc.Set(code, std::move(entry));

  Value doc = Value::Object();
  doc.Set("dots", std::move(dots));
  doc.Set("order", std::move(codes));
  doc.Set("outlines", std::move(outlineDoc));
  doc.Set("origin", pair(home[0], home[1]));
  doc.Set("geo", std::move(geoDoc));
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vorn_globegen land-110m.json countries-110m.json globe.json\n");
    return 2;
  }
  try {
    Value landDoc = readJson(argv[1]), countryDoc = readJson(argv[2]);
    std::string text = internal::json::Write(build(Topology(landDoc), Topology(countryDoc)));
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw Fail{std::string("cannot write ") + argv[3]};
  } catch (const Fail& f) {
    std::fprintf(stderr, "vorn_globegen: %s\n", f.text.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_globegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
