/*
 * Turns the parts of an HTTP response into the engine's JSON reply and gives the service's base
 * address. A platform's Fetch collects header lines with AddHeaderLine, then passes them with the
 * body to SetBodyAndHeaders, which makes the body valid UTF-8 so that JSON can hold it.
 * ResponseJSON writes the finished result.
 */
#include "devkit/engine/http.h"

#include <cstdlib>

#include "internal/json.h"

namespace devkit::engine {

namespace json = internal::json;

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte such
    // as 0x80 gives 0 and is refused.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; k++) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past 0x10FFFF: 0xC0 0x80 decodes to 0, which
    // needs only one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string latin1ToUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Values from 0x80 up take two bytes: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void AddHeaderLine(HeaderList& headers, std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  if (name.empty()) return;
  for (auto& [k, values] : headers) {
    if (k == name) {
      values.push_back(std::move(value));
      return;
    }
  }
  headers.push_back({std::move(name), {std::move(value)}});
}

void SetBodyAndHeaders(HTTPResult& r, std::string body, const HeaderList& headers) {
  // Must come before the next line, which may move body away.
  r.latin1 = !validUTF8(body);
  r.body = r.latin1 ? latin1ToUTF8(body) : std::move(body);
  json::Value& hv = r.headers;
  for (auto& [name, values] : headers) {
    if (values.size() == 1) {
      hv.Set(name, values.front());
    } else {
      json::Value list = json::Value::Array();
      for (auto& v : values) list.Push(v);
      hv.Set(name, std::move(list));
    }
  }
  // Tells the reader that each character stands for one original byte.
  if (r.latin1) hv.Set("x-quoriventa-body-encoding", "latin1");
}

std::string APIBase() {
  const char* v = std::getenv("VORN_DEV_API");
  std::string base = v && *v ? v : "http://127.0.0.1:18080";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string ResponseJSON(const HTTPResult& r) {
  json::Value v = json::Value::Object();
  v.Set("status_code", static_cast<int64_t>(r.status));
  v.Set("body", r.body);
  v.Set("headers", r.headers);
  v.Set("error", r.error);
  return json::Write(v);
}

}  // namespace devkit::engine
