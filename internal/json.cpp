#include "internal/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "internal/format.h"
#include "internal/utf8.h"

namespace internal::json {

const char* TypeName(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
  }
  return "?";
}

namespace {

// Shortest round-trip text; integral values print without a fraction.
std::string numberText(double d) { return FormatFloat(d, 21); }

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view s, size_t maxBytes) : s_(s), left_(maxBytes), bounded_(maxBytes > 0) {}

  Result<Value> Document() {
    skipWS();
    auto v = value(0);
    if (!v) return v;
    skipWS();
    if (pos_ != s_.size()) return fail("invalid character after top-level value");
    return v;
  }

 private:
  static constexpr int kMaxDepth = 1000;
  std::string_view s_;
  size_t pos_ = 0;
  size_t left_;  // of the byte budget
  bool bounded_;

  // Takes n bytes of the budget; false once it is spent.
  bool charge(size_t n) {
    if (!bounded_) return true;
    if (n > left_) return false;
    left_ -= n;
    return true;
  }

  std::unexpected<Error> fail(std::string_view what) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    char c = s_[pos_];
    std::string shown = (c >= 0x20 && c < 0x7f) ? std::string(1, c) : Sprintf("\\x%02x", static_cast<unsigned char>(c));
    return Fail(Sprintf("%s: '%s' at offset %d", what, shown, pos_));
  }

  void skipWS() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) pos_++;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Result<Value> value(int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    if (!charge(sizeof(Value))) return std::unexpected(ErrTooLarge);
    char c = s_[pos_];
    switch (c) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': {
        auto str = string();
        if (!str) return std::unexpected(str.error());
        if (!charge(str->size())) return std::unexpected(ErrTooLarge);
        return Value(std::move(*str));
      }
      case 't':
        if (literal("true")) return Value(true);
        return fail("invalid character in literal true");
      case 'f':
        if (literal("false")) return Value(false);
        return fail("invalid character in literal false");
      case 'n':
        if (literal("null")) return Value();
        return fail("invalid character in literal null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fail("invalid character looking for beginning of value");
    }
  }

  Result<Value> number() {
    size_t start = pos_;
    auto digits = [&] {
      size_t n = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') pos_++, n++;
      return n;
    };
    if (s_[pos_] == '-') pos_++;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      pos_++;
    } else if (digits() == 0) {
      return fail("invalid character in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      pos_++;
      if (digits() == 0) return fail("invalid character after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
      if (digits() == 0) return fail("invalid character in exponent of numeric literal");
    }
    if (!charge(pos_ - start)) return std::unexpected(ErrTooLarge);
    return Value::Number(std::string(s_.substr(start, pos_ - start)));
  }

  Result<uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return Fail("unexpected end of JSON input");
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) {
      char c = s_[pos_];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fail("invalid character in \\u hexadecimal character escape");
      pos_++;
    }
    return v;
  }

  Result<std::string> string() {
    pos_++;  // opening quote
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        pos_++;
        return out;
      }
      if (c < 0x20) return fail("invalid character in string literal");
      if (c == '\\') {
        pos_++;
        if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
        char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            auto hi = hex4();
            if (!hi) return std::unexpected(hi.error());
            uint32_t cp = *hi;
            if (cp >= 0xD800 && cp < 0xDC00) {
              if (s_.substr(pos_, 2) == "\\u") {
                size_t save = pos_;
                pos_ += 2;
                auto lo = hex4();
                if (!lo) return std::unexpected(lo.error());
                if (*lo >= 0xDC00 && *lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                } else {
                  pos_ = save;
                  cp = 0xFFFD;
                }
              } else {
                cp = 0xFFFD;
              }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
              cp = 0xFFFD;
            }
            utf8::Append(out, cp);
            break;
          }
          default:
            pos_--;
            return fail("invalid character in string escape code");
        }
        continue;
      }
      uint32_t cp;
      size_t n = utf8::Decode(s_, pos_, cp);
      if (n == 0) {
        utf8::Append(out, 0xFFFD);
        pos_++;
      } else {
        out.append(s_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  Result<Value> array(int depth) {
    pos_++;
    Value arr = Value::Array();
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      pos_++;
      return arr;
    }
    while (true) {
      skipWS();
      auto v = value(depth + 1);
      if (!v) return v;
      arr.Items().push_back(std::move(*v));
      skipWS();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == ']') {
        pos_++;
        return arr;
      }
      return fail("invalid character after array element");
    }
  }

  Result<Value> object(int depth) {
    pos_++;
    Value obj = Value::Object();
    std::unordered_map<std::string, size_t> index;
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      pos_++;
      return obj;
    }
    while (true) {
      skipWS();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != '"') return fail("invalid character looking for beginning of object key string");
      auto key = string();
      if (!key) return std::unexpected(key.error());
      // The member's key beside its value.
      if (!charge(sizeof(Value::Member) - sizeof(Value) + key->size())) return std::unexpected(ErrTooLarge);
      skipWS();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] != ':') return fail("invalid character after object key");
      pos_++;
      skipWS();
      auto v = value(depth + 1);
      if (!v) return v;
      // A repeated key: the later value wins, as most readers do. Large objects index their keys so
      // reading stays linear.
      auto& members = obj.Members();
      if (members.size() < 16) {
        obj.Set(std::move(*key), std::move(*v));
      } else {
        if (index.empty())
          for (size_t k = 0; k < members.size(); k++) index.emplace(members[k].first, k);
        auto it = index.find(*key);
        if (it != index.end()) {
          members[it->second].second = std::move(*v);
        } else {
          index.emplace(*key, members.size());
          members.emplace_back(std::move(*key), std::move(*v));
        }
      }
      skipWS();
      if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == '}') {
        pos_++;
        return obj;
      }
      return fail("invalid character after object key:value pair");
    }
  }
};

