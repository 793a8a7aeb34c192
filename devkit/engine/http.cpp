#include "devkit/engine/http.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>
#include <vector>

#include "internal/json.h"

namespace devkit::engine {

namespace json = internal::json;

namespace {

std::once_flag curlOnce;

struct Collected {
  std::string body;
  std::vector<std::pair<std::string, std::vector<std::string>>> headers;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Collected*>(user)->body.append(data, size * n);
  return size * n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    c->headers.clear();  // a new status line (after 100 Continue) starts a new header block
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  if (name.empty()) return size * n;
  for (auto& [k, values] : c->headers) {
    if (k == name) {
      values.push_back(std::move(value));
      return size * n;
    }
  }
  c->headers.push_back({std::move(name), {std::move(value)}});
  return size * n;
}

bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; k++) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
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
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string APIBase() {
  const char* v = std::getenv("VORN_DEV_API");
  std::string base = v && *v ? v : "http://127.0.0.1:18080";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

HTTPResult Fetch(std::string_view method, const std::string& url, std::string_view body, const std::string& token) {
  std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HTTPResult r;
  CURL* h = curl_easy_init();
  if (!h) {
    r.error = "curl: cannot create a handle";
    return r;
  }
  Collected c;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string m(method);
  std::string payload(body);
  curl_slist* hdrs = nullptr;
  hdrs = curl_slist_append(hdrs, "Accept: application/json");
  hdrs = curl_slist_append(hdrs, "Expect:");
  if (!payload.empty()) hdrs = curl_slist_append(hdrs, "Content-Type: application/json");
  std::string auth;
  if (!token.empty()) {
    auth = "Authorization: Bearer " + token;
    hdrs = curl_slist_append(hdrs, auth.c_str());
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");  // straight to the service, whatever the environment says
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "vornapp-dev-engine");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &c);
  if (m == "GET" && payload.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    if (!payload.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    }
  }
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    r.error = m + " \"" + url + "\": " + why;
  } else {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    r.latin1 = !validUTF8(c.body);
    r.body = r.latin1 ? latin1ToUTF8(c.body) : std::move(c.body);
    json::Value& hv = r.headers;
    for (auto& [name, values] : c.headers) {
      if (values.size() == 1) {
        hv.Set(name, values.front());
      } else {
        json::Value list = json::Value::Array();
        for (auto& v : values) list.Push(v);
        hv.Set(name, std::move(list));
      }
    }
    if (r.latin1) hv.Set("x-quoriventa-body-encoding", "latin1");
  }
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(h);
  return r;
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
