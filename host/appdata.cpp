#include "host/appdata.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "internal/ascii.h"
#include "internal/decimal.h"
#include "internal/format.h"
#include "internal/text.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;
using internal::json::Value;

namespace {

// Decimal text as a double: an optional sign, digits with an optional fraction and exponent ("5.",
// ".5" and "1e3" included), or "inf", "infinity", "nan" in any letter case. A value beyond the
// double range is infinity of its sign, one below it 0. Nothing else is a number.
std::optional<double> decimal(std::string_view s) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (internal::EqualFold(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::string_view word = s;
  bool neg = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    neg = word.front() == '-';
    word.remove_prefix(1);
  }
  if (internal::EqualFold(word, "inf") || internal::EqualFold(word, "infinity")) return neg ? -inf : inf;
  return internal::ParseDecimal(s);
}

// Truncation toward zero that saturates at the type's range; NaN is 0.
int64_t toInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

uint64_t toUint(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// Unix seconds (above 0) as a point in time; beyond what a time point holds it is the last second
// that fits.
backend::Time unixTime(double secs, bool keepFraction) {
  using namespace std::chrono;
  using D = backend::Time::duration;
  constexpr int64_t maxSeconds = duration_cast<seconds>(D::max()).count();
  double whole = std::trunc(secs);
  if (!(whole < static_cast<double>(maxSeconds))) return backend::Time(duration_cast<D>(seconds(maxSeconds)));
  auto w = static_cast<int64_t>(whole);
  int64_t ns = keepFraction ? std::clamp<int64_t>(static_cast<int64_t>((secs - whole) * 1e9), 0, 999999999) : 0;
  return backend::Time(duration_cast<D>(seconds(w)) + duration_cast<D>(nanoseconds(ns)));
}

// The shortest digits that read back as d, written out without an exponent ("1e21" gives 22 digits).
std::string plainDecimal(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (r.ec != std::errc()) return {};
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out = "-";
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  int point = exp + 1;  // digits before the decimal point
  auto n = static_cast<int>(digits.size());
  if (point <= 0)
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  else if (point >= n)
    out += digits + std::string(static_cast<size_t>(point - n), '0');
  else
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  return out;
}

const Value* member(const Value& obj, std::string_view key) {
  if (!obj.IsObject()) return nullptr;
  // The parser keeps one member per key (the later value), so the first exact match is the one.
  for (const auto& [k, v] : obj.Members())
    if (k == key) return &v;
  return nullptr;
}

std::optional<backend::User> readUser(const Value& u) {
  backend::User user;
  user.Used = toInt(num(pick(u, {"u", "U"})) + num(pick(u, {"d", "D"})));
  user.Total = toInt(num(pick(u, {"transfer_enable", "TransferEnable"})));
  const Value* e = pick(u, {"ExpiredAt", "expired_at"});
  if (e && !e->IsNull()) {
    double s = num(e);
    if (s > 0) {
      if (s > 1e11) s /= 1000;  // milliseconds
      user.HasExpiry = true;
      user.ExpiredAt = unixTime(s, true);
    }
  }
  return user;
}

std::string nameOf(const Value& v, std::string_view key) {
  std::string name = str(pick(v, {"name"}));
  if (name.empty()) name = key;
  return name;
}

std::optional<backend::Server> readNode(const Value& v, std::string_view key) {
  if (!v.IsObject()) return std::nullopt;
  backend::Server s;
  s.Name = nameOf(v, key);
  if (s.Name.empty()) return std::nullopt;
  const Value* show = pick(v, {"show"});
  if (show && !show->IsNull() && num(show) == 0) return std::nullopt;
  s.ISO = str(pick(v, {"iso_code", "isoCode", "code", "country_code"}));
  s.ID = toInt(num(pick(v, {"id"})));
  s.SortOrder = toInt(num(pick(v, {"sort_order"})));
  s.Tags = tagsOf(pick(v, {"tags"}));
  return s;
}

std::optional<backend::Server> readLine(const Value& v, std::string_view key) {
  if (!v.IsObject()) return std::nullopt;
  backend::Server s;
  s.Dedi = true;
  s.Name = nameOf(v, key);
  if (s.Name.empty()) return std::nullopt;
  if (num(pick(v, {"is_expired"})) != 0) return std::nullopt;  // NaN counts as expired too
  s.ISO = str(pick(v, {"iso_code", "country"}));
  s.Expiry = str(pick(v, {"expired_text", "remaining_days"}));
  s.ItemID = toUint(num(pick(v, {"id"})));
  s.ServiceID = toUint(num(pick(v, {"service_id"})));
  s.Bandwidth = toInt(num(pick(v, {"bandwidth"})));
  s.City = str(pick(v, {"city"}));
  s.Product = str(pick(v, {"product_name"}));
  double at = num(pick(v, {"expires_at"}));
  if (at > 0) s.ExpiresAt = unixTime(at, false);
  return s;
}

// Object entries in document order (the parser keeps it), or list elements in order.
template <typename Read>
void readEntries(const Value& holder, Read read, std::vector<backend::Server>& out) {
  if (holder.IsObject()) {
    for (const auto& [key, v] : holder.Members())
      if (auto s = read(v, key)) out.push_back(std::move(*s));
  } else if (holder.IsArray()) {
    for (const auto& v : holder.Items())
      if (auto s = read(v, std::string_view())) out.push_back(std::move(*s));
  }
}

// A reader of raw JSON text that only finds where things are: member names and the ends of values.
// The text was parsed already, so it only needs to stay in bounds on text it does not expect.
class TextWalk {
 public:
  explicit TextWalk(std::string_view s) : s_(s) {}

  // The member names, repeats included, of the first member called name whose value is an object,
  // depth first in text order. A "name" member of another kind is stepped over, not walked into. Text
  // that breaks off ends the walk with what it has.
  std::vector<std::string> objectKeys(std::string_view name) {
    std::vector<bool> inObject;  // the open containers
    enum class Next { value, key, after } next = Next::value;
    while (true) {
      ws();
      if (p_ >= s_.size()) return {};
      char c = s_[p_];
      if (next == Next::key) {
        std::string key;
        if (!string(&key) || !colon()) return {};
        if (key == name) {
          if (s_[p_] == '{') return names();
          if (!skipValue()) return {};
          next = Next::after;
        } else {
          next = Next::value;
        }
      } else if (next == Next::value) {
        if (c == '{' || c == '[') {
          p_++;
          inObject.push_back(c == '{');
          ws();
          if (p_ < s_.size() && s_[p_] == (c == '{' ? '}' : ']')) {
            p_++;
            inObject.pop_back();
            next = Next::after;
          } else {
            next = c == '{' ? Next::key : Next::value;
          }
        } else {
          if (!skipValue()) return {};
          next = Next::after;
        }
      } else {
        if (inObject.empty()) return {};
        p_++;
        if (c == ',') {
          next = inObject.back() ? Next::key : Next::value;
        } else if (c == (inObject.back() ? '}' : ']')) {
          inObject.pop_back();
        } else {
          return {};
        }
      }
    }
  }

 private:
  std::string_view s_;
  size_t p_ = 0;

  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) p_++;
  }

