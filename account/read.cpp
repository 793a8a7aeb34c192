/*
 * Converts single JSON values into C++ fields and words the errors for those that do not fit. Each
 * readValue overload checks the JSON kind, converts, and assigns only on success; on failure it
 * records the cause in the ReadCtx and returns false. The templates in the header call these
 * overloads for list items and object members and put the path in front as the failure travels
 * out.
 */
#include "account/read.h"

#include <cmath>

#include "internal/format.h"

namespace account {

using internal::json::Type;

// Numbers and texts are cut to 40 runes so that a huge value cannot flood an error message.
std::string Shown(const JSON& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return v.Bool() ? "true" : "false";
    case Type::Number: return "the number " + std::string(internal::TruncateRunes(v.Text(), 40));
    case Type::String: return "the text " + internal::Quote(internal::TruncateRunes(v.Text(), 40));
    case Type::Array: return "a list";
    case Type::Object: return "an object";
  }
  return "?";
}

bool readValue(const JSON& v, std::string& out, ReadCtx& c) {
  // Null counts as success and leaves out untouched, so a default set beforehand survives.
  if (v.IsNull()) return true;
  if (!v.IsString()) return c.fail("a text expected, got " + Shown(v));
  out = v.Text();
  return true;
}

namespace {

// Why a number is not an integer of the wanted kind.
std::string notInteger(const JSON& v, bool unsignedWanted) {
  std::string_view t = v.Text();
  bool integral = t.find_first_of(".eE") == std::string::npos;
  if (!integral) return Shown(v) + " is not an integer";
  if (unsignedWanted && !t.empty() && t[0] == '-') return Shown(v) + " is not an unsigned integer";
  return Shown(v) + " is out of range";
}

}  // namespace

bool readValue(const JSON& v, int64_t& out, ReadCtx& c) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return c.fail("an integer expected, got " + Shown(v));
  auto i = v.Int();
  if (!i) return c.fail(notInteger(v, false));
  out = *i;
  return true;
}

bool readValue(const JSON& v, uint64_t& out, ReadCtx& c) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return c.fail("an unsigned integer expected, got " + Shown(v));
  auto i = v.Uint();
  if (!i) return c.fail(notInteger(v, true));
  out = *i;
  return true;
}

bool readValue(const JSON& v, bool& out, ReadCtx& c) {
  if (v.IsNull()) return true;
  if (!v.IsBool()) return c.fail("true or false expected, got " + Shown(v));
  out = v.Bool();
  return true;
}

bool readValue(const JSON& v, double& out, ReadCtx& c) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return c.fail("a number expected, got " + Shown(v));
  // The number's source text is parsed, and a failure here is reported as a range problem because
  // the kind was already checked.
  auto d = ParseFloat(v.Text());
  if (!d) return c.fail(Shown(v) + " is out of range");
  out = *d;
  return true;
}

bool readValue(const JSON& v, Num& out, ReadCtx& c) {
  // Null is not skipped here; ReadNum decides what it means and supplies the error text.
  auto n = ReadNum(v);
  if (!n) return c.fail(n.error().Text());
  out = *n;
  return true;
}

bool readValue(const JSON& v, Time& out, ReadCtx& c) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return c.fail("an RFC 3339 time expected, got " + Shown(v));
  auto t = ParseTime(v.Text());
  if (!t) return c.fail(Shown(v) + " is not an RFC 3339 time");
  out = *t;
  return true;
}

bool readValue(const JSON& v, JSON& out, ReadCtx&) {
  // Null is copied like any other value, so it replaces what out held before.
  out = v;
  return true;
}

}  // namespace account
