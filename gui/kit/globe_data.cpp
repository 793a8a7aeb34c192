/*
 * Turns the globe's JSON text into a `GlobeData`, stopping at the first value that does not fit.
 * `decodeGlobeData` reads four fields in turn through `field`, which picks a `read` overload by
 * the member's C++ type; the container overloads call `read` again for their elements, so nesting
 * needs no code of its own. A failing `read` records what was wrong, and each caller on the way
 * out puts its step in front of the path.
 */
#include "gui/kit/globe_data.h"

#include "internal/format.h"
#include "internal/json.h"

namespace gui {
namespace {

using internal::json::Type;
using internal::json::Value;

// The failure of a reading: the field path, built on the way out, and what was wrong.
struct Ctx {
  std::string path;
  std::string what;
  bool fail(std::string w) {
    what = std::move(w);
    return false;
  }
  // Inserts at the front because the innermost step arrives first: "[2]", then "[7]", then "dots"
  // make "dots[7][2]".
  bool at(std::string step) {
    path.insert(0, step);
    return false;
  }
};

std::string shown(const Value& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return v.Bool() ? "true" : "false";
    case Type::Number: return "the number " + std::string(internal::TruncateRunes(v.Text(), 40));
    case Type::String: return "the text " + internal::Quote(internal::TruncateRunes(v.Text(), 40));
    case Type::Array: return internal::Sprintf("a list of %d", v.Items().size());
    case Type::Object: return "an object";
  }
  return "?";
}

bool read(const Value& v, int64_t& out, Ctx& c) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return c.fail("an integer expected, got " + shown(v));
  auto i = v.Int();
  if (!i) {
    // A number written with a point or an exponent is refused as no integer, even 1e2; plain
    // digits that fail do not fit 64 bits.
    bool integral = v.Text().find_first_of(".eE") == std::string::npos;
    return c.fail(shown(v) + (integral ? " is out of range" : " is not an integer"));
  }
  out = *i;
  return true;
}

bool read(const Value& v, double& out, Ctx& c) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return c.fail("a number expected, got " + shown(v));
  auto d = v.Double();
  if (!d) return c.fail(shown(v) + " is out of range");
  out = *d;
  return true;
}

bool read(const Value& v, std::string& out, Ctx& c) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return c.fail("a text expected, got " + shown(v));
  out = v.Text();
  return true;
}

// A dot is exactly three integers, a point exactly two numbers.
template <typename T, size_t N>
bool read(const Value& v, std::array<T, N>& out, Ctx& c) {
  if (v.IsNull()) return true;
  if (!v.IsArray() || v.Items().size() != N) {
    return c.fail(internal::Sprintf("a list of %d expected, got %s", N, shown(v)));
  }
  for (size_t i = 0; i < N; i++) {
    if (!read(v.Items()[i], out[i], c)) return c.at(internal::Sprintf("[%d]", i));
  }
  return true;
}

template <typename T>
bool read(const Value& v, std::vector<T>& out, Ctx& c) {
  out.clear();
  if (v.IsNull()) return true;
  if (!v.IsArray()) return c.fail("a list expected, got " + shown(v));
  // The elements are new after the clear, so a null inside a list reads as zero or empty and not
  // as an old value.
  out.resize(v.Items().size());
  for (size_t i = 0; i < out.size(); i++) {
    if (!read(v.Items()[i], out[i], c)) return c.at(internal::Sprintf("[%d]", i));
  }
  return true;
}

template <typename T>
bool read(const Value& v, std::map<std::string, T>& out, Ctx& c) {
  out.clear();
  if (v.IsNull()) return true;
  if (!v.IsObject()) return c.fail("an object expected, got " + shown(v));
  for (const auto& [key, item] : v.Members()) {
    T value{};
    if (!read(item, value, c)) return c.at("." + key);
    // A later member with the same key replaces an earlier one.
    out.insert_or_assign(key, std::move(value));
  }
  return true;
}

template <typename T>
bool field(const Value& doc, std::string_view key, T& out, Ctx& c) {
  const Value* m = doc.Find(key);
  // A missing key counts as read and leaves the default in place.
  if (!m || read(*m, out, c)) return true;
  return c.at(std::string(key));
}

}  // namespace

internal::Result<GlobeData> decodeGlobeData(std::string_view text) {
  auto doc = internal::json::Parse(text);
  if (!doc) return internal::Fail(doc.error());
  GlobeData g;
  if (doc->IsNull()) return g;
  if (!doc->IsObject()) return internal::Fail("an object expected, got " + shown(*doc));
  Ctx c;
  // `&&` stops at the first failing field, so `c` holds a single path and reason.
  bool ok = field(*doc, "dots", g.Dots, c) && field(*doc, "order", g.Order, c) &&
            field(*doc, "outlines", g.Outlines, c) && field(*doc, "origin", g.Origin, c);
  if (!ok) return internal::Fail(c.path + ": " + c.what);
  return g;
}

}  // namespace gui