void write(const Value& v, int indent, int level, std::string& out) {
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * lvl, ' ');
  };
  switch (v.type()) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += v.Bool() ? "true" : "false"; break;
    case Type::Number: out += v.Text(); break;
    case Type::String: out += QuoteString(v.Text()); break;
    case Type::Array:
      if (v.Items().empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t i = 0; i < v.Items().size(); i++) {
        if (i) out += ',';
        if (indent) newline(level + 1);
        write(v.Items()[i], indent, level + 1, out);
      }
      if (indent) newline(level);
      out += ']';
      break;
    case Type::Object:
      if (v.Members().empty()) {
        out += "{}";
        break;
      }
      out += '{';
      for (size_t i = 0; i < v.Members().size(); i++) {
        if (i) out += ',';
        if (indent) newline(level + 1);
        out += QuoteString(v.Members()[i].first);
        out += indent ? ": " : ":";
        write(v.Members()[i].second, indent, level + 1, out);
      }
      if (indent) newline(level);
      out += '}';
      break;
  }
}

}  // namespace

Value::Value(double d) : type_(Type::Number), text_(numberText(d)) {
  if (!std::isfinite(d)) {
    type_ = Type::Null;
    text_.clear();
  }
}

std::optional<int64_t> Value::Int() const {
  if (type_ != Type::Number) return std::nullopt;
  int64_t v;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (r.ec != std::errc() || r.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::Uint() const {
  if (type_ != Type::Number || text_.empty() || text_[0] == '-') return std::nullopt;
  uint64_t v;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (r.ec != std::errc() || r.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::Double() const {
  if (type_ != Type::Number) return std::nullopt;
  double v;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (r.ec != std::errc() || r.ptr != text_.data() + text_.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Value& Value::Push(Value v) {
  if (type_ != Type::Array) *this = Array();
  items_.push_back(std::move(v));
  return items_.back();
}

const Value* Value::Find(std::string_view key) const {
  if (type_ != Type::Object) return nullptr;
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  for (const auto& m : members_)
    if (asciiEqualFold(m.first, key)) return &m.second;
  return nullptr;
}

Value& Value::Set(std::string key, Value v) {
  if (type_ != Type::Object) *this = Object();
  for (auto& m : members_) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return b_ == o.b_;
    case Type::Number: {
      if (text_ == o.text_) return true;
      auto a = Double(), b = o.Double();
      return a && b && *a == *b;
    }
    case Type::String: return text_ == o.text_;
    case Type::Array: return items_ == o.items_;
    case Type::Object: return members_ == o.members_;
  }
  return false;
}

const Error ErrTooLarge = Error::Sentinel("JSON document too large");

Result<Value> Parse(std::string_view text) { return Parser(text, 0).Document(); }

Result<Value> Parse(std::string_view text, const ParseOptions& opts) {
  return Parser(text, opts.MaxBytes).Document();
}

std::string Write(const Value& v, int indent) {
  std::string out;
  write(v, indent, 0, out);
  return out;
}

std::string QuoteString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    uint32_t cp;
    size_t n = utf8::Decode(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      i++;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += n;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

}  // namespace internal::json
