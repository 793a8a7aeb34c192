#pragma once
// A small JSON document model: objects keep their key order, numbers keep their text so integers
// are read exactly and "1.0" is never taken for an integer.
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/error.h"

namespace internal::json {

enum class Type { Null, Bool, Number, String, Array, Object };

// The name of a type as error texts use it ("string", "number", ...).
const char* TypeName(Type t);

class Value {
 public:
  using Member = std::pair<std::string, Value>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : type_(Type::Bool), b_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T n) : type_(Type::Number), text_(std::to_string(n)) {}
  Value(double d);
  Value(const char* s) : type_(Type::String), text_(s) {}
  Value(std::string s) : type_(Type::String), text_(std::move(s)) {}
  Value(std::string_view s) : type_(Type::String), text_(s) {}

  static Value Array() { Value v; v.type_ = Type::Array; return v; }
  static Value Object() { Value v; v.type_ = Type::Object; return v; }
  // A number from its JSON text, as the parser keeps it.
  static Value Number(std::string text) { Value v; v.type_ = Type::Number; v.text_ = std::move(text); return v; }

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  bool IsBool() const { return type_ == Type::Bool; }
  bool IsNumber() const { return type_ == Type::Number; }
  bool IsString() const { return type_ == Type::String; }
  bool IsArray() const { return type_ == Type::Array; }
  bool IsObject() const { return type_ == Type::Object; }

  bool Bool() const { return b_; }
  // String text, or the number's JSON text.
  const std::string& Text() const { return text_; }
  // The number as an integer when its text is an integer in range (no fraction, no exponent).
  std::optional<int64_t> Int() const;
  std::optional<uint64_t> Uint() const;
  // The number as a finite double (nullopt when it overflows).
  std::optional<double> Double() const;

  const std::vector<Value>& Items() const { return items_; }
  std::vector<Value>& Items() { return items_; }
  Value& Push(Value v);

  const std::vector<Member>& Members() const { return members_; }
  std::vector<Member>& Members() { return members_; }
  // The member with exactly this key, else the first whose key matches without regard to ASCII case.
  const Value* Find(std::string_view key) const;
  // Sets (replacing an exact match) or appends.
  Value& Set(std::string key, Value v);
  size_t Size() const { return type_ == Type::Array ? items_.size() : members_.size(); }

  bool operator==(const Value& o) const;

 private:
  Type type_ = Type::Null;
  bool b_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parse one JSON document (surrounding white space allowed). Errors read like "invalid character 'x' at
// offset 12".
Result<Value> Parse(std::string_view text);

// Bounds for text from a caller that is not trusted.
struct ParseOptions {
  // The most memory the document may take, in bytes: every value's record plus the text of its
  // strings, numbers and keys. Zero: no bound.
  size_t MaxBytes = 0;
};

// "JSON document too large": the document would take more than ParseOptions::MaxBytes. Test with
// internal::Is.
extern const Error ErrTooLarge;

// Parse with bounds; reading stops at the first value past the budget.
Result<Value> Parse(std::string_view text, const ParseOptions& opts);

// Compact text when indent is 0; otherwise one member per line, indented by indent spaces per level.
std::string Write(const Value& v, int indent = 0);

// A JSON string literal for s (invalid UTF-8 becomes U+FFFD).
std::string QuoteString(std::string_view s);

}  // namespace internal::json