  bool colon() {
    ws();
    if (p_ >= s_.size() || s_[p_] != ':') return false;
    p_++;
    ws();
    return p_ < s_.size();
  }

  // A string token; its text unescaped into out when asked, decoded as the parser decodes it.
  bool string(std::string* out) {
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    size_t start = p_++;
    bool plain = true;
    for (; p_ < s_.size() && s_[p_] != '"'; p_++) {
      if (s_[p_] == '\\') {
        plain = false;
        p_++;
      } else if (static_cast<unsigned char>(s_[p_]) >= 0x80) {
        plain = false;
      }
    }
    if (p_ >= s_.size()) return false;
    p_++;
    if (!out) return true;
    std::string_view token = s_.substr(start, p_ - start);
    if (plain) {
      *out = token.substr(1, token.size() - 2);
      return true;
    }
    auto v = internal::json::Parse(token);
    if (!v || !v->IsString()) return false;
    *out = v->Text();
    return true;
  }

  // One whole value, not looked into.
  bool skipValue() {
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '"') return string(nullptr);
    if (c == '{' || c == '[') {
      size_t depth = 0;
      while (p_ < s_.size()) {
        char d = s_[p_];
        if (d == '"') {
          if (!string(nullptr)) return false;
          continue;
        }
        p_++;
        if (d == '{' || d == '[') depth++;
        else if ((d == '}' || d == ']') && --depth == 0) return true;
      }
      return false;
    }
    size_t start = p_;
    while (p_ < s_.size() && std::string_view(",:]} \t\n\r").find(s_[p_]) == std::string_view::npos) p_++;
    return p_ > start;
  }

  // The member names of the object at the current place; those read before the text breaks off.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    p_++;  // {
    ws();
    if (p_ < s_.size() && s_[p_] == '}') return out;
    while (true) {
      ws();
      std::string key;
      if (!string(&key)) return out;
      out.push_back(std::move(key));
      if (!colon() || !skipValue()) return out;
      ws();
      if (p_ >= s_.size() || s_[p_] != ',') return out;
      p_++;
    }
  }
};

}  // namespace

