#include "internal/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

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
    Value v;
    if (!value(0, v)) return std::unexpected(std::move(err_));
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
  Error err_;
  // Elements and members of the open lists and objects; each is moved into a block of its exact size
  // when it closes.
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string scratch_;  // a string that needed unescaping or repair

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
  bool failed(std::unexpected<Error> e) {
    err_ = std::move(e.error());
    return false;
  }
  bool failed(std::string_view what) { return failed(fail(what)); }
  bool failedEnd() { return failed(Fail("unexpected end of JSON input")); }
  bool tooLarge() { return failed(std::unexpected(ErrTooLarge)); }

  void skipWS() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) pos_++;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool value(int depth, Value& out) {
    if (depth > kMaxDepth) return failed(Fail("exceeded max depth"));
    if (pos_ >= s_.size()) return failedEnd();
    if (!charge(sizeof(Value))) return tooLarge();
    char c = s_[pos_];
    switch (c) {
      case '{': return object(depth, out);
      case '[': return array(depth, out);
      case '"': {
        std::string_view str;
        if (!string(str)) return false;
        if (!charge(str.size())) return tooLarge();
        out = Value(str);
        return true;
      }
      case 't':
        if (literal("true")) return out = Value(true), true;
        return failed("invalid character in literal true");
      case 'f':
        if (literal("false")) return out = Value(false), true;
        return failed("invalid character in literal false");
      case 'n':
        if (literal("null")) return out = Value(), true;
        return failed("invalid character in literal null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return failed("invalid character looking for beginning of value");
    }
  }

  bool number(Value& out) {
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
      return failed("invalid character in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      pos_++;
      if (digits() == 0) return failed("invalid character after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
      if (digits() == 0) return failed("invalid character in exponent of numeric literal");
    }
    if (!charge(pos_ - start)) return tooLarge();
    out = Value::Number(s_.substr(start, pos_ - start));
    return true;
  }

  bool hex4(uint32_t& v) {
    if (pos_ + 4 > s_.size()) return failedEnd();
    v = 0;
    for (int k = 0; k < 4; k++) {
      char c = s_[pos_];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return failed("invalid character in \\u hexadecimal character escape");
      pos_++;
    }
    return true;
  }

  // The string at pos_ (its opening quote). out points into the input when the text needs no change,
  // else into scratch_; either way it is valid until the next call.
  bool string(std::string_view& out) {
    pos_++;  // opening quote
    size_t start = pos_;
    // Most strings are plain text: keep a view of the input until an escape or bad UTF-8 turns up.
    while (true) {
      // Eight bytes at a time while none is a quote, a backslash, a control or a non-ASCII byte.
      while (pos_ + 8 <= s_.size()) {
        uint64_t w;
        std::memcpy(&w, s_.data() + pos_, 8);
        constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
        auto zeroByte = [&](uint64_t x) { return (x - ones) & ~x & high; };
        uint64_t stop = (w & high) | ((w - 0x20 * ones) & ~w & high) | zeroByte(w ^ ('"' * ones)) | zeroByte(w ^ ('\\' * ones));
        if (stop) break;
        pos_ += 8;
      }
      if (pos_ >= s_.size()) return failedEnd();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out = s_.substr(start, pos_ - start);
        pos_++;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return failed("invalid character in string literal");
      if (c < 0x80) {
        pos_++;
        continue;
      }
      uint32_t cp;
      size_t n = utf8::Decode(s_, pos_, cp);
      if (n == 0) break;
      pos_ += n;
    }
    scratch_.assign(s_.substr(start, pos_ - start));
    std::string& text = scratch_;
    while (true) {
      if (pos_ >= s_.size()) return failedEnd();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        pos_++;
        out = text;
        return true;
      }
      if (c < 0x20) return failed("invalid character in string literal");
      if (c == '\\') {
        pos_++;
        if (pos_ >= s_.size()) return failedEnd();
        char e = s_[pos_++];
        switch (e) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case '/': text += '/'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case 'n': text += '\n'; break;
          case 'r': text += '\r'; break;
          case 't': text += '\t'; break;
          case 'u': {
            uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp < 0xDC00) {
              if (s_.substr(pos_, 2) == "\\u") {
                size_t save = pos_;
                pos_ += 2;
                uint32_t lo = 0;
                if (!hex4(lo)) return false;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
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
            utf8::Append(text, cp);
            break;
          }
          default:
            pos_--;
            return failed("invalid character in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        text += static_cast<char>(c);
        pos_++;
        continue;
      }
      uint32_t cp;
      size_t n = utf8::Decode(s_, pos_, cp);
      if (n == 0) {
        utf8::Append(text, 0xFFFD);
        pos_++;
      } else {
        text.append(s_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  bool array(int depth, Value& out) {
    pos_++;
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      pos_++;
      out = Value::Array();
      return true;
    }
    size_t base = items_.size();
    while (true) {
      skipWS();
      Value v;
      if (!value(depth + 1, v)) return false;
      items_.push_back(std::move(v));
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == ']') {
        pos_++;
        out = Value::Array();
        auto& items = out.Items();
        items.reserve(items_.size() - base);
        for (size_t i = base; i < items_.size(); i++) items.push_back(std::move(items_[i]));
        items_.resize(base);
        return true;
      }
      return failed("invalid character after array element");
    }
  }

  bool object(int depth, Value& out) {
    pos_++;
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      pos_++;
      out = Value::Object();
      return true;
    }
    size_t base = members_.size();
    // Large objects index their keys so that finding a repeated one stays linear.
    std::unordered_map<std::string, size_t> index;
    while (true) {
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] != '"') return failed("invalid character looking for beginning of object key string");
      std::string_view keyText;
      if (!string(keyText)) return false;
      // The member's key beside its value.
      if (!charge(sizeof(Member) - sizeof(Value) + keyText.size())) return tooLarge();
      Key key(keyText);
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] != ':') return failed("invalid character after object key");
      pos_++;
      skipWS();
      Value v;
      if (!value(depth + 1, v)) return false;
      // A repeated key keeps its first place and takes the later value, as most readers do.
      size_t n = members_.size() - base;
      size_t found = SIZE_MAX;
      if (n < 16) {
        for (size_t k = base; k < members_.size(); k++)
          if (members_[k].first == key) {
            found = k;
            break;
          }
      } else {
        if (index.empty())
          for (size_t k = base; k < members_.size(); k++) index.emplace(members_[k].first, k);
        auto [it, added] = index.emplace(key, members_.size());
        if (!added) found = it->second;
      }
      if (found != SIZE_MAX) {
        members_[found].second = std::move(v);
      } else {
        members_.emplace_back(std::move(key), std::move(v));
      }
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == '}') {
        pos_++;
        out = Value::Object();
        auto& members = out.Members();
        members.reserve(members_.size() - base);
        for (size_t i = base; i < members_.size(); i++) members.push_back(std::move(members_[i]));
        members_.resize(base);
        return true;
      }
      return failed("invalid character after object key:value pair");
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


namespace detail {

void SetText(unsigned char* b, std::string_view s) {
  if (s.size() <= kInline) {
    std::memcpy(b, s.data(), s.size());
    b[14] = static_cast<unsigned char>(s.size());
    return;
  }
  char* p = new char[s.size()];
  std::memcpy(p, s.data(), s.size());
  std::memcpy(b, &p, sizeof p);
  uint64_t n = s.size();
  for (int i = 0; i < 6; i++, n >>= 8) b[8 + i] = static_cast<unsigned char>(n);
  b[14] = kHeap;
}

}  // namespace detail

Value::Value(double d) {
  if (std::isfinite(d)) {
    setText(Type::Number, numberText(d));
  } else {
    b_[15] = static_cast<unsigned char>(Type::Null);
  }
}

Value::Value(const Value& o) {
  switch (o.type()) {
    case Type::String:
    case Type::Number: detail::SetText(b_, detail::TextOf(o.b_)); break;
    case Type::Array: new (b_) ItemList(o.items()); break;
    case Type::Object: new (b_) MemberList(o.members()); break;
    default: std::memcpy(b_, o.b_, 15); break;
  }
  b_[15] = o.b_[15];
}

Value& Value::operator=(const Value& o) {
  if (this != &o) *this = Value(o);
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    Value held(std::move(o));  // o may live inside this value
    destroy();
    take(held);
  }
  return *this;
}

