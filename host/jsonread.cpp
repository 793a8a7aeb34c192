/*
 * Copies fields of a JSON object into typed variables while collecting at most one error. Each
 * reader looks its key up with find, leaves the target alone when the key is absent or the value
 * has the wrong kind, and reports the latter through wrongKind to fail. Reading goes on after an
 * error, so a caller can read all its fields in a row and check once at the end.
 */
#include "host/jsonread.h"

#include <limits>

#include "internal/format.h"

namespace host {

using internal::json::Type;
using internal::json::Value;

// Keeps the first error; later ones are dropped.
void FieldReader::fail(const internal::Error& err) {
  if (!err_) err_ = err;
}

void FieldReader::wrongKind(std::string_view key, const char* want, const Value& got) {
  fail(internal::Errorf("%q: want %s, got %s", key, want, internal::json::TypeName(got.type())));
}

void FieldReader::text(std::string_view key, std::string& out) {
  const Value* v = find(key);
  if (!v || v->IsNull()) return;
  if (!v->IsString()) return wrongKind(key, "text", *v);
  out = v->Text();
}

void FieldReader::flag(std::string_view key, bool& out) {
  const Value* v = find(key);
  if (!v || v->IsNull()) return;
  if (!v->IsBool()) return wrongKind(key, "a boolean", *v);
  out = v->Bool();
}

// Unlike the plain flag, null has an effect here: it empties the optional, while an absent key
// keeps the earlier value.
void FieldReader::flag(std::string_view key, std::optional<bool>& out) {
  const Value* v = find(key);
  if (!v) return;
  if (v->IsNull()) {
    out.reset();
    return;
  }
  if (!v->IsBool()) return wrongKind(key, "a boolean", *v);
  out = v->Bool();
}

void FieldReader::integer(std::string_view key, int64_t& out) {
  const Value* v = find(key);
  if (!v || v->IsNull()) return;
  auto n = v->Int();
  if (!n) return wrongKind(key, "an integer", *v);
  out = *n;
}

void FieldReader::integer(std::string_view key, int& out) {
  const Value* v = find(key);
  if (!v || v->IsNull()) return;
  auto n = v->Int();
  // The range is tested on the 64-bit value before narrowing: with a 32-bit int, 3000000000 is
  // reported as an error instead of wrapping.
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    return wrongKind(key, "an integer", *v);
  out = static_cast<int>(*n);
}

void FieldReader::texts(std::string_view key, std::vector<std::string>& out) {
  const Value* v = find(key);
  if (!v) return;
  if (v->IsNull()) {
    out.clear();
    return;
  }
  if (!v->IsArray()) return wrongKind(key, "a list of texts", *v);
  // Built aside and moved in only when complete: ["a", null] gives "a" and "", while ["a", 1]
  // leaves out as it was.
  std::vector<std::string> list;
  for (const auto& item : v->Items()) {
    // A null element is an empty text, as null leaves a plain value at its zero.
    if (!item.IsString() && !item.IsNull()) return wrongKind(key, "a list of texts", item);
    list.push_back(item.IsNull() ? std::string() : std::string(item.Text()));
  }
  out = std::move(list);
}

void FieldReader::textMap(std::string_view key, std::map<std::string, std::string>& out) {
  const Value* v = find(key);
  if (!v) return;
  if (v->IsNull()) {
    out.clear();
    return;
  }
  if (!v->IsObject()) return wrongKind(key, "a map of texts", *v);
  std::map<std::string, std::string> map;
  for (const auto& [k, item] : v->Members()) {
    if (!item.IsString() && !item.IsNull()) return wrongKind(key, "a map of texts", item);
    // Null becomes an empty text under its key, so the key is still present; a name met twice
    // keeps its last value.
    map[k] = item.IsNull() ? std::string() : item.Text();
  }
  out = std::move(map);
}

// Returns nullptr for absent, null and wrong kind alike, but only the wrong kind records an error.
// The result is the pointer find gave, not a copy.
const Value* FieldReader::object(std::string_view key) {
  const Value* v = find(key);
  if (!v || v->IsNull()) return nullptr;
  if (!v->IsObject()) {
    wrongKind(key, "an object", *v);
    return nullptr;
  }
  return v;
}

}  // namespace host