std::string str(const Value* v) {
  if (!v) return {};
  if (v->IsString()) return std::string(internal::TrimSpace(v->Text()));
  if (!v->IsNumber()) return {};
  auto d = decimal(v->Text());
  if (!d || !std::isfinite(*d)) return {};
  return plainDecimal(*d);
}

double num(const Value* v) {
  if (!v) return 0;
  if (v->IsBool()) return v->Bool() ? 1 : 0;
  if (v->IsNumber()) return decimal(v->Text()).value_or(0);
  if (v->IsString()) return decimal(internal::TrimSpace(v->Text())).value_or(0);
  return 0;
}

const Value* pick(const Value& obj, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (const Value* v = member(obj, key)) return v;
  return nullptr;
}

std::vector<std::string> tagsOf(const Value* v) {
  std::vector<std::string> tags;
  if (!v || !v->IsArray()) return tags;
  std::set<std::string> seen;
  for (const auto& e : v->Items()) {
    std::string t = str(&e);
    if (t.empty() || !seen.insert(t).second) continue;
    tags.push_back(std::move(t));
  }
  return tags;
}

std::vector<std::string> jsonObjectKeys(std::string_view document, std::string_view name) {
  return TextWalk(document).objectKeys(name);
}

std::vector<std::string> orderedKeys(std::string_view document, std::string_view name, const Value& obj) {
  std::set<std::string_view> have, taken;
  for (const auto& [k, v] : obj.Members()) have.insert(k);
  std::vector<std::string> out;
  for (std::string& k : jsonObjectKeys(document, name)) {
    auto it = have.find(k);  // taken holds views of obj's own keys
    if (it != have.end() && taken.insert(*it).second) out.push_back(std::move(k));
  }
  // Keys the walk did not give (it found another object of that name first) go last, in byte order.
  std::vector<std::string> rest;
  for (std::string_view k : have)
    if (!taken.contains(k)) rest.emplace_back(k);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Result<AppData> parseAppData(std::string_view document) {
  auto parsed = internal::json::Parse(document);
  if (!parsed || !(parsed->IsObject() || parsed->IsNull())) return Fail(Sprintf("not JSON: %.120s", document));
  Value root = parsed->IsNull() ? Value::Object() : std::move(*parsed);

  // A document with nothing but the engine's error or its "still fetching" carries no data.
  if (root.Members().size() == 1) {
    const auto& [key, v] = root.Members().front();
    if (key == "error") {
      std::string text = str(&v);
      if (!text.empty()) return Fail(text);
    }
    if (key == "status" && str(&v) == "fetching") return Fail("fetching");
  }

  // The data may sit inside up to four wrappers.
  const Value* cur = &root;
  for (int level = 0; level < 4; level++) {
    if (pick(*cur, {"user", "vorn_user", "profile", "servers"})) break;
    const Value* inner = nullptr;
    for (auto key : {"data", "app_data", "payload"}) {
      const Value* v = member(*cur, key);
      if (v && v->IsObject()) {
        inner = v;
        break;
      }
    }
    if (!inner) break;
    cur = inner;
  }

  AppData out;
  if (const Value* u = pick(*cur, {"user", "vorn_user", "profile"}); u && u->IsObject()) out.user = readUser(*u);

  const Value* servers = member(*cur, "servers");
  const Value* lines = member(*cur, "dediips");
  if (servers || lines) {
    std::vector<backend::Server> list;
    if (servers) readEntries(*servers, readNode, list);
    if (lines && lines->IsObject()) {
      // The tree holds the object's members in the parser's order; the text decides the lines' order.
      std::map<std::string_view, const Value*> byKey;
      for (const auto& [k, v] : lines->Members()) byKey.emplace(k, &v);
      for (const std::string& k : orderedKeys(document, "dediips", *lines))
        if (auto s = readLine(*byKey.at(k), k)) list.push_back(std::move(*s));
    } else if (lines) {
      readEntries(*lines, readLine, list);
    }
    out.servers = std::move(list);
  }
  if (!out.user && !out.servers) return Fail(Sprintf("no user or servers in %.120s", document));
  return out;
}

}  // namespace host