std::optional<int64_t> Value::Int() const {
  if (!IsNumber()) return std::nullopt;
  std::string_view t = Text();
  int64_t v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::Uint() const {
  std::string_view t = Text();
  if (!IsNumber() || t.empty() || t[0] == '-') return std::nullopt;
  uint64_t v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::Double() const {
  if (!IsNumber()) return std::nullopt;
  std::string_view t = Text();
  double v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const ItemList& Value::Items() const {
  static const ItemList none;
  return IsArray() ? items() : none;
}

ItemList& Value::Items() {
  // Another type has no elements; what is added to this stand-in is dropped at the next call.
  static thread_local ItemList none;
  if (IsArray()) return items();
  none.clear();
  return none;
}

Value& Value::Push(Value v) {
  if (!IsArray()) *this = Array();
  return items().emplace_back(std::move(v));
}

const MemberList& Value::Members() const {
  static const MemberList none;
  return IsObject() ? members() : none;
}

MemberList& Value::Members() {
  static thread_local MemberList none;
  if (IsObject()) return members();
  none.clear();
  return none;
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& m : members())
    if (m.first == key) return &m.second;
  for (const auto& m : members())
    if (asciiEqualFold(m.first, key)) return &m.second;
  return nullptr;
}

Value& Value::Set(std::string_view key, Value v) {
  if (!IsObject()) *this = Object();
  for (auto& m : members()) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  return members().emplace_back(key, std::move(v)).second;
}

bool Value::operator==(const Value& o) const {
  if (type() != o.type()) return false;
  switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return Bool() == o.Bool();
    case Type::Number: {
      if (Text() == o.Text()) return true;
      auto a = Double(), b = o.Double();
      return a && b && *a == *b;
    }
    case Type::String: return Text() == o.Text();
    case Type::Array: return items() == o.items();
    case Type::Object: return members() == o.members();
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
